// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "sync/SyncContext.h"
#include "sync/SyncRules.h"

namespace pairwell {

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
