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

// The reasons of the report's rows with this outcome, a group per reason in the order its
// first row was met.
std::vector<ReasonGroup> ReasonGroups(const SyncReport& report, RowOutcome outcome);

// Command4_MouseMove, Command5_MouseMove, Command6_MouseMove: the tip for the title of the view
// shown, or nothing (the tip stays as it was) for any other title.
std::optional<std::string> SyncTip(SyncMode mode, std::string_view currentViewTitle);

}  // namespace pairwell
