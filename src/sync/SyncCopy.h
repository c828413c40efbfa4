// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Transfer.h"
#include "sync/SyncContext.h"

namespace pairwell {

// Copies one file from below the transfer's source root onto below its target root (safe form
// of the platform copy), answering what the copy did; a file the filter leaves out is not
// copied; a copy a Stop cut short sets state.CopyStopped. Never throws.
CopyResult ShellCopyFile(SyncContext& ctx, Transfer& transfer, std::string_view source,
                         std::string_view target, const CopyExpectation& expectation);

// The path below the target root a file found on one side only takes in the other tree: the
// row's path there where it ends in the source's name (its folders as that tree spells them),
// else the source's own path below its root. Paths below their roots.
std::string NewFileTarget(std::string_view source, std::string_view rowTarget);
// Whether that is the row's path.
bool TakesRowTarget(std::string_view source, std::string_view rowTarget);

// Copies a file that exists on one side only into the other tree, to NewFileTarget. A first
// failure creates the target's folders and tries once more. Paths below their roots.
CopyResult CopyNewFile(SyncContext& ctx, Transfer& transfer, std::string_view source,
                       std::string_view rowTarget);

// The system's text for an errno ("Invalid argument").
std::string ErrorText(int error);
// Why a copy of row that answered result (not Copied) failed: the system's error text, or the
// change found at the target.
std::string CopyFailureText(const CompareEntry& row, const CopyResult& result);
// Keeps in FailReasons why row was not done: action ("could not copy") and reason; the file
// named and the folder it concerns are the row's, by its code.
void KeepFailReason(SyncContext& ctx, const CompareEntry& row, std::string action,
                    std::string reason);

// Creates every folder between the root of into and the folder of file (below that root),
// top-down, one level per call; each takes the permission bits of the same folder of model.
// created, when given, gets the folders made (below the root, with their separator), top-down.
// Answers the errno of the first level that could not be made for another reason than being
// there already (0 when none told one).
int CreateFolderPath(SyncContext& ctx, Side& into, std::string_view file, const Side& model,
                     std::vector<std::string>* created = nullptr);

// Creates one folder below the root of into like the same folder of model; any failure (it
// exists, no permission) is dropped. True when it was made; else errno tells why, where the
// side said.
bool CreateOneFolder(SyncContext& ctx, Side& into, std::string_view folder, const Side& model);

// Looks at the time precision the file system of Folder 2 (else Folder 1) really keeps, by a
// temporary file set to a known time there, and makes the rule the copies into it are verified
// by (ComparedTimeRule) at least that coarse; an explicit time window is kept.
void LearnTargetPrecision(SyncContext& ctx, bool intoFolder2);

}  // namespace pairwell
