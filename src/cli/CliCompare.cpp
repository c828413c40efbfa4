// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "cli/CliMemory.h"
#include "cli/CliOptions.h"
#include "cli/CliProgress.h"
#include "compare/Captions.h"
#include "compare/HomeTrash.h"
#include "compare/Vocabulary.h"
#include "platform/CliYielder.h"
#include "platform/PosixFileSystem.h"
#include "remember/SyncWithMemory.h"

namespace pairwell::cli {

namespace {

// An empty list prints nothing, not even its heading.
void PrintRelativePaths(const char* heading, const CompareTable& list, const CompareStore& store) {
    if (list.empty())
        return;
    std::printf("\n%s:\n", heading);
    list.forEach([&](const CompareEntry& e) {
        const std::string rel = RelativePath(e, store);
        std::printf("  %.*s\n", static_cast<int>(rel.size()), rel.data());
    });
}

void PrintSummary(const CompareStore& store) {
    std::printf("%s\n%s\n%s\n%s\n", NewFilesCaption(store.NewCount()).c_str(),
                ChgFilesCaption(store.ChgCount()).c_str(),
                NewChgFilesCaption(store.NewChgCount()).c_str(),
                SameFilesCaption(store.SameCount()).c_str());
    if (store.StopCompare)
        std::printf("(stopped before the end)\n");
    PrintRelativePaths("New files", store.NewList, store);
    PrintRelativePaths("Modified files", store.ChgList, store);
    PrintRelativePaths("Same files", store.SameList, store);
    // Only a comparison with memory finds these; each is also in the lists above.
    CompareTable deletions;
    CompareTable conflicts;
    // The same files are not searched. The two tests are independent, so an entry that is both a
    // deletion and a conflict appears under both headings.
    for (const CompareTable* list : {&store.NewList, &store.ChgList})
        list->forEach([&](const CompareEntry& e) {
            if (IsDeletion(e.SyncCode()))
                deletions.append(e);
            if (e.Conflict())
                conflicts.append(e);
        });
    PrintRelativePaths("Deleted since the last sync (to delete on the other side)", deletions,
                       store);
    PrintRelativePaths("Conflicts", conflicts, store);
}

}  // namespace

// The answer is in the exit code: kExitOk for trees found the same, kExitDifferent for a
// difference or a stopped comparison, kExitTrouble if something went wrong.
int CompareMain(const std::vector<std::string>& args) {
    CommonOptions options;
    if (!ParseCommonOptions(args, {}, options, {"--remember"})) {
        std::fputs(kCompareUsage, stderr);
        return kExitTrouble;
    }
    // No option with a value is passed to the parser and "--remember" is the only flag, so
    // anything in extra means it was given.
    const bool remember = !options.extra.empty();
    PosixFileSystem fs;
    options.compare.leaveOutTrash = remember;
    if (remember)
        options.compare.homeTrash = HomeTrashAsCompared(fs, options.folder1, options.folder2);
    CompareStore store;
    std::optional<CliProgress> progressSlot;
    // Null when no progress is to be shown, which is why it is tested before finish.
    CliProgress* progress = StartProgress(options, store, progressSlot);
    ProgressYielder yielder(progress);
    CliMemory memory;
    BeforeWalk loadMemory;
    // RunComparison calls this once both folders are validated and before the engine is built, so
    // the memory can still change the compare options. The captured memory and fs outlive that
    // call. Without --remember the function stays empty and is skipped.
    if (remember)
        loadMemory = [&](const std::string& folder1, const std::string& folder2,
                         CompareOptions& compare) {
            return SyncWithMemory::OpenForWalk(memory, fs, folder1, folder2, false, compare);
        };
    if (!RunComparison(options, fs, yielder, store, progress, loadMemory))
        return kExitTrouble;
    // Ends the progress display before the lists are printed.
    if (progress)
        progress->finish();

    if (options.tsv) {
        // The inner block matters: leaving it destroys the writer, which hands its last piece to
        // stdout before FinishOutput flushes and checks the stream.
        TsvWriter tsv(stdout);
        for (View list : {View::New, View::Chg, View::Same}) {
            // InfoOf(list).list is a pointer to a member of the store, so one loop serves the
            // three lists, new files first.
            const std::string_view tag = InfoOf(list).code;
            (store.*InfoOf(list).list).forEach([&](const CompareEntry& e) { tsv.write(tag, e); });
        }
    } else {
        PrintSummary(store);
    }
    // Both calls are made before either result is judged, so a failed write does not hide the
    // report of unreadable folders.
    const bool written = FinishOutput();
    const bool unreadable = ReportUnreadableFolders(stderr, store);
    if (store.StopCompare)
        std::fprintf(stderr,
                     "pairwell-cli: stopped; the lists hold only the files compared so far\n");
    // As diff answers: trouble first, then whether the trees differ; a stopped walk may have
    // missed a difference, so it never says "the same".
    if (!written || unreadable)
        return kExitTrouble;
    if (store.StopCompare || store.NewCount() > 0 || store.ChgCount() > 0)
        return kExitDifferent;
    return kExitOk;
}

}  // namespace pairwell::cli
