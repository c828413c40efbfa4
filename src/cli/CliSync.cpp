#include <cstdio>
#include <string>

#include "cli/CliOptions.h"
#include "compare/Text.h"
#include "grid/ViewState.h"
#include "platform/CliYielder.h"
#include "platform/Dialogs.h"
#include "platform/PosixFileSystem.h"
#include "sync/SyncCommand.h"
#include "sync/SyncPass.h"

namespace pairwell::cli {

namespace {

// The message boxes of a synchronisation become lines of text, one box at a time.
class TerminalSyncUi : public QuietSyncUi {
  public:
    void message(const std::string& text, int style) override { messages.push_back({text, style}); }
    std::vector<SyncMessage> messages;
};

bool ParseDirection(const std::string& text, SyncDirection& out) {
    if (text == "double")
        out = SyncDirection::Both;
    else if (text == "left")
        out = SyncDirection::LeftToRight;
    else if (text == "right")
        out = SyncDirection::RightToLeft;
    else
        return false;
    return true;
}

// "new" names the view code "New", and so on; "" for an unknown name.
std::string ViewCode(const std::string& name) {
    if (name == "new")
        return "New";
    if (name == "chg")
        return "Chg";
    if (name == "newchg")
        return "NewChg";
    if (name == "same")
        return "Same";
    return {};
}

// A message box's text as terminal lines: CRLF becomes a line end, trailing blanks go.
void PrintMessage(std::FILE* out, const std::string& text) {
    for (std::string line : SplitAtEvery(text, "\r\n")) {
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::fprintf(out, "%s\n", line.c_str());
    }
}

void PrintRelative(const char* heading, const CompareTable& list, const CompareStore& store) {
    if (list.empty())
        return;
    std::printf("%s:\n", heading);
    list.forEach([&](const CompareEntry& e) {
        // A failure from Folder 2 carries only its Folder 2 path.
        std::string_view path =
            !e.File1.empty() ? std::string_view(e.File1) : std::string_view(e.File2);
        std::string_view root = !e.File1.empty() ? store.Folder1 : store.Folder2;
        if (path.starts_with(root))
            path.remove_prefix(root.size());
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
    SyncDirection direction;
    if (!ParseDirection(modeName, direction)) {
        std::fprintf(stderr, "pairwell-cli: --mode must be double, left or right\n%s", kSyncUsage);
        return kExitUsage;
    }
    if (!viewName.empty() && ViewCode(viewName).empty()) {
        std::fprintf(stderr, "pairwell-cli: --view must be new, chg, newchg or same\n%s",
                     kSyncUsage);
        return kExitUsage;
    }

    PosixFileSystem fs;
    CompareStore store;
    SyncState state;
    ViewState view;
    TerminalSyncUi ui;
    CliYielder yielder;
    if (!RunComparison(options, fs, yielder, store))
        return kExitUsage;
    if (store.StopCompare) {
        ReportUnreadableFolders(stderr, store);
        std::fprintf(stderr, "pairwell-cli: stopped during the comparison; nothing synchronised\n");
        return kExitFailed;
    }

    // The view the window shows after a comparison, unless one was asked for.
    view.CurrentView =
        !viewName.empty() ? ViewCode(viewName) : (store.NewChgCount() >= 1 ? "NewChg" : "Same");
    view.CurrentViewTitle =
        kSyncViews[static_cast<std::size_t>(FindSyncView(view.CurrentView))].title;

    // Ctrl+C from here on is the Stop button of the running pass.
    yielder.setOnInterrupt([&state, &ui] { PressSyncStop(state, ui); });
    SyncContext ctx{store, view, options.compare, fs, yielder, state, ui};
    SyncCommandOutcome outcome = RunSyncCommand(ctx, direction);

    std::FILE* messages = options.tsv ? stderr : stdout;
    if (outcome == SyncCommandOutcome::NoView || outcome == SyncCommandOutcome::NothingToDo) {
        // Nothing to do: an empty list says so silently in the window; say it here.
        if (ui.messages.empty())
            PrintMessage(messages, NothingToDoMessage(direction, view.CurrentView));
        for (const auto& m : ui.messages)
            PrintMessage(messages, m.text);
        return FinishSync(store, kExitOk);
    }

    if (options.tsv) {
        store.SyncLRList.forEach(
            [](const CompareEntry& e) { WriteTsvEntry(stdout, "Sync_LR", e); });
        store.SyncRLList.forEach(
            [](const CompareEntry& e) { WriteTsvEntry(stdout, "Sync_RL", e); });
        store.FailList.forEach([](const CompareEntry& e) { WriteTsvEntry(stdout, "Fail", e); });
    } else {
        PrintRelative("Copied to folder 2", store.SyncLRList, store);
        PrintRelative("Copied to folder 1", store.SyncRLList, store);
        PrintRelative("Failed", store.FailList, store);
    }
    for (const auto& m : ui.messages) {
        PrintMessage(m.style == MessageStyle::Critical ? stderr : messages, m.text);
    }
    if (outcome == SyncCommandOutcome::Canceled) {
        // The window's cancel box has no counts; the terminal still gives them.
        SyncMessage counts =
            SyncResultMessage(direction, view.CurrentViewTitle,
                              store.SyncAllCount() - store.FailCount(), store.FailCount());
        PrintMessage(messages, counts.text.substr(counts.text.find("Succeed:")));
    }
    return FinishSync(store, store.FailCount() > 0 || outcome != SyncCommandOutcome::Synchronized
                                 ? kExitFailed
                                 : kExitOk);
}

}  // namespace pairwell::cli
