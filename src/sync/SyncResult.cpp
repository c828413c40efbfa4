#include "sync/SyncResult.h"

#include <exception>
#include <optional>

#include "platform/Dialogs.h"
#include "sync/SyncPass.h"

namespace pairwell {

std::string SyncLRCaption(std::int32_t n) {
    return "Sync --> ( " + std::to_string(n) + " ) ";
}
std::string SyncRLCaption(std::int32_t n) {
    return "( " + std::to_string(n) + " ) <-- Sync";
}
std::string SyncFailCaption(std::int32_t n) {
    return "Sync Fail ( " + std::to_string(n) + " ) ";
}
std::string SyncTotalCaption(std::int32_t n) {
    return "Sync Total ( " + std::to_string(n) + " ) ";
}

namespace {

// A file as read during the verification: empty texts when it could not be read.
struct FileNow {
    std::optional<FileStatus> status;
    ShortText time() const {
        return status ? ShortText(FormatTime(status->modified)) : ShortText();
    }
    ShortText size() const {
        return status ? ShortText(std::to_string(status->size)) : ShortText();
    }
    std::int64_t sizeOrZero() const { return status ? status->size : 0; }
    FileTime exactTime() const { return status ? status->modified : FileTime::zero(); }
};

CompareEntry TwoSided(const CompareEntry& row, const FileNow& now1, const FileNow& now2,
                      SyncCode code) {
    CompareEntry e;
    e.File1 = row.File1;
    e.File2 = row.File2;
    e.MD1 = now1.time();
    e.MD2 = now2.time();
    e.Size1 = now1.size();
    e.Size2 = now2.size();
    e.SyncCode = code;
    e.Time1 = now1.exactTime();
    e.Time2 = now2.exactTime();
    return e;
}

// The failure seen from the source side only; the target's fields stay empty.
CompareEntry OneSided(const CompareEntry& row, const FileNow& source, bool fromFolder1) {
    CompareEntry e;
    if (fromFolder1) {
        e.File1 = row.File1;
        e.MD1 = source.time();
        e.Size1 = source.size();
        e.Time1 = source.exactTime();
        e.SyncCode = SyncCode::FailedToFolder2;
    } else {
        e.File2 = row.File2;
        e.MD2 = source.time();
        e.Size2 = source.size();
        e.Time2 = source.exactTime();
        e.SyncCode = SyncCode::FailedToFolder1;
    }
    return e;
}

void VerifyOneWay(SyncContext& ctx, const CompareEntry& row, bool fromFolder1, bool copied) {
    CompareStore& store = ctx.store;
    const std::string& sourcePath = fromFolder1 ? row.File1 : row.File2;
    const std::string& targetPath = fromFolder1 ? row.File2 : row.File1;
    const FileTime& recordedTime = fromFolder1 ? row.Time1 : row.Time2;

    FileNow source{ctx.fs.status(sourcePath)};
    FileNow target{ctx.fs.status(targetPath)};
    const bool present = target.status.has_value();
    // Sizes as 64-bit numbers, so files of 2 GiB and more verify too.
    const bool synced = copied && present && target.sizeOrZero() == source.sizeOrZero() &&
                        CompareFileTimes(target.exactTime(), recordedTime,
                                         ctx.store.ComparedTimeRule) == TimeOrder::Equal;
    const FileNow& now1 = fromFolder1 ? source : target;
    const FileNow& now2 = fromFolder1 ? target : source;

    if (synced) {
        if (fromFolder1) {
            store.SyncLRList.append(TwoSided(row, now1, now2, row.SyncCode));
            ctx.ui.setTabCaption(SyncTab::NewFile, SyncLRCaption(store.SyncLRCount()));
        } else {
            store.SyncRLList.append(TwoSided(row, now1, now2, row.SyncCode));
            ctx.ui.setTabCaption(SyncTab::ChgFile, SyncRLCaption(store.SyncRLCount()));
        }
    } else {
        store.FailList.append(OneSided(row, source, fromFolder1));
        ctx.ui.setTabCaption(SyncTab::NewChgFile, SyncFailCaption(store.FailCount()));
    }
    ctx.yielder.yield();
    const SyncCode failed = fromFolder1 ? SyncCode::FailedToFolder2 : SyncCode::FailedToFolder1;
    if (synced)
        store.SyncAllList.append(TwoSided(row, now1, now2, row.SyncCode));
    else if (present)
        store.SyncAllList.append(TwoSided(row, now1, now2, failed));
    else
        store.SyncAllList.append(OneSided(row, source, fromFolder1));
    ctx.ui.setTabCaption(SyncTab::AllFile, SyncTotalCaption(store.SyncAllCount()));
}

// Which rows of a view's list a mode verifies.
bool Verifies(const std::string& mode, const SyncView& view, SyncCode code) {
    if (mode == "All")
        return true;
    if (mode == "Left_to_Right")
        return view.toFolder2.has(code);
    if (mode == "Right_to_Left")
        return view.toFolder1.has(code);
    return false;
}

}  // namespace

void VerifySyncedRow(SyncContext& ctx, const CompareEntry& row, bool copied) {
    ctx.yielder.yield();
    if (!ctx.options.filter.FilterExts().empty()) {
        const std::string& named = !row.Size2.empty() ? row.File2 : row.File1;
        if (!ctx.options.filter.passes(named))
            return;
    }
    switch (row.SyncCode) {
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

void ShowSyncResult(SyncContext& ctx, const std::string& syncedView) {
    CompareStore& store = ctx.store;
    try {
        store.ClearSyncLists();
        ctx.view.FirstRow = 0;
        ctx.ui.setTabCaption(SyncTab::NewFile, "Sync --> ( 0 ) ");
        ctx.ui.setTabCaption(SyncTab::ChgFile, " ( 0 ) <-- Sync");
        ctx.ui.setTabCaption(SyncTab::NewChgFile, "Sync Fail ( 0 ) ");
        ctx.ui.setTabCaption(SyncTab::AllFile, "Sync Total ( 0 ) ");

        int index = FindSyncView(syncedView);
        if (index >= 0) {
            const SyncView& view = kSyncViews[static_cast<std::size_t>(index)];
            const CompareTable& list = store.*view.list;
            const std::string mode = ctx.state.SyncMode;
            for (std::int32_t i = 0; i < list.count(); ++i) {
                // The direction panel may rewrite a listed row during a yield: the row chosen
                // by its code is the row verified.
                const CompareEntry row = list[i];
                if (Verifies(mode, view, row.SyncCode))
                    VerifySyncedRow(ctx, row, ctx.state.WasCopied(i, row.SyncCode));
            }
        }
        ctx.state.ResetCopiedRows();

        ctx.ui.showProgress(false);
        ctx.ui.resetScroll(store.SyncAllCount());
        ctx.ui.clearGrid();
        store.ClearComparisonLists();
        ctx.view.FirstRow = 0;
        ctx.state.ResetPending();
    } catch (const std::exception& e) {
        ctx.ui.message(std::string(e.what()) + " ()", MessageStyle::Critical);
    }
}

}  // namespace pairwell
