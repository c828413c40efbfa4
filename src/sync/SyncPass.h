#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "sync/SyncContext.h"

namespace pairwell {

// Up to two sync codes; Nothing stands for none.
struct SyncCodeSet {
    SyncCode first = SyncCode::Nothing;
    SyncCode second = SyncCode::Nothing;
    constexpr bool has(SyncCode code) const {
        return code != SyncCode::Nothing && (code == first || code == second);
    }
};

// One of the four comparison views a synchronisation works on, with its list, the codes of
// each direction and its three pending counters.
struct SyncView {
    const char* view;   // "New"
    const char* title;  // "New Files"
    CompareTable CompareStore::*list;
    SyncCodeSet toFolder2;
    SyncCodeSet toFolder1;
    std::int32_t SyncState::*pendingLR;
    std::int32_t SyncState::*pendingRL;
    std::int32_t SyncState::*pendingAll;
};

inline constexpr std::array<SyncView, 4> kSyncViews{{
    {"New",
     "New Files",
     &CompareStore::NewList,
     {SyncCode::CopyToFolder2},
     {SyncCode::CopyToFolder1},
     &SyncState::NewPendingLR,
     &SyncState::NewPendingRL,
     &SyncState::NewPendingAll},
    {"Chg",
     "Modified Files",
     &CompareStore::ChgList,
     {SyncCode::ReplaceFolder2},
     {SyncCode::ReplaceFolder1},
     &SyncState::ChgPendingLR,
     &SyncState::ChgPendingRL,
     &SyncState::ChgPendingAll},
    {"NewChg",
     "New and Modified Files",
     &CompareStore::NewChgList,
     {SyncCode::CopyToFolder2, SyncCode::ReplaceFolder2},
     {SyncCode::CopyToFolder1, SyncCode::ReplaceFolder1},
     &SyncState::NewChgPendingLR,
     &SyncState::NewChgPendingRL,
     &SyncState::NewChgPendingAll},
    {"Same",
     "Same Files",
     &CompareStore::SameList,
     {SyncCode::ReplaceFolder2},
     {SyncCode::ReplaceFolder1},
     &SyncState::SamePendingLR,
     &SyncState::SamePendingRL,
     &SyncState::SamePendingAll},
}};

// The index of a comparison view in kSyncViews, or -1 for any other view code.
int FindSyncView(std::string_view view);

// One of the twelve passes: a list walked in one direction.
struct SyncPassMember {
    const char* name;         // "DoubleSyncNew"
    int view;                 // index in kSyncViews
    SyncDirection direction;  // also names the Stop button shown
    std::int32_t SyncState::*counter;
    bool countDownFirst;   // the one-way passes show the count before they copy
    bool yieldBeforeCopy;  // and all but the NewChg ones yield once more in between
};

inline constexpr std::array<SyncPassMember, 12> kSyncPasses{{
    {"DoubleSyncNew", 0, SyncDirection::Both, &SyncState::NewPendingAll, false, false},
    {"LeftSyncNew", 0, SyncDirection::LeftToRight, &SyncState::NewPendingLR, true, true},
    {"RightSyncNew", 0, SyncDirection::RightToLeft, &SyncState::NewPendingRL, true, true},
    {"DoubleSyncChg", 1, SyncDirection::Both, &SyncState::ChgPendingAll, false, false},
    {"LeftSyncChg", 1, SyncDirection::LeftToRight, &SyncState::ChgPendingLR, true, true},
    {"RightSyncChg", 1, SyncDirection::RightToLeft, &SyncState::ChgPendingRL, true, true},
    {"DoubleSyncNewChg", 2, SyncDirection::Both, &SyncState::NewChgPendingAll, false, false},
    {"LeftSyncNewChg", 2, SyncDirection::LeftToRight, &SyncState::NewChgPendingLR, true, false},
    {"RightSyncNewChg", 2, SyncDirection::RightToLeft, &SyncState::NewChgPendingRL, true, false},
    {"DoubleSyncSame", 3, SyncDirection::Both, &SyncState::SamePendingAll, false, false},
    {"LeftSyncSame", 3, SyncDirection::LeftToRight, &SyncState::SamePendingLR, true, true},
    {"RightSyncSame", 3, SyncDirection::RightToLeft, &SyncState::SamePendingRL, true, true},
}};

// The pass of a view (index in kSyncViews) and a direction.
const SyncPassMember& SyncPassFor(int view, SyncDirection direction);

// Whether a row with code is copied by a command of direction over view's list.
bool ActsOn(const SyncView& view, SyncDirection direction, SyncCode code);

// CountPendingNew, CountPendingChg, CountPendingNewChg, CountPendingSame: recounts the three
// pending counters of the view's list.
void CountPending(SyncContext& ctx, const SyncView& view);

// Runs one pass: every row of the list whose code lies in the pass's direction is copied, in
// list order, until the list ends or StopSync is found set at the start of a row. Each row's
// outcome is recorded in state.CopiedRows, which the pass empties first.
void RunSyncPass(SyncContext& ctx, const SyncPassMember& pass);

// The row's file work: a new file is copied into the other tree, a modified one replaced.
// True when the copy answered success.
bool SyncRow(SyncContext& ctx, const CompareEntry& row);

}  // namespace pairwell
