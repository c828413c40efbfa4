#pragma once

#include <cstdint>
#include <string>

#include "sync/SyncContext.h"

namespace pairwell {

// The caption of the tab of a result list (Sync_LR, Sync_RL, Fail, SyncAll) holding count rows;
// "" for any other view.
std::string ResultTabCaption(View list, std::int32_t count);
// The caption that tab takes as a verification starts.
std::string ResultTabStartCaption(View list);
// The result lists in the order of their tabs.
inline constexpr View kResultViews[] = {View::Sync_LR, View::Sync_RL, View::Fail, View::SyncAll};

// Verifies every row of syncedView's list that lay in the directions of SyncMode, files the
// outcome into the four result lists and empties the comparison lists, telling the callback of
// each step. syncedView is the comparison view the pass worked on.
void ShowSyncResult(SyncContext& ctx, View syncedView);

// For a sync with memory: room for the records its verification will keep, reserved before
// the pass, so that they are filled without the buffers growing and moving.
void PrepareRecordsAfter(SyncContext& ctx);

// For a sync with memory that found nothing to do: the same files are remembered as compared,
// every other row as it was remembered.
void RememberWithoutSync(SyncContext& ctx);

// Reads both files of one row again: synchronised when its copy answered success (copied), the
// target has the source's size now and a time the rule of the comparison takes as the one it
// recorded for the source; anything else is a failure.
void VerifySyncedRow(SyncContext& ctx, const CompareEntry& row, bool copied);

}  // namespace pairwell
