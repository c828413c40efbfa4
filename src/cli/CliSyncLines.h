// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "sync/SyncCallback.h"
#include "sync/SyncPlan.h"

namespace pairwell::cli {

// The line a sync with nothing to do in view prints; "" for a view that is no comparison view.
std::string NothingToDoLine(SyncMode mode, View view);
// The end of a sync that ran its pass: the heading (completed or canceled), the counts, and the
// rows left grouped by reason.
std::vector<std::string> SyncEndLines(const SyncReport& report);
// The counts that close a dry run.
std::vector<std::string> PlanCountLines(const SyncPlan& plan);

void PrintLines(std::FILE* out, const std::vector<std::string>& lines);

}  // namespace pairwell::cli
