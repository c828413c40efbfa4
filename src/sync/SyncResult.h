// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sync/SyncContext.h"

namespace pairwell {

// The caption of the tab of a result list (Sync_LR, Sync_RL, Fail, SyncAll) holding count rows;
// "" for any other view.
std::string ResultTabCaption(View list, std::int32_t count);
// The caption that tab takes as a verification starts.
std::string ResultTabStartCaption(View list);
// The result lists in the order of their tabs.
inline constexpr View kResultViews[] = {View::Sync_LR, View::Sync_RL, View::Fail, View::SyncAll};

// The records of the same files of a sync with memory, filed on a thread of their own while
// the pass runs: no pass changes those rows (the window changes no direction while it runs),
// and filing 85k of them was a tenth of the verification.
class SameRecordsAhead {
  public:
    SameRecordsAhead() = default;
    explicit SameRecordsAhead(SyncContext& ctx);
    // The thread writes into this very object.
    SameRecordsAhead(SameRecordsAhead&&) = delete;
    // Waits for the thread; true when the same files are filed, whole and first.
    bool filed();

  private:
    std::jthread thread_;
    bool filed_ = false;  // set by the thread, read once it is joined
};

// Verifies every row of syncedView's list that lay in the directions of SyncMode, files the
// outcome into the four result lists and empties the comparison lists, telling the callback of
// each step. syncedView is the comparison view the pass worked on; ahead, the records filed
// during the pass; outcomes, when given, receives every row of the sync with its outcome.
void ShowSyncResult(SyncContext& ctx, View syncedView, SameRecordsAhead* ahead = nullptr,
                    std::vector<SyncedRow>* outcomes = nullptr);

// For a sync with memory: room for the records its verification will keep, reserved before
// the pass, so that they are filled without the buffers growing and moving, and the same
// files filed meanwhile unless they are the rows synced. Nothing without memory.
SameRecordsAhead PrepareRecordsAfter(SyncContext& ctx, View syncedView);

// For a sync with memory that found nothing to do: the same files are remembered as compared,
// every other row as it was remembered.
void RememberWithoutSync(SyncContext& ctx);

// Reads both files of one row again: synchronised when its copy answered success (copied), the
// target has the source's size now and a time the rule of the comparison takes as the one it
// recorded for the source; anything else is a failure.
void VerifySyncedRow(SyncContext& ctx, const CompareEntry& row, bool copied);

}  // namespace pairwell
