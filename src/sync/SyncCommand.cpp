// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncCommand.h"

#include <algorithm>
#include <array>
#include <exception>
#include <set>
#include <utility>

#include "sync/SyncOutcome.h"
#include "sync/SyncPass.h"
#include "sync/SyncResult.h"
#include "sync/SyncSides.h"

namespace pairwell {

namespace {

// The paths of candidates that the verification filed as copied, in the order of the lists.
std::vector<std::string> VerifiedAmong(const CompareStore& store,
                                       const std::set<std::string>& candidates) {
    // The result follows the order of the lists; the set serves only for lookup. Its paths must
    // have been made with the same RelativePath call, or nothing would match.
    std::vector<std::string> verified;
    for (const View list : {View::Sync_LR, View::Sync_RL})
        (store.*InfoOf(list).list).forEach([&](const CompareEntry& e) {
            // A verified deletion is no copy, even if its path is among the candidates.
            if (IsDeletion(e.SyncCode()))
                return;
            std::string path = RelativePath(e, store);
            if (candidates.contains(path))
                verified.push_back(std::move(path));
        });
    return verified;
}

// The parameter set of one command; view-indexed texts follow the order of the comparison views.
struct SyncCommandParams {
    // SyncTip puts the view's title between prefix and suffix, so the quote opened at the end of a
    // prefix is closed at the start of the suffix.
    const char* tipPrefix;
    const char* tipPrefixSame;
    std::array<const char*, kComparisonViewCount> tipSuffix;
};

// ParamsOf indexes this table with the numeric value of SyncMode, so the entries must stay in that
// order: both ways, folder 1 to 2, folder 2 to 1.
constexpr std::array<SyncCommandParams, 3> kSyncCommands{{
    {"Double sync   '",
     "Double sync the manual specified   '",
     {"'   between folder 1 and folder 2,  the new files will be copied to another folder.",
      "'   between folder 1 and folder 2,  the older file will be replaced with the newer one.",
      "'   between folder 1 and folder 2,  the older file will be replaced with the newer one, "
      "the new files will be copied to another folder.",
      "'   between folder 1 and folder 2."}},
    {"Single sync   '",
     "Single sync the manual specified   '",
     {"'   from folder 1 to folder 2,  the new files will be copied to another folder.",
      "'   from folder 1 to folder 2,  the older file will be replaced with the newer one.",
      "'   from folder 1 to folder 2,  the older file will be replaced with the newer one, the "
      "new files will be copied to another folder.",
      "'   from folder 1 to folder 2."}},
    {"Single sync   '",
     "Single sync the manual specified   '",
     {"'   from folder 2 to folder 1,  the new files will be copied to another folder.",
      "'   from folder 2 to folder 1,  the older file will be replaced with the newer one.",
      "'   from folder 2 to folder 1,  the older file will be replaced with the newer one, the "
      "new files will be copied to another folder.",
      "'   from folder 2 to folder 1."}},
}};

// The index is not checked: mode must be one of the three values the table covers.
const SyncCommandParams& ParamsOf(SyncMode mode) {
    return kSyncCommands[static_cast<std::size_t>(mode)];
}

// Keeps the busy flag set for the length of one command.
class BusyScope {
  public:
    explicit BusyScope(SyncState& state) : state_(state) { state_.Busy = true; }
    // Running in the destructor, this clears the flag on every return and on an exception. The
    // scope cannot be copied, because a copy's end would clear the flag while the command still
    // runs.
    ~BusyScope() { state_.Busy = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    SyncState& state_;
};

// For the length of a pass, copies under way give up once Stop is pressed, and the user
// interface runs between their blocks so that it can be, told how far the copies have come.
class CopyWatchScope {
  public:
    // The comma operator calls SidesFor first, drops its answer and then copies ctx.sides as that
    // call left it. Holding the shared pointer keeps the object alive, so the destructor takes the
    // watch off the very object it was set on.
    CopyWatchScope(SyncContext& ctx, SyncProgressMeter& meter)
        : sides_((SidesFor(ctx), ctx.sides)) {
        // The watch keeps the address of StopSync and references to ctx and meter, so all of these
        // must outlive this scope.
        sides_->watchCopies({&ctx.state.StopSync,
                             [&ctx, &meter] {
                                 ShowSyncProgress(ctx, &meter);
                                 ctx.yielder.yield();
                             },
                             meter.copiedCounter()});
    }
    // An empty watch replaces the one whose references are about to end.
    ~CopyWatchScope() { sides_->watchCopies({}); }
    CopyWatchScope(const CopyWatchScope&) = delete;
    CopyWatchScope& operator=(const CopyWatchScope&) = delete;

  private:
    std::shared_ptr<SyncSides> sides_;
};

// The command's callback, with every error also kept in its report.
class ReportingCallback : public SyncCallback {
  public:
    ReportingCallback(SyncCallback& inner, SyncReport& report) : inner_(inner), report_(report) {}
    // The base class does nothing for a phase, so a phase added to SyncCallback must be forwarded
    // here too; otherwise it would silently never reach the front end.
    void commandStarted() override { inner_.commandStarted(); }
    void passStarted(SyncMode mode, std::int32_t rowsToDo) override {
        inner_.passStarted(mode, rowsToDo);
    }
    void rowsLeft(std::int32_t rowsLeft) override { inner_.rowsLeft(rowsLeft); }
    void progress(const SyncProgress& progress) override { inner_.progress(progress); }
    void rowDone(std::int32_t index, bool copied) override { inner_.rowDone(index, copied); }
    void passEnded(bool completed) override { inner_.passEnded(completed); }
    void verificationStarted() override { inner_.verificationStarted(); }
    void verificationRow(View list, std::int32_t count) override {
        inner_.verificationRow(list, count);
    }
    void verificationEnded(std::int32_t rows) override { inner_.verificationEnded(rows); }
    void error(const SyncError& error) override {
        // Kept in the order met, and kept even when the front end ignores errors.
        report_.errors.push_back(error);
        inner_.error(error);
    }
    void finished(const SyncReport& report) override { inner_.finished(report); }

  private:
    SyncCallback& inner_;
    SyncReport& report_;
};

}  // namespace

// Groups stand in the order their reasons first appear: reasons a, b, a give {a, 2} and {b, 1}.
// Rows with no reason form a group of their own under "".
std::vector<ReasonGroup> ReasonGroups(const SyncReport& report, RowOutcome outcome) {
    std::vector<ReasonGroup> groups;
    for (const SyncedRow& row : report.rows) {
        if (row.outcome != outcome)
            continue;
        auto same = std::find_if(groups.begin(), groups.end(), [&](const ReasonGroup& group) {
            return group.reason == row.reason;
        });
        if (same == groups.end())
            groups.push_back({row.reason, 1});
        else
            ++same->rows;
    }
    return groups;
}

// The view is recognised by its exact title; a title that no comparison view carries gives
// nothing. The index i serves both kViewTable and tipSuffix, so the comparison views must lead
// that table in the order of the suffixes.
std::optional<std::string> SyncTip(SyncMode mode, std::string_view currentViewTitle) {
    const SyncCommandParams& params = ParamsOf(mode);
    for (std::size_t i = 0; i < kComparisonViewCount; ++i) {
        const ViewInfo& info = kViewTable[i];
        if (currentViewTitle != info.title)
            continue;
        const char* prefix = info.view == View::Same ? params.tipPrefixSame : params.tipPrefix;
        return std::string(prefix) + std::string(currentViewTitle) + params.tipSuffix[i];
    }
    return std::nullopt;
}

void PressSyncStop(SyncState& state) {
    // This only raises the flag and returns at once. Copies under way see it through the watch,
    // and RunSyncCommand reads it at the end to report Canceled.
    state.StopSync = true;
}

// Past the Busy test, each way out calls finished with the report while Busy is still set. A
// refused command returns without telling the callback anything, because the running command owns
// it.
SyncReport RunSyncCommand(SyncContext& outer, SyncMode mode, std::optional<View> view) {
    SyncReport report;
    report.mode = mode;
    // A second command started from a menu while one runs would change the lists under it.
    if (outer.state.Busy) {
        report.outcome = SyncCommandOutcome::Busy;
        return report;
    }
    BusyScope busy(outer.state);
    ReportingCallback callback(outer.callback, report);
    // The same context as outer except for the callback, so errors told by any later step also
    // land in the report. The values are given by position and must follow the order of
    // SyncContext's members.
    SyncContext ctx{outer.store, outer.options, outer.fs,           outer.yielder,
                    outer.state, callback,      outer.remembering,  outer.keepReplaced,
                    outer.now,   outer.sides,   outer.verifyContent};
    // What became of each row of the sync.
    auto countRows = [&] {
        report.succeeded = report.failed = report.deleted = report.notStarted = report.left = 0;
        for (const SyncedRow& row : report.rows)
            switch (row.outcome) {
                case RowOutcome::Copied:
                    ++report.succeeded;
                    break;
                case RowOutcome::Deleted:
                    ++report.deleted;
                    break;
                case RowOutcome::Failed:
                    ++report.failed;
                    break;
                case RowOutcome::NotStarted:
                    ++report.notStarted;
                    break;
                case RowOutcome::Left:
                    ++report.left;
                    break;
                // Not counted here: report.conflicts already names these rows.
                case RowOutcome::Conflict:
                    break;
            }
    };
    // What the verification filed, however it ended.
    auto count = [&] {
        // Used when an exception ended the command, as report.rows may then be unfilled; the
        // store's result lists are counted instead.
        report.failed = ctx.store.FailCount();
        report.deleted = 0;
        ctx.store.SyncAllList.forEach([&](const CompareEntry& e) {
            if (IsDeletion(e.SyncCode()))
                ++report.deleted;
        });
        // SyncAll is taken to hold the failures and deletions too, so both come off: 10 rows filed
        // with 2 failed and 3 deleted leave 5 succeeded.
        report.succeeded = ctx.store.SyncAllCount() - report.failed - report.deleted;
    };
    try {
        callback.commandStarted();
        ctx.state.SyncMode = mode;

        // The list is looked up only once the view is known to be a comparison view.
        if (!view || !IsComparisonView(*view) || (ctx.store.*InfoOf(*view).list).count() == 0) {
            report.outcome = SyncCommandOutcome::NoView;
            callback.finished(report);
            return report;
        }
        // Taken now: a view tab clicked during a yield changes nothing of this command.
        report.view = *view;
        report.viewTitle = std::string(InfoOf(*view).title);

        // A conflict is the user's to settle: it is named, never acted on nor failed.
        std::set<std::string> restoring;
        (ctx.store.*InfoOf(*view).list).forEach([&](const CompareEntry& e) {
            // Gathered before the pass, since the comparison lists are emptied after the
            // verification. A row marked as a conflict but carrying a copy code in this command's
            // direction is only a candidate for restored; it is reported once verified.
            if (e.SyncCode() == SyncCode::Conflict)
                report.conflicts.push_back(RelativePath(e, ctx.store));
            else if (e.Conflict() && !IsDeletion(e.SyncCode()) && ActsOn(*view, mode, e.SyncCode()))
                restoring.insert(RelativePath(e, ctx.store));
        });
        // PendingOf below reads what this counts, so it has to come first.
        CountPending(ctx, *view);
        // The count is asked for the view and mode of the pass itself, which need not be those
        // passed in.
        const SyncPassMember& pass = SyncPassFor(*view, mode);
        if (ctx.state.PendingOf(pass.view, pass.mode) == 0) {
            report.outcome = SyncCommandOutcome::NothingToDo;
            callback.finished(report);
            return report;
        }

        // Cleared only once there is work to do, so a command that ends early leaves the earlier
        // reasons standing.
        ctx.store.FailReasons.clear();
        // The roots as they are now, not as the comparison opened them: a disk remounted
        // read-only, or a folder made anew since, is what the copies must meet.
        ctx.fs.bindRoots(LocalRootOf(ctx.store.Side1, ctx.store.Folder1),
                         LocalRootOf(ctx.store.Side2, ctx.store.Folder2));
        // Made before the pass changes any file and handed to ShowSyncResult by address, so it
        // must live beyond the block below.
        SameRecordsAhead ahead = PrepareRecordsAfter(ctx, *view);
        {
            // The meter is declared before the watch and so destroyed after it, as the watch
            // refers to it. The block ends before the verification, which therefore runs without
            // the watch.
            SyncProgressMeter meter(ctx.now);
            CopyWatchScope watched(ctx, meter);
            RunSyncPass(ctx, pass, &meter);
        }
        // This fills report.rows, which NameFailures and countRows then work on, and the result
        // lists that VerifiedAmong searches; none of them can move ahead of it.
        ShowSyncResult(ctx, *view, &ahead, &report.rows);
        NameFailures(report.rows, ctx.store);
        countRows();
        if (!restoring.empty())
            report.restored = VerifiedAmong(ctx.store, restoring);

        // Stop is read only here, so a stopped pass has been verified and counted like a full one.
        report.outcome =
            ctx.state.StopSync ? SyncCommandOutcome::Canceled : SyncCommandOutcome::Synchronized;
        callback.finished(report);
        return report;
    } catch (...) {
        count();
        report.outcome = SyncCommandOutcome::Error;
        callback.finished(report);
        return report;
    }
}

}  // namespace pairwell
