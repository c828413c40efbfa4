// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "compare/CompareStore.h"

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

}  // namespace pairwell
