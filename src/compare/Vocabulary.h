// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "compare/CompareStore.h"
#include "compare/VocabularyCodes.h"

namespace pairwell {

// Up to three sync codes; Nothing stands for none.
struct SyncCodeSet {
    SyncCode first = SyncCode::Nothing;
    SyncCode second = SyncCode::Nothing;
    SyncCode third = SyncCode::Nothing;
    constexpr bool has(SyncCode code) const {
        return code != SyncCode::Nothing && (code == first || code == second || code == third);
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
    // Codes a sync of this view carries from Folder 1 to Folder 2 (a deletion in Folder 1
    // deletes Folder 2's copy), and from Folder 2 to Folder 1.
    SyncCodeSet toFolder2;
    SyncCodeSet toFolder1;
};

inline constexpr std::array<ViewInfo, kViewCount> kViewTable{{
    {View::New,
     "New",
     "New Files",
     "New Files:  ",
     1,
     &CompareStore::NewList,
     {SyncCode::CopyToFolder2, SyncCode::DeleteFolder2},
     {SyncCode::CopyToFolder1, SyncCode::DeleteFolder1}},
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
     {SyncCode::CopyToFolder2, SyncCode::ReplaceFolder2, SyncCode::DeleteFolder2},
     {SyncCode::CopyToFolder1, SyncCode::ReplaceFolder1, SyncCode::DeleteFolder1}},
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

// The view the grid shows after a comparison: the differences, or the same files when there
// are none.
inline View ViewAfterCompare(const CompareStore& store) {
    return store.NewChgCount() >= 1 ? View::NewChg : View::Same;
}

}  // namespace pairwell
