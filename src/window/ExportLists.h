// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "compare/CompareStore.h"
#include "sync/SyncOutcome.h"

namespace pairwell {

enum class ExportKind { New, Modified, NewAndModified, Same };

// "New", "Modified", "New and Modified" or "Same".
std::string ExportKindName(ExportKind kind);
// Whether the comparison holds nothing for this export.
bool ExportIsEmpty(const CompareStore& store, ExportKind kind);
// The export file's whole content: sections of paths exactly as stored, CR LF line ends.
std::string BuildExportText(const CompareStore& store, ExportKind kind);
// "New files name has export to file: " and its kin.
std::string ExportSavedMessage(ExportKind kind, const std::string& path);

// The log of the last sync: its command and folders, then a line per row of the sync with
// its outcome, its path below the roots and its reason, tab-separated, then the counts.
std::string BuildSyncLogText(const SyncLog& log);
std::string SyncLogSavedMessage(const std::string& path);
inline constexpr const char* kNoSyncResultsMessage =
    "No synchronization has run yet: there are no results to export.     ";

}  // namespace pairwell
