// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/SyncMessages.h"

#include <array>
#include <vector>

#include "platform/Dialogs.h"
#include "sync/SyncCommand.h"

namespace pairwell {

namespace {

// Turns the result of a synchronisation into message texts and box styles, and leaves showing them
// to the caller. SyncEndBox is the outermost step: it takes the base message SyncEndMessage picks
// by outcome, then appends the grouped reasons and the memory's lists. Errors are worded
// separately by SyncErrorMessage, as SyncEndMessage returns an empty message for them. Each
// appended part brings its own leading blank line, so an absent part leaves no gap.
constexpr const char* kNothingBoth = "No new / modified file need to be synchronized.    ";
constexpr const char* kNothingNew1 = "No new file in folder 1 need to be synchronized.    ";
constexpr const char* kNothingNew2 = "No new file in folder 2 need to be synchronized.    ";
constexpr const char* kNothingNewChg1 =
    "No new / modified file in folder 1 need to be synchronized.    ";
constexpr const char* kNothingNewChg2 =
    "No new / modified file in folder 2 need to be synchronized.    ";

// What a command says with nothing to do, in the order of the comparison views.
constexpr std::array<std::array<const char*, kComparisonViewCount>, 3> kNothingToDo{{
    {kNothingBoth, kNothingBoth, kNothingBoth, kNothingBoth},
    {kNothingNew1, kNothingNew1, kNothingNewChg1, kNothingNewChg1},
    {kNothingNew2, kNothingNew2, kNothingNewChg2, kNothingNewChg2},
}};

}  // namespace

// Both enum values index kNothingToDo directly, so their order must match its rows and columns. A
// view that is not a comparison view gives an empty text and is never used as an index.
std::string NothingToDoMessage(SyncMode mode, View view) {
    return IsComparisonView(view)
               ? kNothingToDo[static_cast<std::size_t>(mode)][static_cast<std::size_t>(view)]
               : std::string();
}

// The first line appears even at 0, the others only above 0: 3 succeeded, 1 failed, 0 deleted and
// 2 not started give three lines. Note that failed precedes deleted in the parameters but follows
// it in the text.
std::string SyncCountsText(std::int32_t succeeded, std::int32_t failed, std::int32_t deleted,
                           std::int32_t notStarted) {
    std::string text = "Succeed:   " + std::to_string(succeeded) + "  Files.";
    if (deleted > 0)
        text += "\r\nDeleted:   " + std::to_string(deleted) + "  Files.";
    if (failed > 0)
        text += "\r\nFail:   " + std::to_string(failed) + "  Files.";
    if (notStarted > 0)
        text += "\r\nNot started:   " + std::to_string(notStarted) + "  Files.";
    return text;
}

// Writes one line per reason, failures before files left. Without withFailures only the failures
// are dropped; the files left are still listed.
std::string SyncOutcomeText(const SyncReport& report, bool withFailures) {
    constexpr std::size_t kGroupsNamed = 10;
    const std::vector<ReasonGroup> failed =
        withFailures ? ReasonGroups(report, RowOutcome::Failed) : std::vector<ReasonGroup>();
    const std::vector<ReasonGroup> left = ReasonGroups(report, RowOutcome::Left);
    std::vector<std::string> lines;
    auto name = [&](const std::vector<ReasonGroup>& groups, auto&& line) {
        for (std::size_t i = 0; i < groups.size() && i < kGroupsNamed; ++i)
            lines.push_back(line(groups[i].rows) + groups[i].reason);
        // The cap holds for each list separately. With 13 failure groups whose last three have 4,
        // 2 and 1 rows, ten are named and the rest become "7 failed: for 3 other reasons".
        if (groups.size() > kGroupsNamed) {
            std::int32_t more = 0;
            for (std::size_t i = kGroupsNamed; i < groups.size(); ++i)
                more += groups[i].rows;
            lines.push_back(line(more) + "for " + std::to_string(groups.size() - kGroupsNamed) +
                            " other reasons");
        }
    };
    name(failed, [](std::int32_t n) { return std::to_string(n) + " failed: "; });
    name(left, [](std::int32_t n) {
        return std::to_string(n) + (n == 1 ? " file left: " : " files left: ");
    });
    std::string text;
    // Only the first line adds the blank line, so with no groups the text stays empty and can be
    // appended as it is.
    for (const std::string& line : lines)
        text += (text.empty() ? "\r\n\r\n" : "\r\n") + line;
    return text;
}

SyncMessage SyncErrorMessage(const SyncError& error) {
    switch (error.place) {
        case SyncErrorPlace::Count:
            return {error.what, MessageStyle::Critical};
        case SyncErrorPlace::Pass:
            return {error.what + " (13)", MessageStyle::Exclamation};
        case SyncErrorPlace::Command:
            break;
    }
    return {error.what + " ()", MessageStyle::Critical};
}

// The view's title is named only for SyncMode::All. A single failed file is enough to turn the
// style from Information to Exclamation.
SyncMessage SyncResultMessage(SyncMode mode, const std::string& viewTitle, std::int32_t succeeded,
                              std::int32_t failed, std::int32_t deleted) {
    std::string text = mode == SyncMode::All
                           ? "Synchronization  '" + viewTitle + "'  completed.      "
                           : std::string("Synchronization completed.      ");
    text += "\r\n\r\n" + SyncCountsText(succeeded, failed, deleted);
    return {text, failed > 0 ? MessageStyle::Exclamation : MessageStyle::Information};
}

SyncMessage SyncCanceledMessage(const SyncReport& report) {
    return {std::string(kSyncCanceledMessage) + "\r\n\r\n" +
                SyncCountsText(report.succeeded, report.failed, report.deleted, report.notStarted),
            MessageStyle::Exclamation};
}

// The heading gives the full count while the paths stop at ten: 12 conflicts show "12  Files.",
// ten paths and "... and 2 more". An empty list adds nothing, not even its heading.
std::string MemoryOutcomeText(const SyncReport& report) {
    constexpr std::size_t kNamed = 10;
    std::string text;
    auto part = [&](const char* heading, const std::vector<std::string>& paths) {
        if (paths.empty())
            return;
        text +=
            "\r\n\r\n" + std::string(heading) + "   " + std::to_string(paths.size()) + "  Files.";
        for (std::size_t i = 0; i < paths.size() && i < kNamed; ++i)
            text += "\r\n    " + paths[i];
        if (paths.size() > kNamed)
            text += "\r\n    ... and " + std::to_string(paths.size() - kNamed) + " more";
    };
    part("Conflicts left as they are:", report.conflicts);
    part("Copied back, changed on one side and deleted on the other:", report.restored);
    return text;
}

// The view is optional in the report, so it is checked before it is read; without one the text is
// empty.
SyncMessage SyncEndMessage(const SyncReport& report) {
    switch (report.outcome) {
        case SyncCommandOutcome::NothingToDo:
            return {report.view ? NothingToDoMessage(report.mode, *report.view) : std::string(),
                    MessageStyle::Exclamation};
        case SyncCommandOutcome::Synchronized:
            return SyncResultMessage(report.mode, report.viewTitle, report.succeeded, report.failed,
                                     report.deleted);
        case SyncCommandOutcome::Canceled:
            return SyncCanceledMessage(report);
        case SyncCommandOutcome::Busy:
        case SyncCommandOutcome::NoView:
        case SyncCommandOutcome::Error:
            break;
    }
    return {};
}

SyncMessage SyncEndBox(const SyncReport& report) {
    SyncMessage box = SyncEndMessage(report);
    if (report.outcome == SyncCommandOutcome::Synchronized ||
        report.outcome == SyncCommandOutcome::Canceled)
        box.text += SyncOutcomeText(report, true);
    // An empty base text stays empty, so the memory's lists never form a box by themselves. They
    // do follow a nothing-to-do message, which gets no reasons.
    if (!box.text.empty())
        box.text += MemoryOutcomeText(report);
    return box;
}

}  // namespace pairwell
