// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "compare/CompareStore.h"
#include "compare/Vocabulary.h"
#include "grid/ViewState.h"

namespace pairwell {

inline constexpr int kGridRows = 25;

// The entries of a view; an empty list for no view.
const CompareTable& ListOfView(const CompareStore& store, std::optional<View> view);
CompareTable& MutableListOfView(CompareStore& store, View view);

// What a direction cell shows, before it is spelled out.
enum class Arrow : std::uint8_t {
    None,  // a blank cell
    CopyRight,
    CopyLeft,
    ReplaceRight,
    ReplaceLeft,
    NoSync,
    OkRight,
    OkLeft,
    FailRight,
    FailLeft,
    DeleteLeft,        // Folder 1's copy goes to the trash
    DeleteRight,       // Folder 2's copy goes
    Conflict,          // both changed since the last sync: nothing is done
    DeletedInFolder1,  // a sync's result: Folder 1's copy went to the trash
    DeletedInFolder2,
};
// The arrow for an entry of that view with that code; None for no view.
Arrow ArrowOf(std::optional<View> view, SyncCode code);
// The direction cell's text; "" for None.
std::string_view ArrowText(Arrow arrow);
inline std::string_view DirectionText(std::optional<View> view, SyncCode code) {
    return ArrowText(ArrowOf(view, code));
}
constexpr bool IsFailArrow(Arrow arrow) {
    return arrow == Arrow::FailRight || arrow == Arrow::FailLeft;
}

// The file-name part of a path: what follows the last separator among its last 1000 characters.
std::string FileNameOfPath(std::string_view path);

struct GridRowTexts {
    // Left to right: the row number, then each side's name, time and size around the direction.
    std::string number, file1, modified1, size1, direction, file2, modified2, size2;
};

// What one drawing puts into the 25 rows; rows past `filled` stay blank.
struct GridDrawing {
    bool known = false;  // false: no view; only the blank grid is drawn
    int filled = 0;
    std::array<GridRowTexts, kGridRows> rows;
    std::string status;  // status-line text
    // The line under it for lists judged by the memory of the last sync: that it is on, and
    // how many rows of the list are deletions and conflicts; "" without memory.
    std::string memory;
    int marker = 0;
};

// The memory line for a drawing of list: that the comparison was judged by the memory of the
// last sync, with the deletions and conflicts among the list's rows, or that it had none to
// judge by; "" without memory.
std::string MemoryLine(const CompareStore& store, const CompareTable& list);

// Fills the rows of a view from state.FirstRow and records the view in `state`, as a redraw
// does.
GridDrawing DrawGrid(const CompareStore& store, ViewState& state, std::optional<View> view,
                     bool showPath1, bool showPath2);

// Scroll bar range for a list of count entries: single entries up to 10000, pages of 25 above.
inline constexpr std::int32_t kPageSize = 25;
inline constexpr std::int32_t kPageModeThreshold = 10000;
std::int32_t ComputeScrollUnits(std::int32_t count, bool& pageScroll);
// The scroll bar's maximum for count entries (sets pageScroll).
std::int32_t GridScrollMax(std::int32_t count, bool& pageScroll);
std::int32_t ScrollValueToFirstRow(std::int32_t value, bool pageScroll);

// The mouse wheel moves the scroll bar by its small step, one entry (one page in page mode), per
// notch of 120 eighths of a degree; finer touchpad deltas are kept in `pending` until they make a
// notch. Positive deltas turn away from the user, towards the top of the list.
inline constexpr int kWheelNotch = 120;
int WheelNotches(int angleDelta, int& pending);
// The scroll position after that many notches, kept within min..max.
std::int32_t WheelScrollValue(std::int32_t value, int notches, std::int32_t min, std::int32_t max);

// The view a tab click opens, decided by the tab's caption (tab 1 to 4, left to right): the sync
// writes its outcome into the captions, and the caption is what tells the two views of a tab apart.
std::optional<View> TabView(int tab, std::string_view caption);

}  // namespace pairwell
