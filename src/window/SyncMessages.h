// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "sync/SyncCallback.h"

namespace pairwell {

// A text for a message box, with its style (16, 48 or 64).
struct SyncMessage {
    std::string text;
    int style = 0;
};

// The box an error met during a sync shows: the failure's text marked with the step it ended
// (" (13)" after the pass, " ()" after the command, nothing after the count).
SyncMessage SyncErrorMessage(const SyncError& error);

// The message box a sync command closes with, from its report: nothing to do, the result or
// the cancel with their counts; no text for the other ends.
SyncMessage SyncEndMessage(const SyncReport& report);
// The window's closing box: SyncEndMessage followed, after a pass, by the reasons behind the
// counts and, after a pass or with nothing to do, by what the sync memory left and copied back.
SyncMessage SyncEndBox(const SyncReport& report);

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
// The reasons behind the counts, to follow the result message: the failures (withFailures)
// and the rows left, a line per reason with its count ("3 failed: could not copy to folder 2:
// No space left on device", "1 file left: newer in Folder 1"); "" when there are none.
std::string SyncOutcomeText(const SyncReport& report, bool withFailures);
// What a sync with memory left to the user and copied back, to follow the result message: the
// conflicts kept and the copies made back over a deletion, each counted and named (the first
// ten); "" when there are none.
std::string MemoryOutcomeText(const SyncReport& report);
inline constexpr const char* kSyncCanceledMessage = "Synchronization User Canceled.      ";

}  // namespace pairwell
