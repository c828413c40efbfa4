#include <cstdio>
#include <optional>
#include <string>

#include "cli/CliOptions.h"
#include "compare/Text.h"
#include "compare/Vocabulary.h"
#include "platform/CliYielder.h"
#include "platform/Dialogs.h"
#include "platform/PosixFileSystem.h"
#include "sync/SyncCommand.h"

namespace pairwell::cli {

namespace {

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
    return std::nullopt;
}

// A message box's text as terminal lines: CRLF becomes a line end, trailing blanks go.
void PrintMessage(std::FILE* out, const std::string& text) {
    for (std::string line : SplitAtEvery(text, "\r\n")) {
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    }
}

void PrintRelative(const char* heading, View list, const CompareStore& store) {
    const CompareTable& table = store.*InfoOf(list).list;
    if (table.empty())
        return;
    std::printf("%s:\n", heading);
    table.forEach([&](const CompareEntry& e) {
        std::string_view path = RelativePath(e, store);
        std::printf("  %.*s\n", static_cast<int>(path.size()), path.data());
    });
}

// The notes that follow the output on standard error, and the exit status with them: a folder
// that could not be read makes a run whose copies all verified still a failure.
int FinishSync(const CompareStore& store, int status) {
    const bool written = FinishOutput();
    ReportFailReasons(stderr, store);
    if (ReportUnreadableFolders(stderr, store) && status == kExitOk)
        status = kExitFailed;
    return written ? status : kExitUsage;
}

}  // namespace

int SyncMain(const std::vector<std::string>& args) {
    CommonOptions options;
    if (!ParseCommonOptions(args, {"--mode", "--view"}, options)) {
        std::fputs(kSyncUsage, stderr);
        return kExitUsage;
    }
    std::string modeName;
    std::string viewName;
    for (const auto& [name, value] : options.extra)
        (name == "--mode" ? modeName : viewName) = value;
    const std::optional<SyncMode> mode = ParseMode(modeName);
    if (!mode) {
        std::fprintf(stderr, "pairwell-cli: --mode must be double, left or right\n%s", kSyncUsage);
        return kExitUsage;
    }
    const std::optional<View> askedView = ParseView(viewName);
    if (!viewName.empty() && !askedView) {
        std::fprintf(stderr, "pairwell-cli: --view must be new, chg, newchg or same\n%s",
                     kSyncUsage);
        return kExitUsage;
    }

    PosixFileSystem fs;
    CompareStore store;
    SyncState state;
    CliYielder yielder;
    if (!RunComparison(options, fs, yielder, store))
        return kExitUsage;
    if (store.StopCompare) {
        ReportUnreadableFolders(stderr, store);
        std::fprintf(stderr, "pairwell-cli: stopped during the comparison; nothing synchronised\n");
        return kExitFailed;
    }

    // The view the window shows after a comparison, unless one was asked for.
    const View view = askedView ? *askedView : ViewAfterCompare(store);

    // Ctrl+C from here on is the Stop button of the running pass.
    yielder.setOnInterrupt([&state] { PressSyncStop(state); });
    // The terminal prints from the report; no phase needs showing as it happens.
    SyncCallback unseen;
    SyncContext ctx{store, options.compare, fs, yielder, state, unseen};
    const SyncReport report = RunSyncCommand(ctx, *mode, view);

    std::FILE* messages = options.tsv ? stderr : stdout;
    if (report.outcome == SyncCommandOutcome::NoView ||
        report.outcome == SyncCommandOutcome::NothingToDo) {
        // Nothing to do: an empty list says so silently in the window; say it here.
        if (report.outcome == SyncCommandOutcome::NoView)
            PrintMessage(messages, NothingToDoMessage(*mode, view));
        for (const SyncMessage& m : report.errors)
            PrintMessage(messages, m.text);
        if (!report.message.text.empty())
            PrintMessage(messages, report.message.text);
        return FinishSync(store, kExitOk);
    }

    if (options.tsv) {
        for (View list : {View::Sync_LR, View::Sync_RL, View::Fail}) {
            const std::string_view tag = InfoOf(list).code;
            (store.*InfoOf(list).list).forEach([tag](const CompareEntry& e) {
                WriteTsvEntry(stdout, tag, e);
            });
        }
    } else {
        PrintRelative("Copied to folder 2", View::Sync_LR, store);
        PrintRelative("Copied to folder 1", View::Sync_RL, store);
        PrintRelative("Failed", View::Fail, store);
    }
    for (const SyncMessage& m : report.errors)
        PrintMessage(m.style == MessageStyle::Critical ? stderr : messages, m.text);
    if (!report.message.text.empty())
        PrintMessage(report.message.style == MessageStyle::Critical ? stderr : messages,
                     report.message.text);
    if (report.outcome == SyncCommandOutcome::Canceled) {
        // The window's cancel box has no counts; the terminal still gives them.
        PrintMessage(messages, SyncCountsText(report.succeeded, report.failed));
    }
    return FinishSync(store, report.failed > 0 || report.outcome != SyncCommandOutcome::Synchronized
                                 ? kExitFailed
                                 : kExitOk);
}

}  // namespace pairwell::cli
