// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "compare/CompareStore.h"
#include "compare/ComparisonInputs.h"
#include "compare/FileFilter.h"
#include "grid/ViewState.h"
#include "memory/PairMemory.h"
#include "platform/DesktopNotifier.h"
#include "platform/Dialogs.h"
#include "platform/GuiYielder.h"
#include "sync/SyncCallback.h"
#include "sync/SyncContext.h"
#include "sync/SyncOutcome.h"
#include "sync/SyncProgress.h"
#include "sync/SyncState.h"

class QAction;
class QLineEdit;
class QObject;
class QProgressBar;
class QPushButton;
class QScrollBar;
class QWidget;

namespace pairwell {

class ClickLabel;

// The window's widgets a sync reads and drives, by their names.
struct SyncWidgets {
    QPushButton* Command4 = nullptr;  // double sync
    QPushButton* Command5 = nullptr;  // left to right
    QPushButton* Command6 = nullptr;  // right to left
    QPushButton* Command8 = nullptr;  // the Stop buttons of the three, in the same places
    QPushButton* Command9 = nullptr;
    QPushButton* Command10 = nullptr;
    QAction* mnuDoubleSync = nullptr;
    QAction* mnuLeftSync = nullptr;
    QAction* mnuRightSync = nullptr;
    QAction* mnuRememberLastSync = nullptr;
    QAction* mnuKeepReplacedInTrash = nullptr;
    QAction* mnuConfirmBeforeSync = nullptr;
    QAction* mnuExportSyncResults = nullptr;
    QLineEdit* TextFileName = nullptr;
    QScrollBar* VScroll1 = nullptr;
    ClickLabel* lblComparing = nullptr;
    ClickLabel* LabelTip = nullptr;
    std::array<ClickLabel*, 4> tabs{};  // the view tabs, the Same/Total one last
    QWidget* SyncProgressArea = nullptr;
    QProgressBar* SyncProgressBar = nullptr;
    ClickLabel* LabelSyncProgress = nullptr;
};

// The run's state and services a sync shares with the rest of the window.
struct SyncShared {
    CompareStore& store;
    ViewState& view;
    const FileFilter& filter;
    GuiYielder& yielder;
    FileSystemServices& fs;
    Dialogs& dialogs;
    DesktopNotifier& notifier;
    std::function<SyncClock::time_point()> now;  // what syncs are timed by
    // What the last comparison was made from and judged by, written by the comparison.
    const std::optional<ComparisonInputs>& comparedInputs;
    const std::unique_ptr<PairMemory>& comparedMemory;
    // The pair's ignore rules as typed now, and as the last comparison went by them.
    const std::string& ignoreText;
    const std::string& comparedIgnoreText;
    // Whether the last comparison judged same-size files by their bytes.
    const bool& comparedByContent;
};

// What a sync asks of the window around it.
struct SyncWindowCalls {
    std::function<bool()> refusesRuns;  // a comparison fills the lists, or the window closes
    std::function<ComparisonInputs()> currentInputs;
    std::function<bool()> compareByContent;  // the next comparison's choice, as shown now
    std::function<bool()> verifyByContent;   // each copy read back and checked byte for byte
    std::function<void()> hidePanel;
    std::function<void(const std::string&, int)> message;
    std::function<void()> clearGridRows;
    // The grid's bar at the top of a list of so many entries, drawn by refreshGrid after.
    std::function<void(std::int32_t)> scrollGridToTop;
    std::function<void(View)> refreshGrid;
    std::function<bool()> windowActive;
};

// The three sync commands with their Stop buttons, tips, questions and progress.
class SyncController {
  public:
    // Steps of the progress bar: fine enough that a 2 GiB copy moves it every few megabytes.
    static constexpr int kBarSteps = 1000;

    SyncController(SyncWidgets widgets, SyncShared shared, SyncWindowCalls calls);
    ~SyncController();

    // The buttons and menu items to their commands; context owns the connections and filters
    // the buttons' mouse moves.
    void connectControls(QObject* context);
    // The double, left and right commands: one handler, told apart by their mode.
    void SyncCommand_Click(SyncMode mode);
    void SyncButton_MouseMove(QObject* button);

    SyncState& state() { return sync_; }
    bool busy() const { return sync_.Busy; }
    void stop() { sync_.StopSync = true; }
    // The rows of the last sync that ran, kept for its tips and export.
    const SyncLog& lastSync() const { return lastSync_; }

  private:
    friend class WindowSyncProgress;
    // The free-space question and, when asked for, the plan shown first: false to sync nothing.
    bool confirmPlan(SyncContext& context, SyncMode mode, View view);
    // The sync's progress in the status area, over the status line while a pass runs.
    void showSyncProgress(bool visible);
    void paintSyncProgress(const SyncProgress& progress);
    // A desktop notice for a long sync that ended while the window was not in front.
    void noticeSyncEnd(const SyncReport& report, SyncClock::duration took);

    SyncWidgets w_;
    SyncShared shared_;
    SyncWindowCalls calls_;
    SyncState sync_;
    SyncLog lastSync_;
    std::string memoryNote_;  // what the memory said during the last sync's open or write
};

}  // namespace pairwell
