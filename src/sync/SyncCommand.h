// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/SyncContext.h"

namespace pairwell {

// The double (Command4_Click), left (Command5_Click) and right (Command6_Click) command over
// the list of a comparison view: count, pass, verify and report. Every phase is told to
// ctx.callback as it happens, finished last; the report says how it ended. Any other view, or
// none, ends it as NoView.
SyncReport RunSyncCommand(SyncContext& ctx, SyncMode mode, std::optional<View> view);

// Command10_Click, Command9_Click, Command8_Click: the copy under way gives up within a block
// (its row failed as stopped) and the running pass stops before its next row.
void PressSyncStop(SyncState& state);

// The texts of the commands; "" for a view that is no comparison view.
std::string NothingToDoMessage(SyncMode mode, View view);
SyncMessage SyncResultMessage(SyncMode mode, const std::string& viewTitle, std::int32_t succeeded,
                              std::int32_t failed, std::int32_t deleted = 0);
// The counts that close the result message: "Succeed:   3  Files.", the files moved to the
// trash, the failures and the rows a Stop left unstarted, each only when there are any.
std::string SyncCountsText(std::int32_t succeeded, std::int32_t failed, std::int32_t deleted = 0,
                           std::int32_t notStarted = 0);
// The cancel text followed by the counts of what was done before the Stop.
SyncMessage SyncCanceledMessage(const SyncReport& report);
// The reasons of the report's rows with this outcome, a group per reason in the order its
// first row was met.
std::vector<ReasonGroup> ReasonGroups(const SyncReport& report, RowOutcome outcome);
// The reasons behind the counts, to follow the result message: the failures (withFailures)
// and the rows left, a line per reason with its count ("3 failed: could not copy to folder 2:
// No space left on device", "1 file left: newer in Folder 1"); "" when there are none.
std::string SyncOutcomeText(const SyncReport& report, bool withFailures);
// What a sync with memory left to the user and copied back, to follow the result message: the
// conflicts kept and the copies made back over a deletion, each counted and named (the first
// ten); "" when there are none.
std::string MemoryOutcomeText(const SyncReport& report);
inline constexpr const char* kSyncCanceledMessage = "Synchronization User Canceled.      ";

// Command4_MouseMove, Command5_MouseMove, Command6_MouseMove: the tip for the title of the view
// shown, or nothing (the tip stays as it was) for any other title.
std::optional<std::string> SyncTip(SyncMode mode, std::string_view currentViewTitle);

}  // namespace pairwell
