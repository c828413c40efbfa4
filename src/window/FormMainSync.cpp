// SPDX-License-Identifier: GPL-3.0-or-later
// The three synchronisation commands, their Stop buttons and tips.
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <iterator>
#include <optional>

#include "compare/VocabularyCodes.h"
#include "remember/SyncWithMemory.h"
#include "sync/SyncCommand.h"
#include "sync/SyncOutcome.h"
#include "sync/SyncPlan.h"
#include "sync/SyncResult.h"
#include "window/ClickLabel.h"
#include "window/FormMain.h"

namespace pairwell {

// The phases of a sync command shown on the window's controls.
class WindowSyncProgress : public SyncCallback {
  public:
    explicit WindowSyncProgress(FormMain& w) : w_(w) {}

    // Static, so that a Stop button's click handler can call it without a progress object.
    static void HideStopButtons(FormMain& w) {
        for (QPushButton* b : {w.Command8, w.Command9, w.Command10})
            b->hide();
    }

    void commandStarted() override {
        // Timed from here: the questions asked before are the user's time.
        started_ = w_.now_();
        w_.TextFileName->setText(QString());
    }
    void passStarted(SyncMode mode, std::int32_t) override {
        showSyncButtons(false);
        QPushButton* stop = mode == SyncMode::All             ? w_.Command10
                            : mode == SyncMode::Left_to_Right ? w_.Command9
                                                              : w_.Command8;
        stop->show();
        stop->raise();
        setProgressCaption("Sync ...");
        showProgress(true);
        w_.showSyncProgress(true);
    }
    void progress(const SyncProgress& progress) override { w_.paintSyncProgress(progress); }
    void rowsLeft(std::int32_t rowsLeft) override { setProgressCaption(std::to_string(rowsLeft)); }
    void passEnded(bool completed) override {
        if (completed)
            setProgressCaption("OK");
        showProgress(false);
        w_.showSyncProgress(false);
        HideStopButtons(w_);
    }
    void verificationStarted() override {
        w_.ClearGridRows();
        w_.view_.FirstRow = 0;
        for (View list : kResultViews)
            setTabCaption(list, ResultTabStartCaption(list));
    }
    void verificationRow(View list, std::int32_t count) override {
        setTabCaption(list, ResultTabCaption(list, count));
    }
    void verificationEnded(std::int32_t synchronizedRows) override {
        showProgress(false);
        w_.VScroll1->setMinimum(0);
        w_.ResetGridScroll(synchronizedRows);
        w_.VScroll1->setSingleStep(1);
        w_.VScroll1->setPageStep(25);
        w_.VScroll1->setValue(0);
        w_.ClearGridRows();
        w_.view_.FirstRow = 0;
    }
    void error(const SyncMessage& m) override { w_.message(m.text, m.style); }
    void finished(const SyncReport& report) override {
        w_.showSyncProgress(false);
        // Before the result's box, which waits for the user who may be elsewhere.
        w_.noticeSyncEnd(report, w_.now_() - started_);
        switch (report.outcome) {
            case SyncCommandOutcome::Synchronized:
            case SyncCommandOutcome::Canceled:
                // Kept before the drawing: the failed rows take their reasons as tips.
                w_.lastSync_ = SyncLog(report, w_.store_.Folder1, w_.store_.Folder2);
                w_.mnuExportSyncResults->setEnabled(true);
                w_.RefreshGrid(View::SyncAll);
                w_.message(
                    report.message.text + SyncOutcomeText(report, true) + MemoryOutcomeText(report),
                    report.message.style);
                restoreButtons();
                break;
            case SyncCommandOutcome::NothingToDo:
                w_.message(report.message.text + MemoryOutcomeText(report), report.message.style);
                break;
            case SyncCommandOutcome::Error:
                restoreButtons();
                break;
            case SyncCommandOutcome::Busy:
            case SyncCommandOutcome::NoView:
                break;
        }
    }

  private:
    void showSyncButtons(bool visible) {
        for (QPushButton* b : {w_.Command4, w_.Command5, w_.Command6})
            b->setVisible(visible);
    }
    void restoreButtons() {
        HideStopButtons(w_);
        showSyncButtons(true);
    }
    void setProgressCaption(const std::string& caption) {
        w_.lblComparing->setText(QString::fromStdString(caption));
    }
    // The progress label in front, or the Same/Total tab in its place.
    void showProgress(bool visible) {
        w_.lblComparing->setVisible(visible);
        if (visible)
            w_.lblComparing->raise();
        w_.LabelAllFile->setVisible(!visible);
    }
    // The result lists have the four tabs in their order.
    void setTabCaption(View list, const std::string& caption) {
        // The position in kResultViews is also the tab's index, so the order of the two must
        // match, and list has to be one of those views.
        const auto tab = std::find(std::begin(kResultViews), std::end(kResultViews), list);
        w_.tabs()[static_cast<std::size_t>(tab - std::begin(kResultViews))]->setText(
            QString::fromStdString(caption));
    }

    FormMain& w_;
    SyncClock::time_point started_{};
};

void FormMain::connectSyncControls() {
    const std::pair<QPushButton*, SyncMode> commands[] = {{Command4, SyncMode::All},
                                                          {Command5, SyncMode::Left_to_Right},
                                                          {Command6, SyncMode::Right_to_Left}};
    for (auto [button, mode] : commands) {
        connect(button, &QPushButton::clicked, this, [this, mode] { SyncCommand_Click(mode); });
        // Without mouse tracking a widget gets move events only while a mouse button is held, and
        // the tips are meant for a pointer that merely rests over the button.
        button->setMouseTracking(true);
        button->installEventFilter(this);
    }
    connect(mnuDoubleSync, &QAction::triggered, this, [this] { SyncCommand_Click(SyncMode::All); });
    connect(mnuLeftSync, &QAction::triggered, this,
            [this] { SyncCommand_Click(SyncMode::Left_to_Right); });
    connect(mnuRightSync, &QAction::triggered, this,
            [this] { SyncCommand_Click(SyncMode::Right_to_Left); });
    for (QPushButton* stop : {Command8, Command9, Command10})
        connect(stop, &QPushButton::clicked, this, [this] {
            // The request goes through the shared sync_ state. The Stop buttons disappear at once
            // rather than when the pass ends, so the click has a visible effect.
            PressSyncStop(sync_);
            WindowSyncProgress::HideStopButtons(*this);
        });
}

void FormMain::SyncCommand_Click(SyncMode mode) {
    // The lists are still being filled by a comparison, or the window is going away.
    if (comparing_ || closing_)
        return;
    // The panel's row would change under the pass; the filter of this run stays its own.
    hidePanel();
    CompareOptions runOptions;
    runOptions.filter = filter_;
    const std::optional<View> view = view_.CurrentView;
    // Lists of other folders or other choices than those shown would sync what nobody sees.
    if (view && IsComparisonView(*view) && comparedInputs_) {
        const std::string stale = StaleListsReason(*comparedInputs_, currentInputs());
        if (!stale.empty()) {
            message(stale, MessageStyle::Exclamation);
            return;
        }
    }
    if (view && IsComparisonView(*view) && store_.StopCompare &&
        !dialogs_->askYesNoDefaultNo("The comparison was stopped: the lists are incomplete."
                                     "\r\n\r\nSynchronize the files found so far anyway?",
                                     MessageStyle::Exclamation))
        return;
    // With memory, only a sync of the lists of a comparison with memory takes the pair and may
    // delete: any other would write a memory of lists nobody compared.
    const bool remembering = mnuRememberLastSync->isChecked() && !busySyncing() && view &&
                             IsComparisonView(*view) && comparedMemory_;
    std::unique_ptr<PairMemory> memory;
    std::optional<SyncWithMemory> withMemory;
    if (remembering) {
        memoryNote_.clear();
        memory = std::make_unique<PairMemory>([this](const std::string& text) {
            memoryNote_ += memoryNote_.empty() ? text : "; " + text;
        });
        if (!memory->open(*fs_, store_.Folder1, store_.Folder2, true)) {
            message(memoryNote_ + "\r\n\r\nNothing synchronized.", MessageStyle::Exclamation);
            return;
        }
        // The rows were judged by the comparison's records, so the sync goes by them too.
        withMemory.emplace(*memory, comparedMemory_->records());
        runOptions.remembered = withMemory->remembering().before;
        const std::string reason = withMemory->massDeletionReason(store_, *view, mode);
        if (!reason.empty() &&
            !dialogs_->askYesNoDefaultNo(reason + "\r\n\r\nSynchronize and delete them anyway?",
                                         MessageStyle::Exclamation))
            return;
    }
    WindowSyncProgress progress(*this);
    SyncContext context{store_,
                        runOptions,
                        *fs_,
                        yielder_,
                        sync_,
                        progress,
                        withMemory ? &withMemory->remembering() : nullptr,
                        mnuRememberLastSync->isChecked() || mnuKeepReplacedInTrash->isChecked(),
                        now_};
    if (!busySyncing() && view && IsComparisonView(*view) && !confirmPlan(context, mode, *view))
        return;
    const SyncReport report = RunSyncCommand(context, mode, view);
    if (withMemory) {
        memoryNote_.clear();
        if (!withMemory->finish(context, report))
            message(memoryNote_, MessageStyle::Critical);
    }
    hidePanel();
}

bool FormMain::confirmPlan(SyncContext& context, SyncMode mode, View view) {
    // The plan's refusals are the pass's to file; a sync not started leaves none behind.
    const std::vector<FailReason> reasons = store_.FailReasons;
    const SyncPlan plan = PlanSync(context, mode, view);
    store_.FailReasons = reasons;
    // Nothing to do is the command's own message.
    if (!plan.acts())
        return true;
    // Asked before the first copy: a disk that fills up half way leaves a half-done sync.
    const std::string shortfall = SpaceShortfallText(SpaceShortfalls(plan));
    if (!shortfall.empty()) {
        if (!dialogs_->askYesNoDefaultNo(
                "Not enough free space: " + shortfall + ".\r\n\r\nSynchronize anyway?",
                MessageStyle::Exclamation))
            return false;
    }
    if (!mnuConfirmBeforeSync->isChecked())
        return true;
    const SyncPlanTexts shown = SyncPlanText(plan, store_);
    return dialogs_->confirmSync(shown.text, shown.details, "Confirm Before Sync");
}

// An object other than Command4 or Command5 counts as the Right_to_Left button. When SyncTip has
// no text for the current view title, the label keeps its earlier tip.
void FormMain::SyncButton_MouseMove(QObject* button) {
    const SyncMode mode = button == Command4   ? SyncMode::All
                          : button == Command5 ? SyncMode::Left_to_Right
                                               : SyncMode::Right_to_Left;
    if (std::optional<std::string> tip = SyncTip(mode, view_.CurrentViewTitle))
        LabelTip->setText(QString::fromStdString(*tip));
}

void FormMain::resetPendingCounters() {
    sync_.ResetPending();
}

// Has to be called once comparing_ is false again, as SyncCommand_Click otherwise returns at once.
void FormMain::syncAfterCompare() {
    SyncCommand_Click(SyncMode::All);
}

bool FormMain::busySyncing() const {
    return sync_.Busy;
}

// Only sets the flag and does not wait, so the sync may still be busy when this returns.
void FormMain::stopRunningSync() {
    sync_.StopSync = true;
}

}  // namespace pairwell
