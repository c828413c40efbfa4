// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compare/CompareEngine.h"
#include "compare/CompareStore.h"
#include "compare/ComparisonInputs.h"
#include "compare/FileClassifier.h"
#include "compare/FileFilter.h"
#include "grid/ViewState.h"
#include "memory/PairMemory.h"
#include "platform/GuiYielder.h"
#include "remote/SideOpener.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollBar;

namespace pairwell {

class ClickLabel;

// The window's widgets a comparison reads and drives, by their names.
struct CompareWidgets {
    QPushButton* Command3 = nullptr;  // Compare, and Stop while a comparison runs
    QComboBox* Combo1 = nullptr;
    QComboBox* Combo2 = nullptr;
    QLineEdit* TextFileName = nullptr;
    QScrollBar* VScroll1 = nullptr;
    QCheckBox* CheckSync = nullptr;
    ClickLabel* lblComparing = nullptr;
    ClickLabel* LabelTip = nullptr;
    ClickLabel* LabelNewFile = nullptr;  // the four view tabs, whose captions count the lists
    ClickLabel* LabelChgFile = nullptr;
    ClickLabel* LabelNewChgFile = nullptr;
    ClickLabel* LabelAllFile = nullptr;
};

// The run's state and services a comparison shares with the rest of the window.
struct CompareShared {
    CompareStore& store;
    ViewState& view;
    const FileFilter& filter;
    const std::string& ignoreText;  // the pair's ignore rules as typed, one a line
    GuiYielder& yielder;
    FileSystemServices& fs;
};

// What a comparison asks of the window around it.
struct CompareWindowCalls {
    std::function<bool()> syncing;
    std::function<bool()> closing;
    std::function<ComparisonInputs()> currentInputs;
    std::function<bool()> compareByContent;  // same-size files judged by their bytes
    std::function<void(const std::string&, const std::string&)> recordComparedPair;
    std::function<void()> hidePanel;
    std::function<void(const std::string&, int)> message;
    std::function<void()> resetPendingCounters;
    // The grid's bar at the top of a list of so many entries, drawn by refreshGrid after.
    std::function<void(std::int32_t)> scrollGridToTop;
    std::function<void(std::optional<View>)> refreshGrid;
    std::function<void()> syncAfterCompare;
    // Opens a far folder's side, giving up (ssh ended) once stop is raised; none: such a folder
    // is refused.
    std::function<OpenedSide(const RemoteName& name, const std::string& root,
                             std::shared_ptr<const std::atomic<bool>> stop)>
        openRemote;
};

// The Compare button, which is also the Stop button while a comparison runs, and the lists'
// captions while it fills them.
class CompareController : private CompareObserver {
  public:
    CompareController(CompareWidgets widgets, CompareShared shared, CompareWindowCalls calls);
    ~CompareController() override;

    void Command3_Click();
    // The tab captions and the countdown, when the lists changed since they were last drawn.
    void flushComparisonCaptions();

    bool comparing() const { return comparing_; }
    bool compareButtonStops() const { return compareButtonStops_; }
    // What the last comparison was made from; nothing before the first.
    const std::optional<ComparisonInputs>& comparedInputs() const { return comparedInputs_; }
    // The ignore rules, as typed, the last comparison left out files by.
    const std::string& comparedIgnoreText() const { return comparedIgnoreText_; }
    // Whether the last comparison judged same-size files by their bytes.
    const bool& comparedByContent() const { return comparedByContent_; }
    // The records the last comparison judged by, for the sync of its lists; none without memory.
    const std::unique_ptr<PairMemory>& comparedMemory() const { return comparedMemory_; }

  private:
    // The captions and the countdown follow the lists lazily, at the next pass of the event
    // loop, so a walk does not pay for label updates per file.
    void countsChanged(const CompareStore&) override { captionsStale_ = true; }
    void filesLeftChanged(std::int32_t) override { captionsStale_ = true; }
    // The bytes read so far on the status line, at most once per progress interval.
    void contentRead(std::int64_t done, std::int64_t total) override;
    // A far folder's listing so far on the status line, at most once per progress interval.
    void listingGrew(int side, std::int64_t files) override;
    // The memory's and the hash cache's notes of this run on the status line, or nothing.
    void showNotes();
    // A far folder's side, opened off the window's thread while the status says so and the
    // window goes on answering: Stop gives up the wait at once.
    OpenedSide openFarSide(const RemoteName& name, const std::string& root);
    void resetForComparison();
    void showCompareButtonAs(bool stop);
    void finishComparison();
    // An error ended the comparison: said, the Compare button back, no lists to sync.
    void failComparison(const CompareOutcome& outcome);
    // The folders that could not be read and the files that changed while read, in one box.
    void ShowLeftOutFiles();

    CompareWidgets w_;
    CompareShared shared_;
    CompareWindowCalls calls_;
    std::unique_ptr<PairMemory> comparedMemory_;
    std::optional<ComparisonInputs> comparedInputs_;
    std::string comparedIgnoreText_;
    bool comparedByContent_ = false;
    std::string memoryNote_;  // what the memory said during the last open
    std::string cacheNote_;   // what the hash cache said when opened or saved, if not ok
    // When the bytes read were last shown; nothing while none were this run.
    std::optional<std::chrono::steady_clock::time_point> contentShown_;
    // When a far listing's count was last shown; nothing while none was this run.
    std::optional<std::chrono::steady_clock::time_point> listingShown_;
    // The threads of far sides given up by a Stop, joined when the controller goes.
    std::vector<std::thread> lettingGo_;
    bool comparing_ = false;
    bool compareButtonStops_ = false;  // Command3 is the Stop button of the running comparison
    bool captionsStale_ = false;
};

}  // namespace pairwell
