// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncResult.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "compare/ContentCheck.h"
#include "compare/UnseenPaths.h"
#include "sync/SyncCopy.h"
#include "sync/SyncDeletion.h"
#include "sync/SyncOutcome.h"
#include "sync/SyncRules.h"
#include "sync/SyncSides.h"

namespace pairwell {

std::string ResultTabCaption(View list, std::int32_t n) {
    const std::string count = std::to_string(n);
    switch (list) {
        case View::Sync_LR:
            return "Sync --> ( " + count + " ) ";
        case View::Sync_RL:
            return "( " + count + " ) <-- Sync";
        case View::Fail:
            return "Sync Fail ( " + count + " ) ";
        case View::SyncAll:
            return "Sync Total ( " + count + " ) ";
        default:
            return {};
    }
}

std::string ResultTabStartCaption(View list) {
    // The Folder 2 to 1 tab starts with a blank its counts never have.
    return list == View::Sync_RL ? " ( 0 ) <-- Sync" : ResultTabCaption(list, 0);
}

namespace {

// A file as read during the verification: empty texts when it could not be read.
struct FileNow {
    std::optional<FileStatus> status;
    std::int64_t sizeOrZero() const { return status ? status->size : 0; }
    FileTime exactTime() const { return status ? status->modified : FileTime::zero(); }
    // Its time and size into one side of e (1 or 2); left empty when it could not be read.
    void into(CompareEntry& e, int side) const {
        if (!status)
            return;
        if (side == 1)
            e.setRead1(status->modified, status->size);
        else
            e.setRead2(status->modified, status->size);
    }
};

CompareEntry TwoSided(const CompareEntry& row, const FileNow& now1, const FileNow& now2,
                      SyncCode code) {
    CompareEntry e;
    e.setPathsOf(row);
    now1.into(e, 1);
    now2.into(e, 2);
    e.setSyncCode(code);
    return e;
}

// The failure seen from the source side only; the target's fields stay empty.
CompareEntry OneSided(const CompareEntry& row, const FileNow& source, bool fromFolder1) {
    CompareEntry e;
    e.setPathsOf(row, fromFolder1 ? 0 : 1);
    source.into(e, fromFolder1 ? 1 : 2);
    e.setSyncCode(fromFolder1 ? SyncCode::FailedToFolder2 : SyncCode::FailedToFolder1);
    return e;
}

// The hash of the file at below: taken by its side where it is when far, else read here;
// fromDisk, past what its system keeps in memory. Nothing where it could not be read (errno
// tells why) or it moved while it was read (changed).
std::optional<ContentHash> HashOf(Side& side, bool far, std::string_view below, bool fromDisk,
                                  bool& changed) {
    changed = false;
    if (far) {
        std::optional<ContentHash> found;
        const std::atomic<bool> never{false};
        side.hashFiles({std::string(below)}, fromDisk, never,
                       [&](std::size_t, const FileHash& hash) {
                           if (hash.state == FileHash::State::Hashed)
                               found = hash.hash;
                           else if (hash.state == FileHash::State::Changed)
                               changed = true;
                           else
                               errno = hash.error != 0 ? hash.error : EIO;
                       });
        return found;
    }
    std::unique_ptr<FileReader> reader = side.openForReading(below);
    if (!reader)
        return std::nullopt;
    if (fromDisk)
        reader->dropCached();
    reader->readWhole();
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<char> block(kBlock);
    ContentHasher hasher;
    for (;;) {
        const std::int64_t got = ReadFull(*reader, block.data(), kBlock);
        if (got < 0)
            return std::nullopt;
        hasher.add(block.data(), static_cast<std::size_t>(got));
        if (got < static_cast<std::int64_t>(kBlock))
            break;
    }
    if (!reader->unchanged()) {
        changed = true;
        return std::nullopt;
    }
    return hasher.digest();
}

// Whether the copy at to, read back from its disk, holds the bytes of from; why not where not.
// A far side hashes its file itself, so that neither file crosses the link to be compared.
std::optional<std::string> ContentAfterCopy(SyncSides& sides, SyncSide fromSide,
                                            std::string_view from, SyncSide toSide,
                                            std::string_view to) {
    auto sourceUnread = [] {
        return "the source could not be read again: " + ErrorText(errno != 0 ? errno : EIO);
    };
    auto copyUnread = [] {
        return "the copy could not be read back: " + ErrorText(errno != 0 ? errno : EIO);
    };
    errno = 0;
    const bool farFrom = sides.hashedWhereFilesAre(fromSide);
    const bool farTo = sides.hashedWhereFilesAre(toSide);
    if (farFrom || farTo) {
        bool changed = false;
        const std::optional<ContentHash> source =
            HashOf(sides.of(fromSide), farFrom, from, false, changed);
        if (!source)
            return changed ? std::string("the source changed while it was read again")
                           : sourceUnread();
        errno = 0;
        const std::optional<ContentHash> copy = HashOf(sides.of(toSide), farTo, to, true, changed);
        if (!copy)
            return changed ? std::string("the copy changed while it was read back") : copyUnread();
        if (*source != *copy)
            return std::string("content differs after copy");
        return std::nullopt;
    }
    std::unique_ptr<FileReader> source = sides.of(fromSide).openForReading(from);
    if (!source)
        return sourceUnread();
    std::unique_ptr<FileReader> target = sides.of(toSide).openForReading(to);
    if (!target)
        return copyUnread();
    target->dropCached();
    source->readWhole();
    target->readWhole();
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<char> one(kBlock);
    std::vector<char> two(kBlock);
    for (;;) {
        const std::int64_t got1 = ReadFull(*source, one.data(), kBlock);
        if (got1 < 0)
            return sourceUnread();
        const std::int64_t got2 = ReadFull(*target, two.data(), kBlock);
        if (got2 < 0)
            return copyUnread();
        if (got1 != got2 ||
            std::memcmp(one.data(), two.data(), static_cast<std::size_t>(got1)) != 0)
            return std::string("content differs after copy");
        if (got1 < static_cast<std::int64_t>(kBlock))
            return std::nullopt;
    }
}

// True when the row is synchronised; then record, when asked for, holds both copies as they are.
bool VerifyOneWay(SyncContext& ctx, const CompareEntry& row, bool fromFolder1, bool copied,
                  RememberedFile* record) {
    CompareStore& store = ctx.store;
    const std::string sourcePath = fromFolder1 ? row.File1() : row.File2();
    const std::string targetPath = fromFolder1 ? row.File2() : row.File1();
    const FileTime recordedTime = fromFolder1 ? row.Time1() : row.Time2();

    SyncSides& sides = SidesFor(ctx);
    FileNow source{sides.status(fromFolder1 ? SyncSide::Folder1 : SyncSide::Folder2, sourcePath)};
    FileNow target{sides.status(fromFolder1 ? SyncSide::Folder2 : SyncSide::Folder1, targetPath)};
    const bool present = target.status.has_value();
    // Sizes as 64-bit numbers, so files of 2 GiB and more verify too.
    bool synced = copied && present && target.sizeOrZero() == source.sizeOrZero() &&
                  CompareFileTimes(target.exactTime(), recordedTime, ctx.store.ComparedTimeRule) ==
                      TimeOrder::Equal;
    if (synced && ctx.verifyContent) {
        const SyncSide fromSide = fromFolder1 ? SyncSide::Folder1 : SyncSide::Folder2;
        const SyncSide toSide = fromFolder1 ? SyncSide::Folder2 : SyncSide::Folder1;
        if (auto differs = ContentAfterCopy(
                sides, fromSide, RelativePath(sourcePath, sides.of(fromSide).root()), toSide,
                RelativePath(targetPath, sides.of(toSide).root()))) {
            synced = false;
            KeepFailReason(ctx, row, "could not copy", *differs);
        }
    }
    const FileNow& now1 = fromFolder1 ? source : target;
    const FileNow& now2 = fromFolder1 ? target : source;

    auto file = [&](View list, CompareEntry entry) {
        CompareTable& table = store.*InfoOf(list).list;
        table.append(std::move(entry));
        ctx.callback.verificationRow(list, table.count());
    };
    if (synced)
        file(fromFolder1 ? View::Sync_LR : View::Sync_RL,
             TwoSided(row, now1, now2, row.SyncCode()));
    else
        file(View::Fail, OneSided(row, source, fromFolder1));
    ctx.yielder.yield();
    const SyncCode failed = fromFolder1 ? SyncCode::FailedToFolder2 : SyncCode::FailedToFolder1;
    if (synced)
        file(View::SyncAll, TwoSided(row, now1, now2, row.SyncCode()));
    else if (present)
        file(View::SyncAll, TwoSided(row, now1, now2, failed));
    else
        file(View::SyncAll, OneSided(row, source, fromFolder1));
    if (synced && record != nullptr)
        *record = {source.sizeOrZero(), now1.exactTime(), now2.exactTime()};
    return synced;
}

// A deletion is synchronised when its file is gone and in the trash; a failed one still has
// its file, shown on its side. Deletions done are filed in the total alone.
bool VerifyDeletion(SyncContext& ctx, std::int32_t index, const CompareEntry& row, bool done) {
    CompareStore& store = ctx.store;
    const bool inFolder1 = WrittenSide(row.SyncCode()) == SyncSide::Folder1;
    const bool synced = DeletionVerified(ctx, index, row, done);
    auto file = [&](View list, CompareEntry entry) {
        CompareTable& table = store.*InfoOf(list).list;
        table.append(std::move(entry));
        ctx.callback.verificationRow(list, table.count());
    };
    if (synced) {
        // Only in the total: the tabs of each direction count the copies made that way.
        CompareEntry e;
        e.setPathsOf(row);
        e.setSyncCode(row.SyncCode());
        file(View::SyncAll, e);
    } else {
        FileNow left{SidesFor(ctx).status(inFolder1 ? SyncSide::Folder1 : SyncSide::Folder2,
                                          inFolder1 ? row.File1() : row.File2())};
        CompareEntry e;
        e.setPathsOf(row, inFolder1 ? 0 : 1);
        left.into(e, inFolder1 ? 1 : 2);
        e.setSyncCode(CodeOf(SyncOperation::Failed, WrittenSide(row.SyncCode())));
        file(View::Fail, e);
        ctx.yielder.yield();
        file(View::SyncAll, e);
    }
    return synced;
}

// The row as the comparison found it, identical on both sides; nothing when a side is missing.
std::optional<RememberedFile> RecordOfSameRow(const CompareEntry& row) {
    const std::optional<std::int64_t> size = row.Bytes1();
    if (!size || !row.Bytes2() || row.Time1().isZero() || row.Time2().isZero())
        return std::nullopt;
    return RememberedFile{*size, row.Time1(), row.Time2()};
}

// Builds what the memory keeps after a sync: rows of the synced list as verified, the same
// files as compared, and the old record of every row the sync left unsettled.
class Remembering {
  public:
    Remembering(SyncContext& ctx) : ctx_(ctx), memory_(ctx.remembering) {}
    explicit operator bool() const { return memory_ != nullptr; }

    void settled(const CompareEntry& row, const std::optional<RememberedFile>& record) {
        forEachPath(row, [&](const std::string& path) {
            if (record)
                memory_->after.append(path, *record);
            else
                deleted_.insert(path);
        });
    }
    void keepOld(const CompareEntry& row) {
        if (memory_->before == nullptr)
            return;
        forEachPath(row, [&](const std::string& path) {
            if (const RememberedFile* old = memory_->before->find(path))
                memory_->after.append(path, *old);
        });
    }
    void same(const CompareEntry& row) { settled(row, RecordOfSameRow(row)); }
    // A list the command did not work on: its same files as compared, the rest as they were
    // remembered.
    void unsynced(View list) {
        (ctx_.store.*InfoOf(list).list).forEach([&](const CompareEntry& row) {
            if (list == View::Same)
                same(row);
            else
                keepOld(row);
        });
    }
    void finish() {
        memory_->after.finishAppending();
        keepUnseen();
    }

  private:
    // The row's path below the roots; a pair spelt otherwise on the two sides (case, Unicode
    // form) is remembered under both spellings, so that the walk of either side finds it.
    template <typename Visit>
    void forEachPath(const CompareEntry& row, const Visit& visit) const {
        const std::string path = RelativePath(row, ctx_.store);
        visit(path);
        if (row.HasGivenPath() && row.HasPath(0) && row.HasPath(1))
            if (const std::string other = row.RelativeTo(1, ctx_.store.Folder2); other != path)
                visit(other);
    }

    // A path the comparison could not see on a side has no row to settle it: its record stays
    // as it was, so that the next comparison that sees it judges it by the same record.
    void keepUnseen() {
        const RememberedFiles* before = memory_->before;
        if (before == nullptr || before->empty())
            return;
        const UnseenPaths unseen(ctx_.store);
        const auto& leftOut = ctx_.store.LeftOutByFilter;
        if (!unseen.any() && !leftOut)
            return;
        RememberedFiles& after = memory_->after;
        for (std::size_t i = 0; i < before->size(); ++i) {
            const std::string_view path = before->path(i);
            if ((unseen.contains(path) || (leftOut && leftOut(path))) &&
                after.indexOf(path) == RememberedFiles::kNone && !deleted_.contains(path))
                after.add(path, before->file(i));
        }
    }

    SyncContext& ctx_;
    SyncRemembering* memory_;
    std::set<std::string, std::less<>> deleted_;  // rows this sync deleted: their records go
};

// Which rows of a view's list a mode verifies: a double sync every row, whatever its code.
bool Verifies(SyncMode mode, View view, SyncCode code) {
    return mode == SyncMode::All || ActsOn(view, mode, code);
}

}  // namespace

namespace {

// VerifySyncedRow for the row at index of the synced list.
RowVerification VerifyRowAt(SyncContext& ctx, std::int32_t index, const CompareEntry& row,
                            bool copied, RememberedFile* record) {
    ctx.yielder.yield();
    if (!ctx.options.filter.FilterExts().empty()) {
        const std::string named = row.HasSize2() ? row.File2() : row.File1();
        if (!ctx.options.filter.passes(named))
            return RowVerification::LeftOut;
    }
    std::optional<bool> synced;
    if (IsCopy(row.SyncCode()))
        synced = VerifyOneWay(ctx, row, CopiesToFolder2(row.SyncCode()), copied, record);
    else if (IsDeletion(row.SyncCode()))
        synced = VerifyDeletion(ctx, index, row, copied);
    ctx.yielder.yield();
    if (!synced)
        return RowVerification::NotActed;
    return *synced ? RowVerification::Synced : RowVerification::Failed;
}

// Whether the pass reached row index: only a row it reached has a copy recorded.
bool Tried(const SyncState& state, std::int32_t index) {
    return static_cast<std::size_t>(index) < state.CopiedRows.size() &&
           state.CopiedRows[static_cast<std::size_t>(index)].code != SyncCode::Nothing;
}

// The lists holding every compared row, each once (NewChg holds the rows of two of them).
constexpr View kComparedLists[] = {View::Same, View::New, View::Chg};

// Gives a reason to each row the verification fails that none was kept for: its copy (or
// deletion) answered success but the files do not show it, or the pass never reached it.
class FailureExplainer {
  public:
    explicit FailureExplainer(SyncContext& ctx) : ctx_(ctx) {
        for (const FailReason& kept : ctx.store.FailReasons)
            reasoned_.insert(kept.path);
    }
    void filed(const CompareEntry& row, bool done) {
        const bool deletion = IsDeletion(row.SyncCode());
        std::string path = deletion ? DeletedPath(row) : PathOn(row, ReadSide(row.SyncCode()));
        // The verification itself may just have said why (a copy read back otherwise).
        const auto& kept = ctx_.store.FailReasons;
        if (!kept.empty() && kept.back().path == path)
            reasoned_.insert(path);
        if (!reasoned_.insert(std::move(path)).second)
            return;
        const char* action = deletion ? "did not delete" : "did not copy";
        if (done)
            KeepFailReason(ctx_, row, deletion ? "could not delete" : "could not copy",
                           deletion ? "afterwards it is still in its place, or not in the trash"
                                    : "afterwards the copy does not match the source as compared "
                                      "(its size or time differs)");
        else if (ctx_.state.StopSync)
            KeepFailReason(ctx_, row, action, "the sync was stopped before it");
        else
            KeepFailReason(ctx_, row, action, "the sync ended before it");
    }

  private:
    SyncContext& ctx_;
    std::set<std::string> reasoned_;
};

}  // namespace

SameRecordsAhead::SameRecordsAhead(SyncContext& ctx) {
    try {
        thread_ = std::jthread([this, &ctx] {
            try {
                Remembering(ctx).unsynced(View::Same);
                filed_ = true;
            } catch (...) {
                // Filed again by the verification, from nothing.
                ctx.remembering->after = RememberedFiles();
            }
        });
    } catch (const std::system_error&) {
    }
}

bool SameRecordsAhead::filed() {
    if (thread_.joinable())
        thread_.join();
    return filed_;
}

SameRecordsAhead PrepareRecordsAfter(SyncContext& ctx, View syncedView) {
    if (!ctx.remembering)
        return {};
    // At most a record per compared row; their paths about as long as the last sync's.
    std::size_t rows = 0;
    for (const View list : kComparedLists)
        rows += static_cast<std::size_t>((ctx.store.*InfoOf(list).list).count());
    const RememberedFiles* before = ctx.remembering->before;
    const std::size_t perPath =
        before && !before->empty() ? before->pathBytes() / before->size() : std::size_t{64};
    RememberedFiles& after = ctx.remembering->after;
    after.reserve(rows, rows * perPath + rows * perPath / 8);
    if (syncedView == View::Same)
        return {};
    return SameRecordsAhead(ctx);
}

void RememberWithoutSync(SyncContext& ctx) {
    Remembering remembering(ctx);
    if (!remembering)
        return;
    for (const View list : kComparedLists)
        remembering.unsynced(list);
    remembering.finish();
}

void VerifySyncedRow(SyncContext& ctx, const CompareEntry& row, bool copied) {
    VerifyRowAt(ctx, -1, row, copied, nullptr);
}

namespace {

// Rows whose copies' statuses are asked together before they are verified.
constexpr std::int32_t kStatusesAhead = 16384;

// The statuses the verification of the copies of list's rows from first on will ask, asked at
// once: a far side answers them in one request instead of one each.
void LearnStatusesAhead(SyncContext& ctx, const CompareTable& list, std::int32_t first,
                        SyncMode mode, View view) {
    std::vector<std::pair<SyncSide, std::string>> paths;
    const std::int32_t end = std::min(list.count(), first + kStatusesAhead);
    for (std::int32_t i = first; i < end; ++i) {
        const CompareEntry& row = list[i];
        if (!Verifies(mode, view, row.SyncCode()) || !IsCopy(row.SyncCode()))
            continue;
        const bool toFolder2 = CopiesToFolder2(row.SyncCode());
        paths.emplace_back(toFolder2 ? SyncSide::Folder1 : SyncSide::Folder2,
                           toFolder2 ? row.File1() : row.File2());
        paths.emplace_back(toFolder2 ? SyncSide::Folder2 : SyncSide::Folder1,
                           toFolder2 ? row.File2() : row.File1());
    }
    SidesFor(ctx).learnStatuses(paths);
}

}  // namespace

void ShowSyncResult(SyncContext& ctx, View syncedView, SameRecordsAhead* ahead,
                    std::vector<SyncedRow>* outcomes) {
    CompareStore& store = ctx.store;
    try {
        const bool sameFiled = ahead != nullptr && ahead->filed();
        store.ClearSyncLists();
        ctx.callback.verificationStarted();

        const CompareTable& list = store.*InfoOf(syncedView).list;
        const SyncMode mode = ctx.state.SyncMode;
        Remembering remembering(ctx);
        FailureExplainer explainer(ctx);
        auto verify = [&](std::int32_t i, const CompareEntry& row, RememberedFile* record) {
            const bool done = ctx.state.WasCopied(i, row.SyncCode());
            const RowVerification verification = VerifyRowAt(ctx, i, row, done, record);
            if (verification == RowVerification::Failed)
                explainer.filed(row, done);
            return verification;
        };
        if (outcomes)
            outcomes->clear();
        for (std::int32_t i = 0; i < list.count(); ++i) {
            if (i % kStatusesAhead == 0)
                LearnStatusesAhead(ctx, list, i, mode, syncedView);
            // The direction panel may rewrite a listed row during a yield: the row chosen by its
            // code is the row verified.
            const CompareEntry row = list[i];
            RememberedFile now;
            const RowVerification verification = Verifies(mode, syncedView, row.SyncCode())
                                                     ? verify(i, row, remembering ? &now : nullptr)
                                                     : RowVerification::NotActed;
            if (outcomes)
                if (std::optional<SyncedRow> judged =
                        JudgeSyncedRow(row, syncedView, verification, Tried(ctx.state, i),
                                       ctx.state.StopSync, store.ComparedTimeRule))
                    outcomes->push_back(std::move(*judged));
            if (!remembering)
                continue;
            const bool synced = verification == RowVerification::Synced;
            if (synced)
                remembering.settled(row, IsDeletion(row.SyncCode())
                                             ? std::nullopt
                                             : std::optional<RememberedFile>(now));
            else if (syncedView == View::Same)
                remembering.same(row);
            else
                remembering.keepOld(row);
        }
        if (remembering) {
            for (const View other : kComparedLists) {
                // NewChg holds the rows of New and Chg; the same files may be filed already.
                const bool synced =
                    other == syncedView || (syncedView == View::NewChg && other != View::Same);
                if (!synced && !(other == View::Same && sameFiled))
                    remembering.unsynced(other);
            }
            remembering.finish();
        }
        ctx.state.ResetCopiedRows();

        ctx.callback.verificationEnded(store.SyncAllCount());
        store.ClearComparisonLists();
        ctx.state.ResetPending();
    } catch (const std::exception& e) {
        ctx.callback.error({SyncErrorPlace::Command, e.what()});
    }
}

}  // namespace pairwell
