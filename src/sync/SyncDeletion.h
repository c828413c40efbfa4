#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "compare/RememberedFiles.h"
#include "sync/SyncContext.h"

namespace pairwell {

// The file a deletion row takes away: Folder 1's copy for DeleteFolder1, Folder 2's for
// DeleteFolder2; "" for any other row.
std::string DeletedPath(const CompareEntry& row);

// The file work of a deletion row: the file goes to the trash of its file system, never
// unlinked, and only while it is still the copy the comparison judged unchanged. Where it
// cannot be trashed it stays and the row fails. The trash's answer is kept in ctx.state for
// the verification.
bool DeleteRow(SyncContext& ctx, std::int32_t index, const CompareEntry& row);

// Whether a deletion row's file is gone from its place and held by the trash it was put in.
bool DeletionVerified(SyncContext& ctx, std::int32_t index, const CompareEntry& row, bool done);

// A replacement row's copy, made by copy, with the copy it overwrites kept in the trash first
// when ctx.keepReplaced is set: a hard link where the file system makes them, so the rename
// over it stays atomic, else a copy of its bytes; the file stays in its place either way
// until the rename, so no crash leaves it missing. Where it cannot be kept the row fails and
// nothing is replaced; a replacement that then fails takes the kept copy back out.
bool CopyKeepingReplaced(SyncContext& ctx, const CompareEntry& row,
                         const std::function<bool()>& copy);

// What the deletions a sync would carry out mean for each side, counted before the pass.
struct DeletionCount {
    std::int32_t files1 = 0;  // files the comparison found in Folder 1
    std::int32_t files2 = 0;
    std::int32_t deletions1 = 0;  // rows of the command that delete in Folder 1
    std::int32_t deletions2 = 0;
};
DeletionCount CountDeletions(const CompareStore& store, View view, SyncMode mode);

// Why the deletions of a command are too many to carry out unasked: more than half of one
// side's files (and more than 10), or any while one root holds no file though the memory
// lists some. "" when they may go.
std::string MassDeletionReason(const DeletionCount& count, const RememberedFiles* remembered);

}  // namespace pairwell
