#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "compare/CompareStore.h"
#include "grid/ViewState.h"

namespace pairwell {

inline constexpr int kGridRows = 25;

// One view code: the list it shows and how the window labels it.
struct ViewInfo {
    std::string_view code;
    CompareTable CompareStore::*list;
    std::string_view statusTitle;  // ends in a colon and two blanks
    int marker;                    // 1 to 4: the tab whose marker shows
    std::string_view viewTitle;    // "" for the synchronisation views
};

// The view with that code (exact, case-sensitive), or nullptr.
const ViewInfo* FindView(std::string_view code);
// The entries of a view code; an empty list for an unknown code.
const CompareTable& ListOfView(const CompareStore& store, std::string_view code);
CompareTable* MutableListOfView(CompareStore& store, std::string_view code);

// The direction cell's text for an entry of that view with that code; "" for a blank cell.
std::string_view DirectionText(std::string_view view, SyncCode syncCode);
bool IsFailArrow(std::string_view directionText);

// The file-name part of a path: what follows the last separator among its last 1000 characters.
std::string FileNameOfPath(std::string_view path);

struct GridRowTexts {
    std::string sTYPE, sFile1, sMD1, sSize1, sMAC, sFile2, sMD2, sSize2;
};

// What one drawing puts into the 25 rows; rows past `filled` stay blank.
struct GridDrawing {
    bool known = false;  // false: an unknown view code; only the blank grid is drawn
    int filled = 0;
    std::array<GridRowTexts, kGridRows> rows;
    std::string status;  // status-line text
    int marker = 0;
};

// Fills the rows of a view from view.FirstRow and records the view in `view`, as a redraw does.
GridDrawing DrawGrid(const CompareStore& store, ViewState& view, std::string_view viewCode,
                     bool showPath1, bool showPath2);

// Scroll bar range for a list of count entries: single entries up to 10000, pages of 25 above.
inline constexpr std::int32_t kPageSize = 25;
inline constexpr std::int32_t kPageModeThreshold = 10000;
std::int32_t ComputeScrollUnits(std::int32_t count, bool& pageScroll);
// The scroll bar's maximum for count entries (sets pageScroll).
std::int32_t GridScrollMax(std::int32_t count, bool& pageScroll);
std::int32_t ScrollValueToFirstRow(std::int32_t value, bool pageScroll);

// The view a tab click opens, decided by the tab's caption (tab 1 to 4, left to right).
std::string_view TabView(int tab, std::string_view caption);

}  // namespace pairwell
