#include "sync/SyncPass.h"

#include <exception>
#include <string>

#include "platform/Dialogs.h"
#include "sync/CaseCollisions.h"
#include "sync/SyncCopy.h"

namespace pairwell {

// Each pass sits at its view's row of three, in the order of the modes.
static_assert([] {
    for (std::size_t i = 0; i < kSyncPasses.size(); ++i)
        if (static_cast<std::size_t>(kSyncPasses[i].view) * kSyncModeCount +
                static_cast<std::size_t>(kSyncPasses[i].mode) !=
            i)
            return false;
    return true;
}());

const SyncPassMember& SyncPassFor(View view, SyncMode mode) {
    return kSyncPasses[static_cast<std::size_t>(view) * kSyncModeCount +
                       static_cast<std::size_t>(mode)];
}

bool ActsOn(View view, SyncMode mode, SyncCode code) {
    const ViewInfo& info = InfoOf(view);
    switch (mode) {
        case SyncMode::Left_to_Right:
            return info.toFolder2.has(code);
        case SyncMode::Right_to_Left:
            return info.toFolder1.has(code);
        case SyncMode::All:
            break;
    }
    return info.toFolder2.has(code) || info.toFolder1.has(code);
}

void CountPending(SyncContext& ctx, View view) {
    SyncState& s = ctx.state;
    const ViewInfo& info = InfoOf(view);
    std::int32_t& toFolder2 = s.PendingOf(view, SyncMode::Left_to_Right);
    std::int32_t& toFolder1 = s.PendingOf(view, SyncMode::Right_to_Left);
    std::int32_t& both = s.PendingOf(view, SyncMode::All);
    toFolder2 = toFolder1 = both = 0;
    try {
        (ctx.store.*info.list).forEach([&](const CompareEntry& row) {
            if (info.toFolder2.has(row.SyncCode)) {
                ++toFolder2;
                ++both;
            } else if (info.toFolder1.has(row.SyncCode)) {
                ++toFolder1;
                ++both;
            }
        });
        ctx.yielder.yield();
    } catch (const std::exception& e) {
        toFolder2 = toFolder1 = 0;
        ctx.callback.error({e.what(), MessageStyle::Critical});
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
    std::int32_t& pending = state.PendingOf(pass.view, pass.mode);
    state.StopSync = false;
    state.ResetCopiedRows();
    try {
        ctx.callback.passStarted(pass.mode, pending);
        ctx.yielder.yield();

        const CompareTable& list = ctx.store.*InfoOf(pass.view).list;
        const CaseCollisions collisions = FindCaseCollisions(ctx, list);
        auto countDown = [&] {
            --pending;
            ctx.callback.rowsLeft(pending);
        };
        for (std::int32_t i = 0; i < list.count() && !state.StopSync; ++i) {
            ctx.yielder.yield();
            // The direction panel may rewrite the row's code during a yield: work on a copy.
            const CompareEntry row = list[i];
            if (row.SyncCode == SyncCode::Nothing)
                continue;
            if (!ActsOn(pass.view, pass.mode, row.SyncCode)) {
                ctx.yielder.yield();
                continue;
            }
            auto copyRow = [&] {
                const bool copied =
                    !RefuseCaseCollision(ctx, collisions, i, row) && SyncRow(ctx, row);
                state.RecordCopy(i, row.SyncCode, copied);
                ctx.callback.rowDone(i, copied);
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
        // The front end takes the Stop buttons away here: a Stop pressed during the
        // verification would report a finished run as canceled.
        ctx.callback.passEnded(true);
    } catch (const std::exception& e) {
        ctx.callback.passEnded(false);
        ctx.callback.error({std::string(e.what()) + " (13)", MessageStyle::Exclamation});
    }
}

}  // namespace pairwell
