// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include "compare/CompareOptions.h"
#include "compare/MemoryVerdictCode.h"
#include "compare/RememberedFiles.h"
#include "platform/FileSystemServices.h"

namespace pairwell {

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
