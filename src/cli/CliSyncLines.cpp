// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliSyncLines.h"

#include "compare/Vocabulary.h"
#include "sync/SyncCommand.h"

namespace pairwell::cli {

namespace {

// Builds the sentences that close a sync or a dry run. The functions return strings and PrintLines
// writes them to the stream the caller picked, so the wording does not depend on where it ends up.
// Counts share one shape, made by FilesLine: "Succeed:" and 12 give "Succeed:   12  Files.".
std::string FilesLine(const char* heading, long long count) {
    return std::string(heading) + "   " + std::to_string(count) + "  Files.";
}

}  // namespace

std::string NothingToDoLine(SyncMode mode, View view) {
    if (!IsComparisonView(view))
        return {};
    // Answered first because a sync both ways has no single source folder to name.
    if (mode == SyncMode::All)
        return "No new / modified file need to be synchronized.";
    // A single sync of New or Chg copies new files alone; of NewChg or Same, modified ones too.
    const bool modifiedToo = view == View::NewChg || view == View::Same;
    // The folder named is the source: Left_to_Right over View::New gives "No new file in folder 1
    // need to be synchronized.".
    return std::string(modifiedToo ? "No new / modified file in folder "
                                   : "No new file in folder ") +
           (mode == SyncMode::Left_to_Right ? "1" : "2") + " need to be synchronized.";
}

std::vector<std::string> SyncEndLines(const SyncReport& report) {
    std::vector<std::string> lines;
    // Canceled is tested before the mode, so a stopped double sync is not announced as completed.
    if (report.outcome == SyncCommandOutcome::Canceled)
        lines.emplace_back("Synchronization User Canceled.");
    else if (report.mode == SyncMode::All)
        lines.push_back("Synchronization  '" + report.viewTitle + "'  completed.");
    else
        lines.emplace_back("Synchronization completed.");
    lines.emplace_back();
    lines.push_back(FilesLine("Succeed:", report.succeeded));
    // Deleted and failed counts appear only when above zero, while the succeeded count is printed
    // even when it is 0.
    if (report.deleted > 0)
        lines.push_back(FilesLine("Deleted:", report.deleted));
    if (report.failed > 0)
        lines.push_back(FilesLine("Fail:", report.failed));
    // The reasons of the failures follow on standard error with their paths, not here.
    if (report.outcome == SyncCommandOutcome::Canceled && report.notStarted > 0)
        lines.push_back(FilesLine("Not started:", report.notStarted));
    // Caps the list so that many different reasons cannot push the counts off the screen.
    constexpr std::size_t kGroupsNamed = 10;
    const std::vector<ReasonGroup> left = ReasonGroups(report, RowOutcome::Left);
    auto leftLine = [](std::int32_t n) {
        return std::to_string(n) + (n == 1 ? " file left: " : " files left: ");
    };
    if (!left.empty())
        lines.emplace_back();
    // Names the first ten groups in the order ReasonGroups returned them.
    for (std::size_t i = 0; i < left.size() && i < kGroupsNamed; ++i)
        lines.push_back(leftLine(left[i].rows) + left[i].reason);
    if (left.size() > kGroupsNamed) {
        // Sums rows, not groups. With 12 groups whose last two hold 3 and 1 rows, the line reads
        // "4 files left: for 2 other reasons".
        std::int32_t more = 0;
        for (std::size_t i = kGroupsNamed; i < left.size(); ++i)
            more += left[i].rows;
        lines.push_back(leftLine(more) + "for " + std::to_string(left.size() - kGroupsNamed) +
                        " other reasons");
    }
    return lines;
}

std::string SyncErrorText(const SyncError& error) {
    switch (error.place) {
        case SyncErrorPlace::Count:
            return error.what;
        case SyncErrorPlace::Pass:
            return error.what + " (13)";
        // Leaves the switch for the shared return below, which adds the mark of the command.
        case SyncErrorPlace::Command:
            break;
    }
    return error.what + " ()";
}

bool SyncErrorToStandardError(const SyncError& error) {
    return error.place != SyncErrorPlace::Pass;
}

std::vector<std::string> PlanCountLines(const SyncPlan& plan) {
    // The copy line is there even when the plan copies nothing, so the result is never empty; the
    // other two lines need at least one row.
    std::vector<std::string> lines{
        FilesLine("Dry run, nothing changed. Would copy:", static_cast<long long>(plan.copies()))};
    if (!plan.deletions.empty())
        lines.push_back(FilesLine("Would delete:", static_cast<long long>(plan.deletions.size())));
    if (!plan.refused.empty())
        lines.push_back(FilesLine("Would fail:", static_cast<long long>(plan.refused.size())));
    return lines;
}

void PrintLines(std::FILE* out, const std::vector<std::string>& lines) {
    // Each string gets one line end, so an empty string prints as a blank line; SyncEndLines
    // relies on this for its spacing.
    for (const std::string& line : lines)
        std::fprintf(out, "%s\n", line.c_str());
}

}  // namespace pairwell::cli
