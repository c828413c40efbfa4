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
// The text of an error met during a sync, marked with the step it ended as the window marks it
// (" (13)" after the pass, " ()" after the command).
std::string SyncErrorText(const SyncError& error);
// Whether the error goes to standard error: one that ended the count or the command does, one
// that ended the pass is told with the result it left.
bool SyncErrorToStandardError(const SyncError& error);
// The counts that close a dry run.
std::vector<std::string> PlanCountLines(const SyncPlan& plan);

void PrintLines(std::FILE* out, const std::vector<std::string>& lines);

}  // namespace pairwell::cli
