// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compare/CompareEngine.h"
#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"
#include "sync/SyncCommand.h"
#include "sync/SyncPass.h"
#include "sync/SyncResult.h"
#include "window/SyncMessages.h"

namespace pairwell::testing {

// Remembers every phase of a synchronisation, in order.
class RecordingSyncCallback : public SyncCallback {
  public:
    void commandStarted() override { events.push_back("started"); }
    void passStarted(SyncMode mode, std::int32_t rowsToDo) override {
        events.push_back("pass:" + std::to_string(rowsToDo));
        progress.push_back("Sync ...");
        stopShown = mode;
        passRunning = true;
    }
    void rowsLeft(std::int32_t rowsLeft) override { progress.push_back(std::to_string(rowsLeft)); }
    void rowDone(std::int32_t index, bool copied) override { rows.emplace_back(index, copied); }
    void passEnded(bool completed) override {
        events.push_back(completed ? "pass-end" : "pass-error");
        if (completed)
            progress.push_back("OK");
        stopShown.reset();
        passRunning = false;
    }
    void verificationStarted() override {
        events.push_back("verify");
        for (View list : kResultViews)
            tabs[list] = ResultTabStartCaption(list);
    }
    void verificationRow(View list, std::int32_t count) override {
        tabs[list] = ResultTabCaption(list, count);
    }
    void verificationEnded(std::int32_t rows) override {
        events.push_back("verified:" + std::to_string(rows));
    }
    void error(const SyncError& error) override { messages.push_back(SyncErrorMessage(error)); }
    void finished(const SyncReport& report) override {
        events.push_back("finished");
        if (SyncMessage end = SyncEndMessage(report); !end.text.empty())
            messages.push_back(end);
    }

    std::vector<std::string> events;
    std::vector<std::string> progress;  // "Sync ...", the countdown, "OK"
    std::vector<std::pair<std::int32_t, bool>> rows;
    std::vector<SyncMessage> messages;  // errors and the closing message, as the boxes would come
    std::map<View, std::string> tabs;   // each result list's tab caption
    bool passRunning = false;
    std::optional<SyncMode> stopShown;  // the mode of the pass running
};

// The real file system with a hand in it: a copy can be replaced by a chosen answer, and the
// copies and folder creations asked for are recorded in order. A batch copy counts as asked
// for when it is put in place, which is when a copy made alone would have been made; a try
// to stage it that failed (a folder missing) counts as one more copy asked for then.
class FaultyFileSystem : public PosixFileSystem {
  public:
    class RecordingBatch : public CopyBatch {
      public:
        RecordingBatch(FaultyFileSystem& fs, std::unique_ptr<CopyBatch> real)
            : fs_(fs), real_(std::move(real)) {}
        std::size_t stage(const std::vector<CopyRequest>& requests,
                          std::vector<bool>& staged) override {
            return record(requests, staged, real_->stage(requests, staged));
        }
        std::size_t stageAhead(const std::vector<CopyRequest>& requests,
                               std::vector<bool>& staged) override {
            std::vector<CopyRequest> window = requests;
            if (fs_.windowFiles > 0 && window.size() > fs_.windowFiles)
                window.resize(fs_.windowFiles);
            const std::size_t taken = real_->stageAhead(window, staged);
            if (!window.empty())
                fs_.batchSteps.push_back("stage " + std::to_string(window.front().slot));
            staged.resize(requests.size(), false);
            return record(requests, staged, taken);
        }
        int windowsAhead() const override { return fs_.windowsAhead; }
        bool ready(std::size_t slot) override { return real_->ready(slot); }
        std::size_t record(const std::vector<CopyRequest>& requests,
                           const std::vector<bool>& staged, std::size_t taken) {
            for (std::size_t k = 0; k < taken; ++k)
                if (staged[k])
                    asked_[requests[k].slot] = {requests[k].source, requests[k].target};
                else
                    ++failedStages_[requests[k].slot];
            return taken;
        }
        CopyResult commit(std::size_t slot) override {
            fs_.batchSteps.push_back("commit " + std::to_string(slot));
            const auto [source, target] = asked_.at(slot);
            asked_.erase(slot);
            for (int k = failedStages_[slot]; k > 0; --k)
                fs_.copies.push_back({source, target});
            failedStages_.erase(slot);
            fs_.copies.push_back({source, target});
            if (fs_.beforeCopy)
                if (auto answer = fs_.beforeCopy(source, target)) {
                    real_->discard(slot);
                    return *answer;
                }
            CopyResult result = real_->commit(slot);
            if (result == CopyResult::Copied && fs_.afterCopy)
                fs_.afterCopy(target);
            return result;
        }
        void discard(std::size_t slot) override {
            asked_.erase(slot);
            real_->discard(slot);
        }
        std::vector<SettledCopy> settled() override { return real_->settled(); }
        std::vector<SettledCopy> settle() override { return real_->settle(); }
        void removeEmptyFolder(const std::string& folder, const std::string& root) override {
            real_->removeEmptyFolder(folder, root);
        }

      private:
        FaultyFileSystem& fs_;
        std::unique_ptr<CopyBatch> real_;
        std::map<std::size_t, std::pair<std::string, std::string>> asked_;
        std::map<std::size_t, int> failedStages_;
    };

    std::unique_ptr<CopyBatch> beginCopyBatch() override {
        return std::make_unique<RecordingBatch>(*this, PosixFileSystem::beginCopyBatch());
    }
    CopyResult copyFile(const std::string& source, const std::string& target,
                        const std::string& targetRoot,
                        const CopyExpectation& expectation) override {
        copies.push_back({source, target});
        if (beforeCopy)
            if (auto answer = beforeCopy(source, target))
                return *answer;
        CopyResult result = PosixFileSystem::copyFile(source, target, targetRoot, expectation);
        if (result == CopyResult::Copied && afterCopy)
            afterCopy(target);
        return result;
    }
    bool createFolder(const std::string& path, const std::string& root,
                      const std::string& modelFolder) override {
        folders.push_back(path);
        return PosixFileSystem::createFolder(path, root, modelFolder);
    }
    RootTraits rootTraits(const std::string& root) override {
        ++traitLookups;
        return traitsOf ? traitsOf(root) : PosixFileSystem::rootTraits(root);
    }
    std::optional<std::int64_t> freeSpace(const std::string& folder) override {
        return freeOf ? freeOf(folder) : PosixFileSystem::freeSpace(folder);
    }
    std::optional<std::int64_t> probeTimePrecision(const std::string& folder) override {
        probes.push_back({folder, copies.size()});
        return probeOf ? probeOf(folder) : PosixFileSystem::probeTimePrecision(folder);
    }

    std::function<std::optional<CopyResult>(const std::string&, const std::string&)> beforeCopy;
    std::vector<std::pair<std::string, std::string>> copies;
    std::vector<std::string> folders;
    // What a file system of a coarser time does to a copied target; the traits it reports.
    std::function<void(const std::string& target)> afterCopy;
    std::function<RootTraits(const std::string& root)> traitsOf;
    int traitLookups = 0;
    // The folders whose time precision was probed, each with the copies made before; what the
    // probe answers.
    std::vector<std::pair<std::string, std::size_t>> probes;
    std::function<std::optional<std::int64_t>(const std::string& folder)> probeOf;
    // Copies a batch stages at most in one window (0: as the real batch takes them), the
    // windows it wants kept ahead, and its windows and commits in order ("stage 4", "commit 0").
    std::size_t windowFiles = 0;
    int windowsAhead = 1;
    std::vector<std::string> batchSteps;
    // The free space a folder's file system reports.
    std::function<std::optional<std::int64_t>(const std::string& folder)> freeOf;
};

class SyncFixture : public ::testing::Test {
  protected:
    TempTree one;
    TempTree two;
    FaultyFileSystem fs;
    CompareStore store;
    std::optional<View> shown;  // the view the grid shows
    CompareOptions options;
    FileFilter& filter = options.filter;
    SyncState state;
    RecordingSyncCallback ui;
    ScriptedYielder yielder;
    SyncContext ctx{store, options, fs, yielder, state, ui};
    SyncReport report;

    // Compares the two trees and shows the view the window shows afterwards.
    void compare() {
        store.ResetLists();
        store.Folder1 = one.root();
        store.Folder2 = two.root();
        CompareObserver quiet;
        CompareEngine(fs, yielder, store, options, quiet).Run();
        show(ViewAfterCompare(store));
    }
    void show(std::optional<View> view) { shown = view; }
    SyncCommandOutcome sync(SyncMode mode = SyncMode::All) {
        report = RunSyncCommand(ctx, mode, shown);
        return report.outcome;
    }

    // Paths of a list's entries below their roots (the Folder 1 path where there is one).
    std::vector<std::string> relative(const CompareTable& list) const {
        std::vector<std::string> out;
        list.forEach([&](const CompareEntry& e) { out.emplace_back(RelativePath(e, store)); });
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
    // Why the row of file path was not done, as one line tells it; "" when nothing was kept.
    std::string reasonOf(const std::string& path) const {
        const FailReason* kept = store.FailReasonOf(path);
        return kept ? kept->action + " " + kept->where + ": " + kept->reason : std::string();
    }
};

}  // namespace pairwell::testing
