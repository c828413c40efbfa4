#pragma once

#include <cstdint>
#include <string>

#include "sync/SyncContext.h"

namespace pairwell {

// The view-tab captions of a verification.
std::string SyncLRCaption(std::int32_t count);
std::string SyncRLCaption(std::int32_t count);
std::string SyncFailCaption(std::int32_t count);
std::string SyncTotalCaption(std::int32_t count);

// Verifies every row of syncedView's list that lay in the directions of SyncMode, files the
// outcome into the four result lists, retitles the tabs and empties the comparison lists.
// syncedView is the view the pass worked on, whatever the grid shows by now.
void ShowSyncResult(SyncContext& ctx, const std::string& syncedView);

// Reads both files of one row again: synchronised when its copy answered success (copied), the
// target has the source's size now and a time the rule of the comparison takes as the one it
// recorded for the source; anything else is a failure.
void VerifySyncedRow(SyncContext& ctx, const CompareEntry& row, bool copied);

}  // namespace pairwell
