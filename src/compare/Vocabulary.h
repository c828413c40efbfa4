#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "compare/CompareStore.h"
#include "compare/SyncCode.h"

namespace pairwell {

// The three sync commands: double, left (Folder 1 to Folder 2) and right.
enum class SyncMode : std::uint8_t { All, Left_to_Right, Right_to_Left };
inline constexpr std::size_t kSyncModeCount = 3;

// What the grid shows: the four comparison views, then the four views of a sync's outcome.
enum class View : std::uint8_t { New, Chg, NewChg, Same, SyncAll, Fail, Sync_RL, Sync_LR };
inline constexpr std::size_t kViewCount = 8;
// New, Chg, NewChg and Same: the views a synchronisation works on.
inline constexpr std::size_t kComparisonViewCount = 4;
constexpr bool IsComparisonView(View view) {
    return static_cast<std::size_t>(view) < kComparisonViewCount;
}

// Up to two sync codes; Nothing stands for none.
struct SyncCodeSet {
    SyncCode first = SyncCode::Nothing;
    SyncCode second = SyncCode::Nothing;
    constexpr bool has(SyncCode code) const {
        return code != SyncCode::Nothing && (code == first || code == second);
    }
};

// Everything the program knows of one view, in one row.
struct ViewInfo {
    View view;
    std::string_view code;         // "NewChg": the view code as drawn, exported and typed
    std::string_view title;        // "New and Modified Files"; "" for the outcome views
    std::string_view statusTitle;  // the status line before the count, ends in two blanks
    int marker;                    // 1 to 4: the tab whose marker shows
    CompareTable CompareStore::*list;
    SyncCodeSet toFolder2;  // codes a sync of this view copies from Folder 1 to Folder 2
    SyncCodeSet toFolder1;  // and from Folder 2 to Folder 1
};

inline constexpr std::array<ViewInfo, kViewCount> kViewTable{{
    {View::New,
     "New",
     "New Files",
     "New Files:  ",
     1,
     &CompareStore::NewList,
     {SyncCode::CopyToFolder2},
     {SyncCode::CopyToFolder1}},
    {View::Chg,
     "Chg",
     "Modified Files",
     "Modified Files:  ",
     2,
     &CompareStore::ChgList,
     {SyncCode::ReplaceFolder2},
     {SyncCode::ReplaceFolder1}},
    {View::NewChg,
     "NewChg",
     "New and Modified Files",
     "New and Modified Files:  ",
     3,
     &CompareStore::NewChgList,
     {SyncCode::CopyToFolder2, SyncCode::ReplaceFolder2},
     {SyncCode::CopyToFolder1, SyncCode::ReplaceFolder1}},
    {View::Same,
     "Same",
     "Same Files",
     "Same Files:  ",
     4,
     &CompareStore::SameList,
     {SyncCode::ReplaceFolder2},
     {SyncCode::ReplaceFolder1}},
    {View::SyncAll, "SyncAll", "", "Synchronized Files:  ", 4, &CompareStore::SyncAllList, {}, {}},
    {View::Fail, "Fail", "", "Sync Failed Files:  ", 3, &CompareStore::FailList, {}, {}},
    {View::Sync_RL,
     "Sync_RL",
     "",
     "Sync from Folder 2 to 1:  ",
     2,
     &CompareStore::SyncRLList,
     {},
     {}},
    {View::Sync_LR,
     "Sync_LR",
     "",
     "Sync from Folder 1 to 2:  ",
     1,
     &CompareStore::SyncLRList,
     {},
     {}},
}};

// Each row sits at the index of its view, so InfoOf needs no search.
static_assert([] {
    for (std::size_t i = 0; i < kViewTable.size(); ++i)
        if (static_cast<std::size_t>(kViewTable[i].view) != i)
            return false;
    return true;
}());

constexpr const ViewInfo& InfoOf(View view) {
    return kViewTable[static_cast<std::size_t>(view)];
}
// The view with that code (exact, case-sensitive); nothing for any other text.
constexpr std::optional<View> ViewFromCode(std::string_view code) {
    for (const ViewInfo& info : kViewTable)
        if (info.code == code)
            return info.view;
    return std::nullopt;
}

}  // namespace pairwell
