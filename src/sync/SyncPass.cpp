// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncPass.h"

#include <cerrno>
#include <charconv>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sync/CaseCollisions.h"
#include "sync/SyncCopy.h"
#include "sync/SyncDeletion.h"
#include "sync/SyncSides.h"

namespace pairwell {

void CountPending(SyncContext& ctx, View view) {
    SyncState& s = ctx.state;
    const ViewInfo& info = InfoOf(view);
    std::int32_t& toFolder2 = s.PendingOf(view, SyncMode::Left_to_Right);
    std::int32_t& toFolder1 = s.PendingOf(view, SyncMode::Right_to_Left);
    std::int32_t& both = s.PendingOf(view, SyncMode::All);
    toFolder2 = toFolder1 = both = 0;
    try {
        (ctx.store.*info.list).forEach([&](const CompareEntry& row) {
            if (info.toFolder2.has(row.SyncCode())) {
                ++toFolder2;
                ++both;
            } else if (info.toFolder1.has(row.SyncCode())) {
                ++toFolder1;
                ++both;
            }
        });
        ctx.yielder.yield();
    } catch (const std::exception& e) {
        toFolder2 = toFolder1 = 0;
        ctx.callback.error({SyncErrorPlace::Count, e.what()});
    }
}

namespace {

// A row's copy: the way it goes, and its two paths as the row spells them, with where the
// part below each root starts (nothing for a path that lies outside its root).
struct RowWay {
    bool toFolder2;
    std::string source;
    std::string target;
    std::optional<std::size_t> sourceCut;
    std::optional<std::size_t> targetCut;
    std::string_view sourceBelow() const { return std::string_view(source).substr(*sourceCut); }
    std::string_view targetBelow() const {
        return targetCut ? std::string_view(target).substr(*targetCut) : std::string_view();
    }
};

RowWay WayOf(SyncContext& ctx, const CompareEntry& row) {
    const SyncCode code = row.SyncCode();
    SyncSides& sides = SidesFor(ctx);
    RowWay way{CopiesToFolder2(code), PathOn(row, ReadSide(code)), PathOn(row, WrittenSide(code)),
               std::nullopt, std::nullopt};
    way.sourceCut = sides.cut(ReadSide(code), way.source);
    way.targetCut = sides.cut(WrittenSide(code), way.target);
    return way;
}

// The target's time as the comparison saw it: a replacement may overwrite only that.
FileTime SeenTarget(const CompareEntry& row) {
    return CopiesToFolder2(row.SyncCode()) ? row.Time2() : row.Time1();
}

}  // namespace

CopyResult SyncRow(SyncContext& ctx, const CompareEntry& row) {
    const SyncCode code = row.SyncCode();
    if (!IsCopy(code))
        return CopyResult::Failed;
    const RowWay way = WayOf(ctx, row);
    Transfer& transfer = SidesFor(ctx).into(way.toFolder2);
    if (OperationOf(code) == SyncOperation::Copy) {
        // A source outside its root has no place in the other tree.
        if (!way.sourceCut || !ctx.options.filter.passes(way.source))
            return CopyResult::Failed;
        return CopyNewFile(ctx, transfer, way.sourceBelow(), way.targetBelow());
    }
    if (!way.sourceCut || !way.targetCut) {
        if (!ctx.options.filter.passes(way.source))
            return CopyResult::Failed;
        ctx.yielder.yield();
        return {CopyOutcome::Failed, EINVAL};
    }
    return ShellCopyFile(
        ctx, transfer, way.sourceBelow(), way.targetBelow(),
        CopyExpectation{.targetMustBeAbsent = false, .targetModified = SeenTarget(row)});
}

namespace {

// What SyncRow would hand to the copy for row, as a batch takes it, and which way it goes.
struct RowCopy {
    bool toFolder2 = false;
    CopyRequest request;
    std::size_t targetCut = 0;  // where the target's path below its root starts
    std::string_view targetBelow() const {
        return std::string_view(request.target).substr(targetCut);
    }
};

// Nothing where SyncRow copies nothing.
std::optional<RowCopy> PlanRowCopy(SyncContext& ctx, const CompareEntry& row) {
    const SyncCode code = row.SyncCode();
    if (!IsCopy(code))
        return std::nullopt;
    RowWay way = WayOf(ctx, row);
    if (!way.sourceCut || !ctx.options.filter.passes(way.source))
        return std::nullopt;
    Transfer& transfer = SidesFor(ctx).into(way.toFolder2);
    RowCopy copy;
    copy.toFolder2 = way.toFolder2;
    std::string target;
    bool replaces = false;
    if (OperationOf(code) == SyncOperation::Copy) {
        if (TakesRowTarget(way.sourceBelow(), way.targetBelow())) {
            copy.targetCut = *way.targetCut;
            target = std::move(way.target);
        } else {
            copy.targetCut = transfer.to().root().size();
            target = transfer.to().localPath(way.sourceBelow());
        }
    } else {
        if (!way.targetCut)
            return std::nullopt;
        copy.targetCut = *way.targetCut;
        target = std::move(way.target);
        replaces = true;
    }
    // The row's paths are those of its sides' files: taken over as they are.
    copy.request = transfer.localRequest(
        std::move(way.source), std::move(target),
        replaces ? CopyExpectation{.targetMustBeAbsent = false, .targetModified = SeenTarget(row)}
                 : CopyExpectation{.targetMustBeAbsent = true, .targetModified = {}});
    copy.request.keepReplaced = replaces && ctx.keepReplaced;
    if (const auto bytes = CopiesToFolder2(row.SyncCode()) ? row.Bytes1() : row.Bytes2())
        copy.request.size = *bytes;
    return copy;
}

// The pass's copies, written ahead in batches where the file system offers them: the rows
// ahead are staged and flushed together, and each is put in place only when the pass reaches
// it, so the rows copied are always a prefix of the list's rows in the pass's direction.
class PassCopies {
  public:
    PassCopies(SyncContext& ctx, const SyncPassMember& pass, const CompareTable& list,
               const CaseCollisions& collisions)
        : ctx_(ctx),
          pass_(pass),
          list_(list),
          collisions_(collisions),
          batch_(SidesFor(ctx).beginCopyBatch()) {}
    ~PassCopies() {
        if (!batch_)
            return;
        // An error ended the pass: the copies not yet told stay unreported, as not done.
        if (!finished_)
            static_cast<void>(finish());
        SyncSides& sides = SidesFor(ctx_);
        for (auto made = made_.rbegin(); made != made_.rend(); ++made)
            if (!made->reached)
                batch_->removeEmptyFolder(sides.into(made->folder2).batchFolder(made->path),
                                          sides.side(made->folder2).root());
    }

    // The file work of row i (a copy of list[i] taken now). A replaced copy to be kept is
    // kept by the batch with the copy staged, else alone before the copy made alone. Nothing
    // for a copy put in place by the batch: it is done once settled or finish tells so.
    std::optional<CopyResult> copy(std::int32_t i, const CompareEntry& row) {
        learnTarget(row.SyncCode());
        auto alone = [&] {
            return CopyKeepingReplaced(ctx_, row, [&] { return SyncRow(ctx_, row); });
        };
        if (!batch_)
            return alone();
        if (i >= windowEnd_) {
            windowStarts_.clear();
            windowStarts_.push_back(i);
            stageFrom(i, list_.count());
        }
        // The next windows are written while this one is put in place, so that their flushes
        // are done by the time the pass reaches them.
        std::erase_if(windowStarts_, [i](std::int32_t start) { return start <= i; });
        while (windowEnd_ < list_.count() &&
               windowStarts_.size() < static_cast<std::size_t>(batch_->windowsAhead())) {
            const std::int32_t start = windowEnd_;
            windowStarts_.push_back(start);
            stageFrom(start, list_.count());
            if (windowEnd_ == start)
                break;
        }
        markReached(row);
        const auto slot = static_cast<std::size_t>(i);
        auto held = staged_.find(i);
        if (held != staged_.end()) {
            const bool same = held->second == row;
            staged_.erase(held);
            // A copy whose flush failed is made afresh too, as a copy never staged.
            if (same && batch_->ready(slot)) {
                const CopyResult result = batch_->commit(slot);
                if (result == CopyResult::Copied)
                    return std::nullopt;
                return result;
            }
            // The row was changed during a yield: its copy is made afresh.
            batch_->discard(slot);
        }
        const CopyResult copied = alone();
        // A row copied alone may have made the folder the rows after it could not be
        // written to: those are staged again.
        unstaged_.erase(unstaged_.begin(), unstaged_.upper_bound(i));
        if (copied == CopyResult::Copied && !unstaged_.empty())
            stageFrom(i + 1, windowEnd_);
        return copied;
    }

    // The copies put in place whose flush answered since the last call.
    std::vector<SettledCopy> settled() {
        return batch_ ? batch_->settled() : std::vector<SettledCopy>();
    }

    // The pass is over: rows a Stop (or an error) left untouched keep nothing of their copies
    // (no staged file, no folder made ahead for them alone), and every copy put in place is
    // flushed and told.
    std::vector<SettledCopy> finish() {
        finished_ = true;
        if (!batch_)
            return {};
        for (const auto& [slot, row] : staged_)
            batch_->discard(static_cast<std::size_t>(slot));
        staged_.clear();
        return batch_->settle();
    }

  private:
    // A folder made ahead of the rows that need it.
    struct MadeFolder {
        std::string path;  // below the root, with its separator
        bool folder2 = false;
        bool reached = false;  // a row copied into it (or below) was reached by the pass
    };

    // Before the first copy into a side, staged or alone: the time precision its file system
    // really keeps, which the verification then compares by.
    void learnTarget(SyncCode code) {
        const bool toFolder2 = CopiesToFolder2(code);
        if (!std::exchange(learnt_[toFolder2 ? 1 : 0], true))
            LearnTargetPrecision(ctx_, toFolder2);
    }

    // The folder of a path below a root, with its separator; "" for the root.
    static std::string FolderOf(std::string_view path) {
        const std::size_t cut = path.rfind(kPathSeparator);
        return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
    }

    // The folders a new file's copy would make when the pass reaches it stay once it is.
    void markReached(const CompareEntry& row) {
        if (made_.empty())
            return;
        std::optional<RowCopy> copy = PlanRowCopy(ctx_, row);
        if (!copy || !copy->request.expectation.targetMustBeAbsent)
            return;
        const std::string_view target = copy->targetBelow();
        for (MadeFolder& made : made_)
            if (!made.reached && made.folder2 == copy->toFolder2 &&
                target.size() > made.path.size() && target.starts_with(made.path))
                made.reached = true;
    }

    // Makes the missing folders of a new file's target, as its copy alone does after a first
    // failure; true when it made any.
    bool makeFolders(bool toFolder2, std::string_view target) {
        std::string folder = FolderOf(target);
        if (folder.empty() || !triedFolders_.insert({toFolder2 ? 2 : 1, folder}).second)
            return false;
        Transfer& transfer = SidesFor(ctx_).into(toFolder2);
        if (transfer.to().isFolder(folder))
            return false;
        std::vector<std::string> created;
        CreateFolderPath(ctx_, transfer.to(), target, transfer.from(), &created);
        for (std::string& path : created)
            made_.push_back({std::move(path), toFolder2, false});
        return !created.empty();
    }

    // Stages requests; answers how many it took, and how many of those were not staged.
    std::size_t stageSome(const std::vector<CopyRequest>& requests, std::vector<CompareEntry>& rows,
                          std::vector<bool>& staged) {
        const std::size_t taken = requests.empty() ? 0 : batch_->stageAhead(requests, staged);
        for (std::size_t k = 0; k < taken; ++k)
            if (staged[k])
                staged_.insert_or_assign(static_cast<std::int32_t>(requests[k].slot), rows[k]);
        return taken;
    }

    void stageFrom(std::int32_t from, std::int32_t end) {
        std::vector<CopyRequest> requests;
        std::vector<std::pair<bool, std::size_t>> ways;  // each request's toFolder2, targetCut
        std::vector<CompareEntry> rows;
        std::int32_t scanned = from;
        for (; scanned < end && requests.size() < kLookAhead; ++scanned) {
            if (staged_.count(scanned))
                continue;
            const CompareEntry& row = list_[scanned];
            if (row.SyncCode() == SyncCode::Nothing ||
                !ActsOn(pass_.view, pass_.mode, row.SyncCode()) ||
                collisions_.refuses(scanned, row.SyncCode()))
                continue;
            std::optional<RowCopy> copy = PlanRowCopy(ctx_, row);
            if (!copy)
                continue;
            copy->request.slot = static_cast<std::size_t>(scanned);
            learnTarget(row.SyncCode());
            requests.push_back(std::move(copy->request));
            ways.emplace_back(copy->toFolder2, copy->targetCut);
            rows.push_back(row);
        }
        std::vector<bool> staged;
        const std::size_t taken = stageSome(requests, rows, staged);
        // New files whose folders are missing: the folders are made now and the copies tried
        // once more, as each copy alone would when the pass reaches it.
        std::vector<CopyRequest> retries;
        std::vector<CompareEntry> retryRows;
        std::set<std::pair<bool, std::string>> madeNow;
        for (std::size_t k = 0; k < taken; ++k) {
            if (staged[k] || !requests[k].expectation.targetMustBeAbsent)
                continue;
            const auto [toFolder2, cut] = ways[k];
            const std::string_view target = std::string_view(requests[k].target).substr(cut);
            std::pair<bool, std::string> folder{toFolder2, FolderOf(target)};
            if (makeFolders(toFolder2, target))
                madeNow.insert(folder);
            if (madeNow.count(folder)) {
                retries.push_back(requests[k]);
                retryRows.push_back(rows[k]);
            }
        }
        std::vector<bool> retried;
        stageSome(retries, retryRows, retried);
        for (std::size_t k = 0; k < taken; ++k) {
            const auto slot = static_cast<std::int32_t>(requests[k].slot);
            if (staged_.count(slot))
                unstaged_.erase(slot);
            else
                unstaged_.insert(slot);
        }
        // The window ends before the first request not taken; rows skipped need no staging.
        const std::int32_t windowEnd =
            taken < requests.size() ? static_cast<std::int32_t>(requests[taken].slot) : scanned;
        windowEnd_ = std::max(windowEnd_, windowEnd);
    }

    // Rows looked at ahead for one batch: the batch itself may take fewer.
    static constexpr std::size_t kLookAhead = 1024;

    SyncContext& ctx_;
    const SyncPassMember& pass_;
    const CompareTable& list_;
    const CaseCollisions& collisions_;
    std::unique_ptr<CopyBatch> batch_;
    std::map<std::int32_t, CompareEntry> staged_;  // row index -> the row as staged
    std::int32_t windowEnd_ = 0;                   // rows before it were staged or passed over
    std::vector<std::int32_t> windowStarts_;       // the windows staged ahead of the row
    std::set<std::int32_t> unstaged_;              // rows ahead their batch could not stage
    std::set<std::pair<int, std::string>> triedFolders_;  // target folders (by side) looked for
    std::vector<MadeFolder> made_;
    bool learnt_[2] = {false, false};  // the precision of Folder 1, Folder 2 was looked at
    bool finished_ = false;
};

}  // namespace

namespace {

// The bytes a row's copy writes: the size of its source side; none for a deletion.
std::int64_t RowBytes(const CompareEntry& row) {
    if (IsDeletion(row.SyncCode()))
        return 0;
    return (CopiesToFolder2(row.SyncCode()) ? row.Bytes1() : row.Bytes2()).value_or(0);
}

}  // namespace

void ShowSyncProgress(SyncContext& ctx, SyncProgressMeter* meter) {
    if (!meter)
        return;
    if (std::optional<SyncProgress> due = meter->due())
        ctx.callback.progress(*due);
}

void RunSyncPass(SyncContext& ctx, const SyncPassMember& pass, SyncProgressMeter* meter) {
    SyncState& state = ctx.state;
    std::int32_t& pending = state.PendingOf(pass.view, pass.mode);
    state.StopSync = false;
    state.ResetCopiedRows();
    try {
        ctx.callback.passStarted(pass.mode, pending);
        const CompareTable& list = ctx.store.*InfoOf(pass.view).list;
        if (meter) {
            std::int64_t bytes = 0;
            list.forEach([&](const CompareEntry& row) {
                if (row.SyncCode() != SyncCode::Nothing &&
                    ActsOn(pass.view, pass.mode, row.SyncCode()))
                    bytes += RowBytes(row);
            });
            meter->start(pending, bytes);
            ShowSyncProgress(ctx, meter);
        }
        ctx.yielder.yield();

        const CaseCollisions collisions = FindCaseCollisions(ctx, list);
        PassCopies copies(ctx, pass, list, collisions);
        PassDeletions deletions(ctx, pass.view, pass.mode, list);
        auto countDown = [&] {
            --pending;
            ctx.callback.rowsLeft(pending);
        };
        auto done = [&](std::int32_t i, const CompareEntry& row, bool copied,
                        bool stopped = false) {
            state.RecordCopy(i, row.SyncCode(), copied, stopped);
            ctx.callback.rowDone(i, copied);
        };
        // Rows whose file work is done but not yet known to be on the disk, by index: a copy
        // put in place until the flush that covers it answers, a deletion moved into room made
        // ahead until the trash's flush does. Only then is the row done; that flush's failure
        // fails it.
        struct Unsettled {
            CompareEntry row;
            bool deletion = false;
        };
        std::map<std::int32_t, Unsettled> unsettled;
        auto tell = [&](const std::vector<SettledCopy>& settled) {
            for (const SettledCopy& copy : settled) {
                auto found = unsettled.find(static_cast<std::int32_t>(copy.slot));
                if (found == unsettled.end())
                    continue;
                const auto& [row, deletion] = found->second;
                if (copy.refused) {
                    KeepFailReason(ctx, row, "could not copy", CopyFailureText(row, *copy.refused));
                    done(found->first, row, false);
                    unsettled.erase(found);
                    continue;
                }
                if (copy.error != 0)
                    KeepFailReason(ctx, row, deletion ? "could not delete" : "could not copy",
                                   std::string(deletion ? "flushing the trash to the disk failed: "
                                                        : "flushing it to the disk failed: ") +
                                       ErrorText(copy.error));
                done(found->first, row, copy.error == 0);
                unsettled.erase(found);
            }
        };
        // Every row left unsettled is flushed and told, however the pass ends.
        auto settleAll = [&] {
            const int trashError = deletions.settle();
            std::vector<SettledCopy> moves;
            for (const auto& [i, left] : unsettled)
                if (left.deletion)
                    moves.push_back({static_cast<std::size_t>(i), trashError, std::nullopt});
            tell(moves);
            tell(copies.finish());
            // A copy its batch never told of is not known to be on the disk.
            for (const auto& [i, left] : unsettled) {
                KeepFailReason(ctx, left.row, "could not copy",
                               "it is not known to be on the disk");
                done(i, left.row, false);
            }
            unsettled.clear();
        };
        try {
            for (std::int32_t i = 0; i < list.count() && !state.StopSync; ++i) {
                ctx.yielder.yield();
                // The direction panel may rewrite the row's code during a yield: work on a copy.
                const CompareEntry row = list[i];
                if (row.SyncCode() == SyncCode::Nothing)
                    continue;
                if (!ActsOn(pass.view, pass.mode, row.SyncCode())) {
                    ctx.yielder.yield();
                    continue;
                }
                auto copyRowFiles = [&] {
                    if (IsDeletion(row.SyncCode())) {
                        deletions.reach(i);
                        const bool deleted = DeleteRow(ctx, i, row);
                        const auto trashed = state.TrashedRows.find(i);
                        if (deleted && trashed != state.TrashedRows.end() &&
                            trashed->second.awaitsSettle)
                            unsettled.insert_or_assign(i, Unsettled{row, true});
                        else
                            done(i, row, deleted);
                        return;
                    }
                    if (RefuseCaseCollision(ctx, collisions, i, row)) {
                        done(i, row, false);
                        return;
                    }
                    const std::size_t reasons = ctx.store.FailReasons.size();
                    state.CopyStopped = false;
                    const std::optional<CopyResult> copied = copies.copy(i, row);
                    if (!copied) {
                        unsettled.insert_or_assign(i, Unsettled{row});
                        tell(copies.settled());
                        return;
                    }
                    const bool ok = *copied == CopyResult::Copied;
                    const bool stopped =
                        !ok && (*copied == CopyResult::Stopped || state.CopyStopped);
                    // A row the filter leaves out is no failure; a refusal told its own reason.
                    const std::string source = PathOn(row, ReadSide(row.SyncCode()));
                    if (stopped)
                        KeepFailReason(ctx, row, "did not copy", kStoppedReason);
                    else if (!ok && ctx.store.FailReasons.size() == reasons &&
                             ctx.options.filter.passes(source))
                        KeepFailReason(ctx, row, "could not copy", CopyFailureText(row, *copied));
                    done(i, row, ok, stopped);
                    tell(copies.settled());
                };
                auto copyRow = [&] {
                    if (meter) {
                        meter->fileStarted(RelativePath(row, ctx.store), RowBytes(row));
                        ShowSyncProgress(ctx, meter);
                    }
                    copyRowFiles();
                    if (meter) {
                        meter->fileDone();
                        ShowSyncProgress(ctx, meter);
                    }
                };
                if (pass.countDownFirst) {
                    countDown();
                    if (pass.yieldBeforeCopy)
                        ctx.yielder.yield();
                    copyRow();
                } else {
                    copyRow();
                    countDown();
                }
                ctx.yielder.yield();
            }
        } catch (...) {
            settleAll();
            throw;
        }
        settleAll();
        // The front end takes the Stop buttons away here: a Stop pressed during the
        // verification would report a finished run as canceled.
        ctx.callback.passEnded(true);
    } catch (const std::exception& e) {
        ctx.callback.passEnded(false);
        ctx.callback.error({SyncErrorPlace::Pass, e.what()});
    }
}

}  // namespace pairwell
