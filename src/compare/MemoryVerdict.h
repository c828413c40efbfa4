// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include "compare/CompareOptions.h"
#include "compare/RememberedFiles.h"
#include "platform/FileSystemServices.h"

namespace pairwell {

// What the memory of the last sync makes of one path. "Changed" is a size or a time (under the
// run's time rule) other than the remembered one.
enum class MemoryVerdict {
    AsWithoutMemory,                   // not remembered, or the same on both sides now
    DeletedInFolder2,                  // Folder 1's copy unchanged: delete it
    DeletedInFolder1,                  // Folder 2's copy unchanged: delete it
    ChangedInFolder1DeletedInFolder2,  // conflict; copying to Folder 2 is proposed
    ChangedInFolder2DeletedInFolder1,  // conflict; copying to Folder 1 is proposed
    ModifiedInFolder1,                 // replace Folder 2's copy, even with a newer one
    ModifiedInFolder2,                 // replace Folder 1's copy, even with a newer one
    ChangedInBoth,                     // conflict: nothing done until the user picks
    CreatedInBoth,                     // not remembered, made on both sides apart: conflict
    Forgotten,                         // gone from both sides
};

// False where the memory can change nothing: both copies there and agreeing now (the same edit
// made on both sides, or nothing changed). Such a path need not be looked up.
bool MemoryMatters(const std::optional<FileStatus>& now1, const std::optional<FileStatus>& now2,
                   const TimeRule& rule);

// The verdict for a path whose copies are now1 and now2 (nothing where absent) and whose
// record from the last sync is remembered (nullptr when there is none).
MemoryVerdict JudgeAgainstMemory(const std::optional<FileStatus>& now1,
                                 const std::optional<FileStatus>& now2,
                                 const RememberedFile* remembered, const TimeRule& rule);

// The verdict for a path the memory holds no record of, in a pair whose memory was read: two
// copies of different sizes were both made since the last sync, and neither may overwrite the
// other unasked.
MemoryVerdict JudgeUnremembered(const std::optional<FileStatus>& now1,
                                const std::optional<FileStatus>& now2);

}  // namespace pairwell
