// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// trash and the failures, each only when there are any.
std::string SyncCountsText(std::int32_t succeeded, std::int32_t failed, std::int32_t deleted = 0);
// What a sync with memory left to the user and copied back, to follow the result message: the
// conflicts kept and the copies made back over a deletion, each counted and named (the first
// ten); "" when there are none.
std::string MemoryOutcomeText(const SyncReport& report);
inline constexpr const char* kSyncCanceledMessage = "Synchronization User Canceled.      ";

// Command4_MouseMove, Command5_MouseMove, Command6_MouseMove: the tip for the title of the view
// shown, or nothing (the tip stays as it was) for any other title.
std::optional<std::string> SyncTip(SyncMode mode, std::string_view currentViewTitle);

}  // namespace pairwell
