#include "sync/SyncResult.h"

#include <exception>
#include <optional>

#include "platform/Dialogs.h"
#include "sync/SyncPass.h"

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

void VerifyOneWay(SyncContext& ctx, const CompareEntry& row, bool fromFolder1, bool copied) {
    CompareStore& store = ctx.store;
    const std::string sourcePath = fromFolder1 ? row.File1() : row.File2();
    const std::string targetPath = fromFolder1 ? row.File2() : row.File1();
    const FileTime recordedTime = fromFolder1 ? row.Time1() : row.Time2();

    FileNow source{ctx.fs.status(sourcePath)};
    FileNow target{ctx.fs.status(targetPath)};
    const bool present = target.status.has_value();
    // Sizes as 64-bit numbers, so files of 2 GiB and more verify too.
    const bool synced = copied && present && target.sizeOrZero() == source.sizeOrZero() &&
                        CompareFileTimes(target.exactTime(), recordedTime,
                                         ctx.store.ComparedTimeRule) == TimeOrder::Equal;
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
}

// Which rows of a view's list a mode verifies: a double sync every row, whatever its code.
bool Verifies(SyncMode mode, View view, SyncCode code) {
    return mode == SyncMode::All || ActsOn(view, mode, code);
}

}  // namespace

void VerifySyncedRow(SyncContext& ctx, const CompareEntry& row, bool copied) {
    ctx.yielder.yield();
    if (!ctx.options.filter.FilterExts().empty()) {
        const std::string named = !row.Size2().empty() ? row.File2() : row.File1();
        if (!ctx.options.filter.passes(named))
            return;
    }
    switch (row.SyncCode()) {
        case SyncCode::CopyToFolder2:
        case SyncCode::ReplaceFolder2:
            VerifyOneWay(ctx, row, true, copied);
            break;
        case SyncCode::CopyToFolder1:
        case SyncCode::ReplaceFolder1:
            VerifyOneWay(ctx, row, false, copied);
            break;
        default:
            break;
    }
    ctx.yielder.yield();
}

void ShowSyncResult(SyncContext& ctx, View syncedView) {
    CompareStore& store = ctx.store;
    try {
        store.ClearSyncLists();
        ctx.callback.verificationStarted();

        const CompareTable& list = store.*InfoOf(syncedView).list;
        const SyncMode mode = ctx.state.SyncMode;
        for (std::int32_t i = 0; i < list.count(); ++i) {
            // The direction panel may rewrite a listed row during a yield: the row chosen by its
            // code is the row verified.
            const CompareEntry row = list[i];
            if (Verifies(mode, syncedView, row.SyncCode()))
                VerifySyncedRow(ctx, row, ctx.state.WasCopied(i, row.SyncCode()));
        }
        ctx.state.ResetCopiedRows();

        ctx.callback.verificationEnded(store.SyncAllCount());
        store.ClearComparisonLists();
        ctx.state.ResetPending();
    } catch (const std::exception& e) {
        ctx.callback.error({std::string(e.what()) + " ()", MessageStyle::Critical});
    }
}

}  // namespace pairwell
