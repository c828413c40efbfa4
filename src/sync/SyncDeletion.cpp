// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncDeletion.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "sync/SyncCopy.h"
#include "sync/SyncRules.h"
#include "sync/SyncSides.h"

namespace pairwell {

// Moves the files of deletion rows to the trash, checks that they arrived, and judges beforehand
// whether a command deletes too much. During a pass, PassDeletions::reach makes room in the trash
// before DeleteRow moves a row's file, and settle follows the last move. DeleteRow leaves the
// trash's answer in ctx.state.TrashedRows under the row's index, where DeletionVerified looks it
// up. CopyKeepingReplaced uses the same trash for the old file a replacement overwrites.
// CountDeletions supplies the numbers that MassDeletionReason weighs.
PassDeletions::~PassDeletions() {
    // Only where the pass ended without settling; nothing is told done from here.
    settle();
}

int PassDeletions::settle() {
    int failed = 0;
    // Each flag is cleared before its side is settled, so a second call, such as the destructor's
    // after a normal end, does nothing. Folder 2 is settled even when Folder 1 failed; the first
    // error is the one returned.
    for (const bool folder2 : {false, true})
        if (std::exchange(reserved_[folder2 ? 1 : 0], false))
            if (const int error = SidesFor(ctx_).side(folder2).settleTrash(); failed == 0)
                failed = error;
    return failed;
}

void PassDeletions::reach(std::int32_t i) {
    // Rows looked at ahead for one window, and fewer deletions than are worth a common flush.
    constexpr std::size_t kLookAhead = 1024;
    constexpr std::size_t kFewest = 3;
    // Rows have to be reached in ascending order: any index below the end of the last window is
    // taken as already looked at.
    if (i < windowEnd_)
        return;
    SyncSides& sides = SidesFor(ctx_);
    std::vector<std::string> paths[2];  // below the roots of Folder 1, Folder 2
    std::size_t found = 0;
    std::int32_t k = i;
    // The limit counts deletions, not rows. With 3000 deletion rows that all qualify, the first
    // window covers rows 0 to 1023, and reach(1024) opens the next one.
    for (; k < list_.count() && found < kLookAhead; ++k) {
        const CompareEntry& row = list_[k];
        // These tests leave out rows that the command does not act on or that DeleteRow would
        // refuse, so no room is made for a file that will not move.
        if (!IsDeletion(row.SyncCode()) || !ActsOn(view_, mode_, row.SyncCode()))
            continue;
        const std::string path = DeletedPath(row);
        if (path.empty() || !ctx_.options.filter.passes(path))
            continue;
        const SyncSide side = WrittenSide(row.SyncCode());
        ++found;
        if (std::optional<std::string> below = sides.below(side, path))
            paths[side == SyncSide::Folder2 ? 1 : 0].push_back(std::move(*below));
    }
    // Stored before the early return below, so that a window with too few deletions is not scanned
    // again for each of its rows.
    windowEnd_ = k;
    // Both sides count together: two deletions in Folder 1 and one in Folder 2 are enough, and
    // each side then gets its room.
    if (found < kFewest)
        return;
    for (const bool folder2 : {false, true})
        if (!paths[folder2 ? 1 : 0].empty()) {
            sides.side(folder2).reserveTrash(paths[folder2 ? 1 : 0]);
            reserved_[folder2 ? 1 : 0] = true;
        }
}

bool DeleteRow(SyncContext& ctx, std::int32_t index, const CompareEntry& row) {
    try {
        const std::string path = DeletedPath(row);
        if (path.empty() || !ctx.options.filter.passes(path))
            return false;
        const int side = row.SyncCode() == SyncCode::DeleteFolder1 ? 1 : 2;
        SyncSides& sides = SidesFor(ctx);
        const SyncSide written = WrittenSide(row.SyncCode());
        const std::optional<std::string> below = sides.below(written, path);
        // Only the copy judged unchanged since the last sync may go: a file written since the
        // comparison is new work of the user's.
        const std::optional<FileStatus> now =
            below ? sides.of(written).status(*below) : std::nullopt;
        const FileTime seen = side == 1 ? row.Time1() : row.Time2();
        // A file that is gone, or whose path has no place below the root, counts as changed too.
        // Time and size must both match, so an edit that keeps the size is still noticed by its
        // new time.
        if (!now || now->modified != seen ||
            now->size != (side == 1 ? row.Bytes1() : row.Bytes2())) {
            KeepFailReason(ctx, row, "did not delete", "it changed since the comparison");
            return false;
        }
        TrashResult result = sides.of(written).moveToTrash(*below);
        ctx.yielder.yield();
        if (!result.ok()) {
            if (result.outcome == TrashOutcome::NoTrash)
                KeepFailReason(ctx, row, "did not delete",
                               "no trash can take it on its file system");
            else
                KeepFailReason(ctx, row, "could not delete",
                               result.error != 0
                                   ? "moving it to the trash failed: " + ErrorText(result.error)
                                   : "it could not be moved to the trash");
            return false;
        }
        // The file has already left its place here, but the row counts as not done because the
        // move is not known to be on the disk. Without an entry in TrashedRows it cannot be
        // verified either.
        if (result.flushError != 0) {
            KeepFailReason(
                ctx, row, "could not delete",
                "flushing the trash to the disk failed: " + ErrorText(result.flushError));
            return false;
        }
        // The index is the only link to the verification, so rows must keep their positions in the
        // list until DeletionVerified has run. A repeated deletion of the same row replaces the
        // older answer.
        ctx.state.TrashedRows.insert_or_assign(index, std::move(result));
        return true;
    } catch (...) {
        return false;
    }
}

bool DeletionVerified(SyncContext& ctx, std::int32_t index, const CompareEntry& row, bool done) {
    if (!done)
        return false;
    const auto trashed = ctx.state.TrashedRows.find(index);
    // No entry means DeleteRow did not carry the row through, whatever done says.
    if (trashed == ctx.state.TrashedRows.end())
        return false;
    SyncSides& sides = SidesFor(ctx);
    const SyncSide written = WrittenSide(row.SyncCode());
    const std::optional<std::string> below = sides.below(written, DeletedPath(row));
    // Both halves are needed: a file missing from its place may have been removed by something
    // else, and one held in the trash may have been written anew at its old place.
    return below && !below->empty() && !sides.of(written).exists(*below) &&
           sides.of(written).inTrash(trashed->second);
}

CopyResult CopyKeepingReplaced(SyncContext& ctx, const CompareEntry& row,
                               const std::function<CopyResult()>& copy) {
    const SyncCode code = row.SyncCode();
    // Only a replacement overwrites an older file; other rows have nothing to keep and go straight
    // to the copy.
    if (!ctx.keepReplaced || OperationOf(code) != SyncOperation::Replace)
        return copy();
    SyncSides& sides = SidesFor(ctx);
    Side& side = sides.of(WrittenSide(code));
    const std::optional<std::string> target =
        sides.below(WrittenSide(code), PathOn(row, WrittenSide(code)));
    TrashResult kept;
    if (target)
        kept = side.keepInTrash(*target);
    // Only a refused link leads to a copy of the bytes; any other failure is final and stops the
    // replacement.
    if (target && kept.outcome == TrashOutcome::LinkRefused)
        kept = side.copyToTrash(*target);
    // A Stop is the user's choice, so no fail reason is kept for it.
    if (!kept.ok() && kept.error == ECANCELED)
        return CopyResult::Stopped;  // a Stop during the copy of the old one into the trash
    if (!kept.ok()) {
        KeepFailReason(ctx, row, "did not copy",
                       kept.error != 0
                           ? "the old copy could not be kept in the trash: " + ErrorText(kept.error)
                           : "the old copy could not be kept in the trash");
        return CopyResult::Failed;
    }
    // A kept copy not known to be on the disk could leave a gap after a crash.
    if (kept.flushError != 0) {
        side.discardKept(*target, kept);
        KeepFailReason(ctx, row, "did not copy",
                       "the old copy could not be kept in the trash: flushing it failed: " +
                           ErrorText(kept.flushError));
        return CopyResult::Failed;
    }
    const CopyResult copied = copy();
    // Anything but Copied, a Stop and a changed target included, means the old file was not
    // replaced, so the kept one would be a needless duplicate in the trash.
    if (copied != CopyResult::Copied)
        side.discardKept(*target, kept);
    return copied;
}

DeletionCount CountDeletions(const CompareStore& store, View view, SyncMode mode) {
    DeletionCount count;
    auto files = [&](const CompareTable& list) {
        list.forEach([&](const CompareEntry& e) {
            if (e.Bytes1())
                ++count.files1;
            if (e.Bytes2())
                ++count.files2;
        });
    };
    // All three lists are counted whatever the view, because deletions are measured against all
    // files of a side. The deletions themselves come only from the list of the view.
    files(store.NewList);
    files(store.ChgList);
    files(store.SameList);
    // Deletions stay 0 here, which makes MassDeletionReason answer with an empty reason.
    if (!IsComparisonView(view))
        return count;
    (store.*InfoOf(view).list).forEach([&](const CompareEntry& e) {
        if (!ActsOn(view, mode, e.SyncCode()))
            return;
        if (e.SyncCode() == SyncCode::DeleteFolder1)
            ++count.deletions1;
        else if (e.SyncCode() == SyncCode::DeleteFolder2)
            ++count.deletions2;
    });
    return count;
}

std::string MassDeletionReason(const DeletionCount& count, const RememberedFiles* remembered) {
    constexpr std::int32_t kFewDeletions = 10;
    // An empty memory counts as none: with no files recorded, an empty folder is no sign that
    // something went missing.
    const bool remembersFiles = remembered != nullptr && !remembered->empty();
    const struct {
        std::int32_t files;
        std::int32_t deletions;
        std::int32_t otherFiles;
        const char* name;
        const char* other;
    } sides[] = {
        {count.files1, count.deletions1, count.files2, "Folder 1", "Folder 2"},
        {count.files2, count.deletions2, count.files1, "Folder 2", "Folder 1"},
    };
    for (const auto& side : sides) {
        // An empty folder on the other side blocks nothing by itself; it takes at least one
        // deletion on this side, and then one is enough.
        if (side.deletions == 0)
            continue;
        // An unmounted disk or an empty mount point looks like every file deleted there.
        if (side.otherFiles == 0 && remembersFiles)
            return std::string(side.other) +
                   " holds no file, though the last sync left files "
                   "there; nothing deleted.";
        // Doubling avoids the rounding of a halved count: 11 of 21 files gives 22 > 21 and is
        // refused, 11 of 22 gives 22 > 22 and may go. Up to 10 deletions pass this test even if
        // they are all the files of the side.
        if (side.deletions > kFewDeletions && side.deletions * 2 > side.files)
            return "The sync would delete " + std::to_string(side.deletions) + " of the " +
                   std::to_string(side.files) + " files in " + side.name +
                   ", more than half; nothing deleted.";
    }
    return {};
}

}  // namespace pairwell
