// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

#include "compare/Vocabulary.h"
#include "sync/SyncContext.h"

namespace pairwell {

// One of the twelve passes: a comparison view's list walked in one mode's direction.
struct SyncPassMember {
    const char* name;  // "DoubleSyncNew"
    View view;
    SyncMode mode;
    bool countDownFirst;   // the one-way passes show the count before they copy
    bool yieldBeforeCopy;  // and all but the NewChg ones yield once more in between
};

inline constexpr std::array<SyncPassMember, 12> kSyncPasses{{
    {"DoubleSyncNew", View::New, SyncMode::All, false, false},
    {"LeftSyncNew", View::New, SyncMode::Left_to_Right, true, true},
    {"RightSyncNew", View::New, SyncMode::Right_to_Left, true, true},
    {"DoubleSyncChg", View::Chg, SyncMode::All, false, false},
    {"LeftSyncChg", View::Chg, SyncMode::Left_to_Right, true, true},
    {"RightSyncChg", View::Chg, SyncMode::Right_to_Left, true, true},
    {"DoubleSyncNewChg", View::NewChg, SyncMode::All, false, false},
    {"LeftSyncNewChg", View::NewChg, SyncMode::Left_to_Right, true, false},
    {"RightSyncNewChg", View::NewChg, SyncMode::Right_to_Left, true, false},
    {"DoubleSyncSame", View::Same, SyncMode::All, false, false},
    {"LeftSyncSame", View::Same, SyncMode::Left_to_Right, true, true},
    {"RightSyncSame", View::Same, SyncMode::Right_to_Left, true, true},
}};

// The pass of a comparison view and a mode.
const SyncPassMember& SyncPassFor(View view, SyncMode mode);

// Whether a command of mode copies a row with code over view's list (a comparison view).
bool ActsOn(View view, SyncMode mode, SyncCode code);

// CountPending: recounts the three pending counters of the view's list (a comparison view).
void CountPending(SyncContext& ctx, View view);

// Runs one pass: every row of the list whose code lies in the pass's direction is copied, in
// list order, until the list ends or StopSync is found set at the start of a row; a copy under
// way when it is raised fails as stopped, with kStoppedReason in FailReasons. Each row's
// outcome is recorded in state.CopiedRows, which the pass empties first: a copy counts once
// the flush that covers it answered success, and a row not done keeps its reason in
// FailReasons.
// With a meter, the pass plans it (the rows and bytes in its direction), follows each row and
// tells the callback how far it has come.
void RunSyncPass(SyncContext& ctx, const SyncPassMember& pass, SyncProgressMeter* meter = nullptr);

// The meter's figures to the callback, when they are due.
void ShowSyncProgress(SyncContext& ctx, SyncProgressMeter* meter);

// The row's file work: a new file is copied into the other tree, a modified one replaced.
// Answers what the copy did.
CopyResult SyncRow(SyncContext& ctx, const CompareEntry& row);

}  // namespace pairwell
