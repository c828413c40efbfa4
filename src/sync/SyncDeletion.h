// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "compare/RememberedFiles.h"
#include "sync/SyncContext.h"

namespace pairwell {

// The file work of a deletion row: the file goes to the trash of its file system, never
// unlinked, and only while it is still the copy the comparison judged unchanged. Where it
// cannot be trashed it stays and the row fails. The trash's answer is kept in ctx.state for
// the verification.
// The deletion rows of a pass get their room in the trash a window at a time, ahead of the
// pass, so that their info files are made durable together; the moves are settled at the end.
class PassDeletions {
  public:
    PassDeletions(SyncContext& ctx, View view, SyncMode mode, const CompareTable& list)
        : ctx_(ctx), view_(view), mode_(mode), list_(list) {}
    ~PassDeletions();
    PassDeletions(const PassDeletions&) = delete;
    PassDeletions& operator=(const PassDeletions&) = delete;
    // Row i, a deletion, is about to be deleted.
    void reach(std::int32_t i);
    // The moves into room made ahead made durable: 0, or the errno of the flush that failed,
    // which leaves every such move not known to be on the disk.
    int settle();

  private:
    SyncContext& ctx_;
    View view_;
    SyncMode mode_;
    const CompareTable& list_;
    std::int32_t windowEnd_ = 0;         // rows before it were looked at for a window
    bool reserved_[2] = {false, false};  // room was made in the trash of Folder 1, Folder 2
};

// True when the file went to the trash; a move that still awaits PassDeletions::settle is
// told by ctx.state.TrashedRows[index].awaitsSettle.
bool DeleteRow(SyncContext& ctx, std::int32_t index, const CompareEntry& row);

// Whether a deletion row's file is gone from its place and held by the trash it was put in.
bool DeletionVerified(SyncContext& ctx, std::int32_t index, const CompareEntry& row, bool done);

// A replacement row's copy, made by copy, with the copy it overwrites kept in the trash first
// when ctx.keepReplaced is set: a hard link where the file system makes them, so the rename
// over it stays atomic, else a copy of its bytes; the file stays in its place either way
// until the rename, so no crash leaves it missing. Where it cannot be kept the row fails and
// nothing is replaced; a replacement that then fails takes the kept copy back out.
CopyResult CopyKeepingReplaced(SyncContext& ctx, const CompareEntry& row,
                               const std::function<CopyResult()>& copy);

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
