// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sync/SyncContext.h"

namespace pairwell {

// Copies one file onto target (safe form of the platform copy), answering what the copy did;
// a file the filter leaves out is not copied; a copy a Stop cut short sets state.CopyStopped.
// Never throws.
CopyResult ShellCopyFile(SyncContext& ctx, const std::string& source, const std::string& target,
                         const std::string& targetRoot, const CopyExpectation& expectation);

// The path a file found on one side only takes in the other tree: the row's path there where
// it lies below targetRoot under the source's name (its folders as that tree spells them),
// else the target root followed by the source's path below its own root.
std::string NewFileTarget(const std::string& source, const std::string& sourceRoot,
                          const std::string& targetRoot, const std::string& rowTarget);

// Copies a file that exists on one side only into the other tree, to NewFileTarget. A first
// failure creates the target's folders and tries once more.
CopyResult CopyNewFile(SyncContext& ctx, const std::string& source, const std::string& sourceRoot,
                       const std::string& targetRoot, const std::string& rowTarget);

// The system's text for an errno ("Invalid argument").
std::string ErrorText(int error);
// Why a copy of row that answered result (not Copied) failed: the system's error text, or the
// change found at the target.
std::string CopyFailureText(const CompareEntry& row, const CopyResult& result);
// Keeps in FailReasons why row was not done: action ("could not copy") and reason; the file
// named and the folder it concerns are the row's, by its code.
void KeepFailReason(SyncContext& ctx, const CompareEntry& row, std::string action,
                    std::string reason);

// Creates every folder between root and the folder of targetFile, top-down, one level per call;
// each takes the permission bits of the same folder below sourceRoot. created, when given, gets
// the folders made, top-down. Answers the errno of the first level that could not be made for
// another reason than being there already (0 when none told one).
int CreateFolderPath(SyncContext& ctx, const std::string& root, const std::string& targetFile,
                     const std::string& sourceRoot, std::vector<std::string>* created = nullptr);

// Creates one folder below root like modelFolder; any failure (it exists, no permission) is
// dropped. True when it was made; else errno tells why, where the file system said.
bool CreateOneFolder(SyncContext& ctx, const std::string& folder, const std::string& root,
                     const std::string& modelFolder);

// Looks at the time precision the file system of Folder 2 (else Folder 1) really keeps, by a
// temporary file set to a known time there, and makes the rule the copies into it are verified
// by (ComparedTimeRule) at least that coarse; an explicit time window is kept.
void LearnTargetPrecision(SyncContext& ctx, bool intoFolder2);

}  // namespace pairwell
