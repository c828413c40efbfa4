#include "sync/SyncPass.h"

#include <exception>
#include <string>

#include "platform/Dialogs.h"
#include "sync/CaseCollisions.h"
#include "sync/SyncCopy.h"

namespace pairwell {

int FindSyncView(std::string_view view) {
    for (std::size_t i = 0; i < kSyncViews.size(); ++i)
        if (view == kSyncViews[i].view)
            return static_cast<int>(i);
    return -1;
}

const SyncPassMember& SyncPassFor(int view, SyncDirection direction) {
    return kSyncPasses[static_cast<std::size_t>(view) * 3 + static_cast<std::size_t>(direction)];
}

bool ActsOn(const SyncView& view, SyncDirection direction, SyncCode code) {
    switch (direction) {
        case SyncDirection::LeftToRight:
            return view.toFolder2.has(code);
        case SyncDirection::RightToLeft:
            return view.toFolder1.has(code);
        case SyncDirection::Both:
            break;
    }
    return view.toFolder2.has(code) || view.toFolder1.has(code);
}

void CountPending(SyncContext& ctx, const SyncView& view) {
    SyncState& s = ctx.state;
    s.*view.pendingLR = s.*view.pendingRL = s.*view.pendingAll = 0;
    try {
        (ctx.store.*view.list).forEach([&](const CompareEntry& row) {
            if (view.toFolder2.has(row.SyncCode)) {
                ++(s.*view.pendingLR);
                ++(s.*view.pendingAll);
            } else if (view.toFolder1.has(row.SyncCode)) {
                ++(s.*view.pendingRL);
                ++(s.*view.pendingAll);
            }
        });
        ctx.yielder.yield();
    } catch (const std::exception& e) {
        s.*view.pendingLR = s.*view.pendingRL = 0;
        ctx.ui.message(e.what(), MessageStyle::Critical);
    }
}

bool SyncRow(SyncContext& ctx, const CompareEntry& row) {
    const std::string& folder1 = ctx.store.Folder1;
    const std::string& folder2 = ctx.store.Folder2;
    // A replacement may only overwrite the target the comparison saw.
    auto unchangedSince = [](const FileTime& seen) {
        return CopyExpectation{.targetMustBeAbsent = false, .targetModified = seen};
    };
    switch (row.SyncCode) {
        case SyncCode::CopyToFolder2:
            return CopyNewFile(ctx, row.File1, folder1, folder2);
        case SyncCode::CopyToFolder1:
            return CopyNewFile(ctx, row.File2, folder2, folder1);
        case SyncCode::ReplaceFolder2:
            return ShellCopyFile(ctx, row.File1, row.File2, folder2, unchangedSince(row.Time2));
        case SyncCode::ReplaceFolder1:
            return ShellCopyFile(ctx, row.File2, row.File1, folder1, unchangedSince(row.Time1));
        default:
            break;
    }
    return false;
}

void RunSyncPass(SyncContext& ctx, const SyncPassMember& pass) {
    SyncState& state = ctx.state;
    const SyncView& view = kSyncViews[static_cast<std::size_t>(pass.view)];
    state.StopSync = false;
    state.ResetCopiedRows();
    try {
        ctx.ui.showSyncButtons(false);
        ctx.ui.showStopButton(pass.direction);
        ctx.ui.setProgressCaption("Sync ...");
        ctx.ui.showProgress(true);
        ctx.yielder.yield();

        const CompareTable& list = ctx.store.*view.list;
        const CaseCollisions collisions = FindCaseCollisions(ctx, list);
        auto countDown = [&] {
            --(state.*pass.counter);
            ctx.ui.setProgressCaption(std::to_string(state.*pass.counter));
        };
        for (std::int32_t i = 0; i < list.count() && !state.StopSync; ++i) {
            ctx.yielder.yield();
            // The direction panel may rewrite the row's code during a yield: work on a copy.
            const CompareEntry row = list[i];
            if (row.SyncCode == SyncCode::Nothing)
                continue;
            if (!ActsOn(view, pass.direction, row.SyncCode)) {
                ctx.yielder.yield();
                continue;
            }
            auto copyRow = [&] {
                state.RecordCopy(
                    i, row.SyncCode,
                    !RefuseCaseCollision(ctx, collisions, i, row) && SyncRow(ctx, row));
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
        ctx.ui.setProgressCaption("OK");
        ctx.ui.showProgress(false);
        // A Stop pressed during the verification would report a finished run as canceled.
        ctx.ui.hideStopButtons();
    } catch (const std::exception& e) {
        ctx.ui.showProgress(false);
        ctx.ui.hideStopButtons();
        ctx.ui.message(std::string(e.what()) + " (13)", MessageStyle::Exclamation);
    }
}

}  // namespace pairwell
