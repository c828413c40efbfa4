// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <unordered_set>

#include "cli/CliMemory.h"
#include "cli/CliOptions.h"
#include "cli/CliProgress.h"
#include "cli/CliSyncLines.h"
#include "compare/HomeTrash.h"
#include "compare/Text.h"
#include "compare/Vocabulary.h"
#include "platform/CliYielder.h"
#include "platform/PosixFileSystem.h"
#include "remember/SyncWithMemory.h"
#include "sync/CaseCollisions.h"
#include "sync/SyncCommand.h"
#include "sync/SyncPass.h"
#include "sync/SyncPlan.h"

namespace pairwell::cli {

namespace {

// Runs the sync command from its arguments to its exit status. SyncMain reads the options,
// compares the two folders into a CompareStore, and then either prints a plan (dry run) or runs
// the pass and prints its report. The store is what the steps share: the comparison fills it, the
// checks and the plan read it, and the result lists are printed from it. Order matters: the pair's
// memory is loaded before the walk, and the mass deletion guard and the free space are checked
// before the first copy. Listed rows go to standard output, while conflicts go to standard error.
std::optional<SyncMode> ParseMode(const std::string& text) {
    if (text == "double")
        return SyncMode::All;
    if (text == "left")
        return SyncMode::Left_to_Right;
    if (text == "right")
        return SyncMode::Right_to_Left;
    return std::nullopt;
}

// The comparison view a --view name stands for.
std::optional<View> ParseView(const std::string& name) {
    if (name == "new")
        return View::New;
    if (name == "chg")
        return View::Chg;
    if (name == "newchg")
        return View::NewChg;
    if (name == "same")
        return View::Same;
    // An empty name ends here as well, so SyncMain tests for the empty name first to tell "no view
    // asked for" from an unknown one.
    return std::nullopt;
}

// An error's message box text as terminal lines: CRLF becomes a line end, trailing blanks go.
void PrintMessage(std::FILE* out, const std::string& text) {
    for (std::string line : SplitAtEvery(text, "\r\n")) {
        // Only blanks are cut, not tabs. A line made of blanks alone becomes empty but is still
        // printed, so the spacing of the text is kept.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    }
}

void PrintRelativeLine(const CompareEntry& e, const CompareStore& store) {
    // The precision passed to printf bounds the bytes written to the length of the path. The path
    // is printed as it is, without the TSV escaping that ReportConflicts applies.
    const std::string path = RelativePath(e, store);
    std::printf("  %.*s\n", static_cast<int>(path.size()), path.data());
}

// Which rows of a result list a heading names.
enum class ResultRows { Copies, Deletions, CopiedBack };

// The rows of a result list: copies, deletions, or the copies made back over a deletion (the
// paths of restored).
void PrintRelative(const char* heading, View list, const CompareStore& store, ResultRows rows,
                   const std::unordered_set<std::string>& restored) {
    // Deletions done stand in the total alone, each with the code of its direction.
    const bool deletions = rows == ResultRows::Deletions;
    // InfoOf(...).list is a pointer to a member of CompareStore, so a view picks its table at run
    // time. For deletions, list only tells the direction and the rows come from the SyncAll table.
    const CompareTable& table = store.*InfoOf(deletions ? View::SyncAll : list).list;
    // A sync from left to right writes folder 2, so its deletions carry DeleteFolder2. The value
    // is used for ResultRows::Deletions alone.
    const SyncCode deletion =
        list == View::Sync_LR ? SyncCode::DeleteFolder2 : SyncCode::DeleteFolder1;
    // The heading waits for the first row that passes the filters, so a section without rows
    // prints nothing at all.
    bool headed = false;
    table.forEach([&](const CompareEntry& e) {
        // For deletions only the code of the wanted direction passes; for the other kinds each
        // deletion is dropped.
        if (deletions ? e.SyncCode() != deletion : IsDeletion(e.SyncCode()))
            return;
        // This splits plain copies from copies made back. For a path in restored, Copies compares
        // true with false and skips the row, while CopiedBack compares true with true and prints
        // it. With restored empty the split is off and both kinds would print the same rows.
        if (rows != ResultRows::Deletions && !restored.empty() &&
            restored.contains(RelativePath(e, store)) != (rows == ResultRows::CopiedBack))
            return;
        if (!headed)
            std::printf("%s:\n", heading);
        headed = true;
        PrintRelativeLine(e, store);
    });
}

// Uses standard error, so rows on standard output, TSV ones above all, are not mixed with it. An
// empty list prints nothing, so callers need not test for it.
void ReportConflicts(const std::vector<std::string>& conflicts) {
    if (conflicts.empty())
        return;
    std::fprintf(stderr,
                 "pairwell-cli: left as they are, both copies changed since the last sync:\n");
    for (const std::string& path : conflicts)
        std::fprintf(stderr, "  %s\n", EscapeTsvPath(path).c_str());
}

// The conflicts of a comparison view's list, as a sync of it names them.
std::vector<std::string> ConflictsOf(const CompareStore& store, View view) {
    // A dry run has no SyncReport to take conflicts from, so they are collected from the rows
    // marked Conflict. A view that is no comparison view gives an empty result.
    std::vector<std::string> conflicts;
    if (IsComparisonView(view))
        (store.*InfoOf(view).list).forEach([&](const CompareEntry& e) {
            if (e.SyncCode() == SyncCode::Conflict)
                conflicts.push_back(RelativePath(e, store));
        });
    return conflicts;
}

// The parts hold references into plan, so nothing is copied and plan must outlive the loop. In TSV
// a copy back has the same tag as a plain copy in its direction; only the headings of the text
// form tell them apart.
void PrintPlan(const SyncPlan& plan, const CompareStore& store, bool tsv) {
    const struct {
        const char* tag;
        const char* heading;
        const std::vector<CompareEntry>& rows;
    } parts[] = {
        {kPlanToFolder2Tag, "Would copy to folder 2", plan.toFolder2},
        {kPlanToFolder1Tag, "Would copy to folder 1", plan.toFolder1},
        {kPlanToFolder2Tag,
         "Would copy back to folder 2 (changed in folder 1, deleted in folder 2)",
         plan.backToFolder2},
        {kPlanToFolder1Tag,
         "Would copy back to folder 1 (changed in folder 2, deleted in folder 1)",
         plan.backToFolder1},
        {kPlanRefusedTag, "Would fail", plan.refused},
        {kPlanDeleteTag, "Would delete (into the trash)", plan.deletions},
    };
    TsvWriter lines(stdout);
    for (const auto& part : parts) {
        if (tsv) {
            for (const CompareEntry& e : part.rows)
                lines.write(part.tag, e);
        } else if (!part.rows.empty()) {
            std::printf("%s:\n", part.heading);
            for (const CompareEntry& e : part.rows)
                PrintRelativeLine(e, store);
        }
    }
}

// The notes that follow the output on standard error, and the exit status with them: a folder
// that could not be read makes a run whose copies all verified still a failure.
int FinishSync(const CompareStore& store, int status, bool dryRun = false) {
    // The result is kept until the end, so the notes below are still given when the output could
    // not be written. That failure then outranks the status: even kExitOk becomes kExitUsage.
    const bool written = FinishOutput();
    ReportFailReasons(stderr, store, dryRun);
    // The report call stands first in the condition because it also prints: swapped, a run that
    // has already failed would not name its unreadable folders. Only kExitOk is changed, so a
    // worse status is kept.
    if (ReportUnreadableFolders(stderr, store) && status == kExitOk)
        status = kExitFailed;
    return written ? status : kExitUsage;
}

}  // namespace

int SyncMain(const std::vector<std::string>& args) {
    CommonOptions options;
    // The first list holds the options that take a value, the second the plain flags. What is
    // accepted from them is read back from options.extra below.
    if (!ParseCommonOptions(
            args, {"--mode", "--view", "--verify"}, options,
            {"-n", "--dry-run", "--remember", "--allow-mass-delete", "--trash-replaced"})) {
        std::fputs(kSyncUsage, stderr);
        return kExitUsage;
    }
    std::string modeName;
    std::string viewName;
    bool dryRun = false;
    bool remember = false;
    bool allowMassDelete = false;
    bool trashReplaced = false;
    bool verifyContent = false;
    // The last branch takes whatever has no branch of its own, which today means -n and --dry-run.
    // A flag added to the list above needs its own branch here, or it would turn the run into a
    // dry run.
    for (const auto& [name, value] : options.extra) {
        if (name == "--mode")
            modeName = value;
        else if (name == "--view")
            viewName = value;
        else if (name == "--remember")
            remember = true;
        else if (name == "--allow-mass-delete")
            allowMassDelete = true;
        else if (name == "--trash-replaced")
            trashReplaced = true;
        else if (name == "--verify") {
            // Checked here so that a wrong word stops the run before a folder is read. "time"
            // leaves verifyContent false, the same as not giving the option.
            if (value != "time" && value != "content") {
                std::fprintf(stderr, "pairwell-cli: --verify must be time or content\n%s",
                             kSyncUsage);
                return kExitUsage;
            }
            verifyContent = value == "content";
        } else
            dryRun = true;
    }
    // There is no default mode: without --mode the name is empty, ParseMode gives nullopt and the
    // run ends with the usage text.
    const std::optional<SyncMode> mode = ParseMode(modeName);
    if (!mode) {
        std::fprintf(stderr, "pairwell-cli: --mode must be double, left or right\n%s", kSyncUsage);
        return kExitUsage;
    }
    const std::optional<View> askedView = ParseView(viewName);
    // An empty name is no error: the view is then chosen after the comparison, when the store can
    // tell which one fits.
    if (!viewName.empty() && !askedView) {
        std::fprintf(stderr, "pairwell-cli: --view must be new, chg, newchg or same\n%s",
                     kSyncUsage);
        return kExitUsage;
    }

    PosixFileSystem fs;
    CompareStore store;
    SyncState state;
    std::optional<CliProgress> progressSlot;
    // progress points into progressSlot or is nullptr, so each use below tests it. The slot is
    // declared before the yielder and the callback that refer to it and so outlives them.
    CliProgress* progress = StartProgress(options, store, progressSlot);
    ProgressYielder yielder(progress);
    // The pair is taken before the walk, so no other sync changes it between the two.
    CliMemory memory;
    // RunComparison returns false both when the memory refuses and when the comparison itself
    // fails. The lambda sets this flag through its reference capture to tell the two apart.
    bool refused = false;
    BeforeWalk loadMemory;
    if (remember)
        loadMemory = [&](const std::string& folder1, const std::string& folder2,
                         CompareOptions& compare) {
            // A dry run passes false for !dryRun, so the memory is told whether a real sync
            // follows. Returning false makes the comparison give up.
            refused = !SyncWithMemory::OpenForWalk(memory, fs, folder1, folder2, !dryRun, compare);
            return !refused;
        };
    // Both options put files into the trash. Compared like other folders, the trash would offer
    // those files for copying again, so it is left out, and this must be set before RunComparison
    // reads the options.
    options.compare.leaveOutTrash = remember || trashReplaced;
    if (options.compare.leaveOutTrash)
        options.compare.homeTrash = HomeTrashAsCompared(fs, options.folder1, options.folder2);
    if (!RunComparison(options, fs, yielder, store, progress, loadMemory)) {
        if (refused)
            std::fprintf(stderr, "pairwell-cli: nothing synchronised\n");
        return kExitUsage;
    }
    // A stopped comparison has filled the store only in part, so nothing may be synchronised from
    // it. The progress is finished first, to keep its line from mixing with the messages.
    if (store.StopCompare) {
        if (progress)
            progress->finish();
        ReportUnreadableFolders(stderr, store);
        std::fprintf(stderr, "pairwell-cli: stopped during the comparison; nothing synchronised\n");
        return kExitFailed;
    }

    // The view the window shows after a comparison, unless one was asked for.
    const View view = askedView ? *askedView : ViewAfterCompare(store);
    // With --tsv, standard output carries rows alone, so the sentences move to standard error and
    // a script can read the rows without filtering.
    std::FILE* messages = options.tsv ? stderr : stdout;

    // The terminal prints from the report; only the progress follows the phases as they happen.
    SyncCallback unseen;
    // The context holds a reference and needs a callback even when no progress is drawn; unseen
    // fills that place.
    SyncCallback& callback = progress ? static_cast<SyncCallback&>(*progress) : unseen;
    // Built only now because records() is read here, after loadMemory has had its chance to open
    // the memory within RunComparison.
    SyncWithMemory withMemory(memory, memory.records());
    // Without --remember the pass gets a null pointer for the memory. The last member asks for
    // replaced copies to go to the trash, which --remember implies.
    SyncContext ctx{store,
                    options.compare,
                    fs,
                    yielder,
                    state,
                    callback,
                    remember ? &withMemory.remembering() : nullptr,
                    remember || trashReplaced};
    ctx.verifyContent = verifyContent;
    // An empty text means that the sync may go on. It is worked out before the dry run branch
    // because both ways need it: the dry run prints it as a warning, the sync stops on it.
    const std::string guardReason = remember && !allowMassDelete
                                        ? withMemory.massDeletionReason(store, view, *mode)
                                        : std::string();
    if (dryRun) {
        if (progress)
            progress->finish();
        // The plan shows what an allowed sync would do; the sync itself would refuse.
        if (!guardReason.empty())
            std::fprintf(stderr,
                         "pairwell-cli: %s\npairwell-cli: the sync itself would do nothing "
                         "without --allow-mass-delete\n",
                         guardReason.c_str());
        const CompareTable* list = IsComparisonView(view) ? &(store.*InfoOf(view).list) : nullptr;
        if (list && list->count() > 0) {
            // Fills the counts in state that PendingOf reads just below, so it has to run first.
            CountPending(ctx, view);
            const SyncPassMember& pass = SyncPassFor(view, *mode);
            // A list with rows can still hold nothing to do for this mode. Control then falls
            // through to the nothing-to-do line below, as it does for an empty list.
            if (state.PendingOf(pass.view, pass.mode) > 0) {
                const SyncPlan plan = PlanSync(ctx, *mode, view);
                const std::string shortfall = SpaceShortfallText(SpaceShortfalls(plan));
                if (!shortfall.empty())
                    std::fprintf(stderr,
                                 "pairwell-cli: %s\npairwell-cli: the sync itself would copy "
                                 "nothing\n",
                                 shortfall.c_str());
                PrintPlan(plan, store, options.tsv);
                PrintLines(messages, PlanCountLines(plan));
                ReportConflicts(ConflictsOf(store, view));
                // A printed plan is a success even where the guard or the free space would stop
                // the sync; those were only warnings here. An unreadable folder can still turn the
                // status into a failure.
                return FinishSync(store, kExitOk, true);
            }
        }
        // As the sync itself would say it.
        PrintLines(messages, {NothingToDoLine(*mode, view)});
        ReportConflicts(ConflictsOf(store, view));
        return FinishSync(store, kExitOk, true);
    }

    // The real sync stops here, before the pass has started, so neither folder has been changed by
    // it.
    if (!guardReason.empty()) {
        if (progress)
            progress->finish();
        std::fprintf(stderr,
                     "pairwell-cli: %s\npairwell-cli: nothing synchronised; give "
                     "--allow-mass-delete to delete them\n",
                     guardReason.c_str());
        return kExitUsage;
    }
    // Measured before the first copy: a disk that fills up half way leaves a half-done sync.
    if (IsComparisonView(view) && (store.*InfoOf(view).list).count() > 0) {
        // This plan serves only to measure the space. RunSyncCommand is not handed it and works
        // from the context, the mode and the view.
        const std::string shortfall =
            SpaceShortfallText(SpaceShortfalls(PlanSync(ctx, *mode, view)));
        if (!shortfall.empty()) {
            if (progress)
                progress->finish();
            std::fprintf(stderr, "pairwell-cli: %s; nothing synchronised\n", shortfall.c_str());
            return kExitUsage;
        }
    }

    // Ctrl+C from here on is the Stop button of the running pass.
    // The signal raises the stop at once too: a copy under way gives up within a block.
    yielder.setOnInterrupt([&state] { PressSyncStop(state); });
    // This keeps the address of a flag inside the local state, so it has to be taken back before
    // SyncMain returns.
    CliYielder::raiseOnInterrupt(&state.StopSync);
    // Comes before the pass, since the byte total for the time left is taken from the rows of this
    // view.
    if (progress)
        progress->watchSync(view, *mode);
    const SyncReport report = RunSyncCommand(ctx, *mode, view);
    // Cleared as soon as the pass is over, so that a late Ctrl+C does not write to a flag that no
    // longer matters or no longer exists.
    CliYielder::raiseOnInterrupt(nullptr);
    if (progress)
        progress->finish();
    // Runs for each outcome of the pass, a canceled one included, since it stands ahead of the
    // outcome tests. Without --remember it is skipped and counts as success; a false result makes
    // the exit status a failure.
    const bool remembered = !remember || withMemory.finish(ctx, report);

    // Neither outcome has result rows to list. The line names the view asked for when there was
    // NoView, and the view of the report otherwise, which is why report.view is tested before it
    // is read.
    if (report.outcome == SyncCommandOutcome::NoView ||
        report.outcome == SyncCommandOutcome::NothingToDo) {
        // Nothing to do: an empty list says so silently in the window; say it here.
        if (report.outcome == SyncCommandOutcome::NoView)
            PrintLines(messages, {NothingToDoLine(*mode, view)});
        for (const SyncError& e : report.errors)
            PrintMessage(messages, SyncErrorText(e));
        if (report.outcome == SyncCommandOutcome::NothingToDo && report.view)
            PrintLines(messages, {NothingToDoLine(*mode, *report.view)});
        ReportConflicts(report.conflicts);
        return FinishSync(store, remembered ? kExitOk : kExitFailed);
    }

    if (options.tsv) {
        TsvWriter lines(stdout);
        for (View list : {View::Sync_LR, View::Sync_RL, View::Fail}) {
            const std::string_view tag = InfoOf(list).code;
            // Failed rows have a list of their own and no direction to sort by, so they skip the
            // filter below.
            if (list == View::Fail) {
                store.FailList.forEach([&](const CompareEntry& e) { lines.write(tag, e); });
                continue;
            }
            // The total holds each direction's copies and deletions in the order they were
            // verified; the direction lists hold the copies only.
            const SyncSide toward = list == View::Sync_LR ? SyncSide::Folder2 : SyncSide::Folder1;
            store.SyncAllList.forEach([&](const CompareEntry& e) {
                const SyncCode code = e.SyncCode();
                // The code is tested for a copy or a deletion first, so WrittenSide is asked only
                // about codes that write a side. A deletion in folder 2 thus gets the same tag as
                // a copy to folder 2.
                if ((IsCopy(code) || IsDeletion(code)) && WrittenSide(code) == toward)
                    lines.write(tag, e);
            });
        }
    } else {
        // A set, because PrintRelative looks up the path of each row it considers.
        const std::unordered_set<std::string> restored(report.restored.begin(),
                                                       report.restored.end());
        const struct {
            const char* heading;
            View list;
            ResultRows rows;
        } parts[] = {
            {"Copied to folder 2", View::Sync_LR, ResultRows::Copies},
            {"Copied to folder 1", View::Sync_RL, ResultRows::Copies},
            {"Copied back to folder 2 (changed in folder 1, deleted in folder 2)", View::Sync_LR,
             ResultRows::CopiedBack},
            {"Copied back to folder 1 (changed in folder 2, deleted in folder 1)", View::Sync_RL,
             ResultRows::CopiedBack},
            {"Deleted in folder 2 (in the trash)", View::Sync_LR, ResultRows::Deletions},
            {"Deleted in folder 1 (in the trash)", View::Sync_RL, ResultRows::Deletions},
            {"Failed", View::Fail, ResultRows::Copies},
        };
        // The parts for copies made back are skipped when restored is empty: PrintRelative does
        // not split the rows then and would list each copy a second time.
        for (const auto& part : parts)
            if (part.rows != ResultRows::CopiedBack || !restored.empty())
                PrintRelative(part.heading, part.list, store, part.rows, restored);
    }
    ReportConflicts(report.conflicts);
    for (const SyncError& e : report.errors)
        PrintMessage(SyncErrorToStandardError(e) ? stderr : messages, SyncErrorText(e));
    // The closing counts are printed only for a pass that completed or was canceled; other
    // outcomes have told their story through the errors above.
    if (report.outcome == SyncCommandOutcome::Synchronized ||
        report.outcome == SyncCommandOutcome::Canceled)
        PrintLines(messages, SyncEndLines(report));
    // One failed row, a memory not saved or an outcome other than Synchronized is enough for a
    // failure. A canceled sync with 5 copies and no failed row therefore still returns
    // kExitFailed.
    return FinishSync(store, report.failed > 0 || !remembered ||
                                     report.outcome != SyncCommandOutcome::Synchronized
                                 ? kExitFailed
                                 : kExitOk);
}

}  // namespace pairwell::cli
