#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compare/CompareEngine.h"
#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"
#include "sync/SyncCommand.h"
#include "sync/SyncPass.h"

namespace pairwell::testing {

// Remembers what the synchronisation showed.
class RecordingSyncUi : public SyncUi {
  public:
    void setFileNameText(const std::string& text) override { events.push_back("filename:" + text); }
    void showSyncButtons(bool visible) override {
        syncButtonsVisible = visible;
        events.push_back(visible ? "sync-buttons:shown" : "sync-buttons:hidden");
    }
    void showStopButton(SyncDirection which) override { stopShown = which; }
    void hideStopButtons() override { stopShown.reset(); }
    void setProgressCaption(const std::string& caption) override { progress.push_back(caption); }
    void showProgress(bool visible) override { progressVisible = visible; }
    void setTabCaption(SyncTab tab, const std::string& caption) override { tabs[tab] = caption; }
    void clearGrid() override { events.push_back("clear"); }
    void resetScroll(std::int32_t count) override {
        events.push_back("scroll:" + std::to_string(count));
    }
    void drawGrid(const std::string& view) override { events.push_back("draw:" + view); }
    void message(const std::string& text, int style) override { messages.push_back({text, style}); }

    std::vector<std::string> events;
    std::vector<std::string> progress;
    std::vector<SyncMessage> messages;
    std::map<SyncTab, std::string> tabs;
    bool syncButtonsVisible = true;
    bool progressVisible = false;
    std::optional<SyncDirection> stopShown;
};

// The real file system with a hand in it: a copy can be replaced by a chosen answer, and the
// copies and folder creations asked for are recorded in order.
class FaultyFileSystem : public FileSystemServices {
  public:
    bool enumerate(const std::string& folder, const Visitor& visit) override {
        return real.enumerate(folder, visit);
    }
    bool folderexists(const std::string& path) override { return real.folderexists(path); }
    bool fileexists(const std::string& path) override { return real.fileexists(path); }
    std::optional<FileStatus> status(const std::string& path) override { return real.status(path); }
    CopyResult copyFile(const std::string& source, const std::string& target,
                        const std::string& targetRoot,
                        const CopyExpectation& expectation) override {
        copies.push_back({source, target});
        if (beforeCopy)
            if (auto answer = beforeCopy(source, target))
                return *answer;
        CopyResult result = real.copyFile(source, target, targetRoot, expectation);
        if (result == CopyResult::Copied && afterCopy)
            afterCopy(target);
        return result;
    }
    bool createFolder(const std::string& path, const std::string& root,
                      const std::string& modelFolder) override {
        folders.push_back(path);
        return real.createFolder(path, root, modelFolder);
    }
    RootTraits rootTraits(const std::string& root) override {
        ++traitLookups;
        return traitsOf ? traitsOf(root) : real.rootTraits(root);
    }

    PosixFileSystem real;
    std::function<std::optional<CopyResult>(const std::string&, const std::string&)> beforeCopy;
    std::vector<std::pair<std::string, std::string>> copies;
    std::vector<std::string> folders;
    // What a file system of a coarser time does to a copied target; the traits it reports.
    std::function<void(const std::string& target)> afterCopy;
    std::function<RootTraits(const std::string& root)> traitsOf;
    int traitLookups = 0;
};

class SyncFixture : public ::testing::Test {
  protected:
    TempTree one;
    TempTree two;
    FaultyFileSystem fs;
    CompareStore store;
    ViewState view;
    CompareOptions options;
    FileFilter& filter = options.filter;
    SyncState state;
    RecordingSyncUi ui;
    ScriptedYielder yielder;
    SyncContext ctx{store, view, options, fs, yielder, state, ui};

    // Compares the two trees and shows the view the window shows afterwards.
    void compare() {
        store.ResetLists();
        store.Folder1 = one.root();
        store.Folder2 = two.root();
        CompareObserver quiet;
        CompareEngine(fs, yielder, store, options, quiet).Run();
        show(store.NewChgCount() >= 1 ? "NewChg" : "Same");
    }
    void show(const std::string& viewCode) {
        view.CurrentView = viewCode;
        int index = FindSyncView(viewCode);
        if (index >= 0)
            view.CurrentViewTitle = kSyncViews[static_cast<std::size_t>(index)].title;
    }
    SyncCommandOutcome sync(SyncDirection direction = SyncDirection::Both) {
        return RunSyncCommand(ctx, direction);
    }

    // Paths of a list's entries below their roots (the Folder 1 path where there is one).
    std::vector<std::string> relative(const CompareTable& list) const {
        std::vector<std::string> out;
        list.forEach([&](const CompareEntry& e) {
            out.push_back(!e.File1.empty() ? e.File1.substr(store.Folder1.size())
                                           : e.File2.substr(store.Folder2.size()));
        });
        std::sort(out.begin(), out.end());
        return out;
    }
    static bool exists(const std::string& path) {
        std::error_code ec;
        return std::filesystem::symlink_status(path, ec).type() !=
               std::filesystem::file_type::not_found;
    }
    // Every entry below a folder, at any depth.
    static std::vector<std::string> everything(const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
            std::string below = e.path().string().substr(folder.size());
            if (below.starts_with('/'))
                below.erase(0, 1);
            out.push_back(below);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    const SyncMessage& lastMessage() const { return ui.messages.back(); }
};

}  // namespace pairwell::testing
