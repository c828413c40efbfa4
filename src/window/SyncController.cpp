// SPDX-License-Identifier: GPL-3.0-or-later
// The three synchronisation commands, their Stop buttons, tips and progress.
#include "window/SyncController.h"

#include <QAction>
#include <QFontMetrics>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "compare/VocabularyCodes.h"
#include "remember/SyncWithMemory.h"
#include "sync/SyncCommand.h"
#include "sync/SyncNotice.h"
#include "sync/SyncOutcome.h"
#include "sync/SyncPlan.h"
#include "sync/SyncResult.h"
#include "window/ClickLabel.h"
#include "window/SyncMessages.h"

namespace pairwell {

// The phases of a sync command shown on the window's controls.
class WindowSyncProgress : public SyncCallback {
  public:
    explicit WindowSyncProgress(SyncController& c) : c_(c), w_(c.w_) {}

    static void HideStopButtons(const SyncWidgets& w) {
        for (QPushButton* b : {w.Command8, w.Command9, w.Command10})
            b->hide();
    }

    void commandStarted() override {
        // Timed from here: the questions asked before are the user's time.
        started_ = c_.shared_.now();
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
        c_.showSyncProgress(true);
    }
    void progress(const SyncProgress& progress) override { c_.paintSyncProgress(progress); }
    void rowsLeft(std::int32_t rowsLeft) override { setProgressCaption(std::to_string(rowsLeft)); }
    void passEnded(bool completed) override {
        if (completed)
            setProgressCaption("OK");
        showProgress(false);
        c_.showSyncProgress(false);
        HideStopButtons(w_);
    }
    void verificationStarted() override {
        c_.calls_.clearGridRows();
        c_.shared_.view.FirstRow = 0;
        for (View list : kResultViews)
            setTabCaption(list, ResultTabStartCaption(list));
    }
    void verificationRow(View list, std::int32_t count) override {
        setTabCaption(list, ResultTabCaption(list, count));
    }
    void verificationEnded(std::int32_t synchronizedRows) override {
        showProgress(false);
        // The rows are cleared here and the result drawn at the end.
        c_.calls_.scrollGridToTop(synchronizedRows);
        c_.calls_.clearGridRows();
    }
    void error(const SyncError& e) override {
        const SyncMessage m = SyncErrorMessage(e);
        c_.calls_.message(m.text, m.style);
    }
    void finished(const SyncReport& report) override {
        c_.showSyncProgress(false);
        // Before the result's box, which waits for the user who may be elsewhere.
        c_.noticeSyncEnd(report, c_.shared_.now() - started_);
        switch (report.outcome) {
            case SyncCommandOutcome::Synchronized:
            case SyncCommandOutcome::Canceled:
                // Kept before the drawing: the failed rows take their reasons as tips.
                c_.lastSync_ = SyncLog(report, c_.shared_.store.Folder1, c_.shared_.store.Folder2);
                w_.mnuExportSyncResults->setEnabled(true);
                c_.calls_.refreshGrid(View::SyncAll);
                showEndBox(report);
                restoreButtons();
                break;
            case SyncCommandOutcome::NothingToDo:
                showEndBox(report);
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
    void showEndBox(const SyncReport& report) {
        const SyncMessage box = SyncEndBox(report);
        c_.calls_.message(box.text, box.style);
    }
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
        w_.tabs[3]->setVisible(!visible);
    }
    // The result lists have the four tabs in their order.
    void setTabCaption(View list, const std::string& caption) {
        const auto tab = std::find(std::begin(kResultViews), std::end(kResultViews), list);
        w_.tabs[static_cast<std::size_t>(tab - std::begin(kResultViews))]->setText(
            QString::fromStdString(caption));
    }

    SyncController& c_;
    const SyncWidgets& w_;
    SyncClock::time_point started_{};
};

SyncController::SyncController(SyncWidgets widgets, SyncShared shared, SyncWindowCalls calls)
    : w_(widgets), shared_(std::move(shared)), calls_(std::move(calls)) {}

SyncController::~SyncController() = default;

void SyncController::connectControls(QObject* context) {
    const std::pair<QPushButton*, SyncMode> commands[] = {{w_.Command4, SyncMode::All},
                                                          {w_.Command5, SyncMode::Left_to_Right},
                                                          {w_.Command6, SyncMode::Right_to_Left}};
    for (auto [button, mode] : commands) {
        QObject::connect(button, &QPushButton::clicked, context,
                         [this, mode] { SyncCommand_Click(mode); });
        button->setMouseTracking(true);
        button->installEventFilter(context);
    }
    QObject::connect(w_.mnuDoubleSync, &QAction::triggered, context,
                     [this] { SyncCommand_Click(SyncMode::All); });
    QObject::connect(w_.mnuLeftSync, &QAction::triggered, context,
                     [this] { SyncCommand_Click(SyncMode::Left_to_Right); });
    QObject::connect(w_.mnuRightSync, &QAction::triggered, context,
                     [this] { SyncCommand_Click(SyncMode::Right_to_Left); });
    for (QPushButton* stop : {w_.Command8, w_.Command9, w_.Command10})
        QObject::connect(stop, &QPushButton::clicked, context, [this] {
            PressSyncStop(sync_);
            WindowSyncProgress::HideStopButtons(w_);
        });
}

void SyncController::SyncCommand_Click(SyncMode mode) {
    // The lists are still being filled by a comparison, or the window is going away.
    if (calls_.refusesRuns())
        return;
    // The panel's row would change under the pass; the filter of this run stays its own.
    calls_.hidePanel();
    CompareOptions runOptions;
    runOptions.filter = shared_.filter;
    const std::optional<View> view = shared_.view.CurrentView;
    // Lists of other folders or other choices than those shown would sync what nobody sees.
    if (view && IsComparisonView(*view) && shared_.comparedInputs) {
        std::string stale = StaleListsReason(*shared_.comparedInputs, calls_.currentInputs());
        // Rules changed since would have listed other files.
        if (stale.empty() && shared_.ignoreText != shared_.comparedIgnoreText)
            stale = kOptionsChangedMessage;
        // Lists judged by times propose what a judging by bytes might call the same, and back.
        if (stale.empty() && calls_.compareByContent &&
            calls_.compareByContent() != shared_.comparedByContent)
            stale = kOptionsChangedMessage;
        if (!stale.empty()) {
            calls_.message(stale, MessageStyle::Exclamation);
            return;
        }
    }
    if (view && IsComparisonView(*view) && shared_.store.StopCompare &&
        !shared_.dialogs.askYesNoDefaultNo("The comparison was stopped: the lists are incomplete."
                                           "\r\n\r\nSynchronize the files found so far anyway?",
                                           MessageStyle::Exclamation))
        return;
    // With memory, only a sync of the lists of a comparison with memory takes the pair and may
    // delete: any other would write a memory of lists nobody compared.
    const bool remembering = w_.mnuRememberLastSync->isChecked() && !busy() && view &&
                             IsComparisonView(*view) && shared_.comparedMemory;
    std::unique_ptr<PairMemory> memory;
    std::optional<SyncWithMemory> withMemory;
    if (remembering) {
        memoryNote_.clear();
        memory = std::make_unique<PairMemory>([this](const std::string& text) {
            memoryNote_ += memoryNote_.empty() ? text : "; " + text;
        });
        if (!memory->open(shared_.fs, shared_.store.Folder1, shared_.store.Folder2, true)) {
            calls_.message(memoryNote_ + "\r\n\r\nNothing synchronized.",
                           MessageStyle::Exclamation);
            return;
        }
        // The rows were judged by the comparison's records, so the sync goes by them too.
        withMemory.emplace(*memory, shared_.comparedMemory->records());
        runOptions.remembered = withMemory->remembering().before;
        const std::string reason = withMemory->massDeletionReason(shared_.store, *view, mode);
        if (!reason.empty() &&
            !shared_.dialogs.askYesNoDefaultNo(
                reason + "\r\n\r\nSynchronize and delete them anyway?", MessageStyle::Exclamation))
            return;
    }
    WindowSyncProgress progress(*this);
    SyncContext context{
        shared_.store,
        runOptions,
        shared_.fs,
        shared_.yielder,
        sync_,
        progress,
        withMemory ? &withMemory->remembering() : nullptr,
        w_.mnuRememberLastSync->isChecked() || w_.mnuKeepReplacedInTrash->isChecked(),
        shared_.now};
    context.verifyContent = calls_.verifyByContent && calls_.verifyByContent();
    if (!busy() && view && IsComparisonView(*view) && !confirmPlan(context, mode, *view))
        return;
    const SyncReport report = RunSyncCommand(context, mode, view);
    if (withMemory) {
        memoryNote_.clear();
        if (!withMemory->finish(context, report))
            calls_.message(memoryNote_, MessageStyle::Critical);
    }
    calls_.hidePanel();
}

bool SyncController::confirmPlan(SyncContext& context, SyncMode mode, View view) {
    // The plan's refusals are the pass's to file; a sync not started leaves none behind.
    const std::vector<FailReason> reasons = shared_.store.FailReasons;
    const SyncPlan plan = PlanSync(context, mode, view);
    shared_.store.FailReasons = reasons;
    // Nothing to do is the command's own message.
    if (!plan.acts())
        return true;
    // Asked before the first copy: a disk that fills up half way leaves a half-done sync.
    const std::string shortfall = SpaceShortfallText(SpaceShortfalls(plan));
    if (!shortfall.empty()) {
        if (!shared_.dialogs.askYesNoDefaultNo(
                "Not enough free space: " + shortfall + ".\r\n\r\nSynchronize anyway?",
                MessageStyle::Exclamation))
            return false;
    }
    if (!w_.mnuConfirmBeforeSync->isChecked())
        return true;
    const SyncPlanTexts shown = SyncPlanText(plan, shared_.store);
    return shared_.dialogs.confirmSync(shown.text, shown.details, "Confirm Before Sync");
}

void SyncController::SyncButton_MouseMove(QObject* button) {
    const SyncMode mode = button == w_.Command4   ? SyncMode::All
                          : button == w_.Command5 ? SyncMode::Left_to_Right
                                                  : SyncMode::Right_to_Left;
    if (std::optional<std::string> tip = SyncTip(mode, shared_.view.CurrentViewTitle))
        w_.LabelTip->setText(QString::fromStdString(*tip));
}

void SyncController::showSyncProgress(bool visible) {
    if (visible) {
        w_.SyncProgressBar->setValue(0);
        w_.LabelSyncProgress->setText(QString());
        w_.SyncProgressArea->raise();
    }
    w_.SyncProgressArea->setVisible(visible);
}

void SyncController::paintSyncProgress(const SyncProgress& progress) {
    w_.SyncProgressBar->setValue(
        static_cast<int>(std::lround(std::clamp(progress.share(), 0.0, 1.0) * kBarSteps)));
    const QFontMetrics metrics(w_.LabelSyncProgress->font());
    const QString file = metrics.elidedText(QString::fromStdString(progress.currentFile),
                                            Qt::ElideMiddle, w_.LabelSyncProgress->width());
    w_.LabelSyncProgress->setText(file + "\n" + QString::fromStdString(progress.figuresText()));
}

void SyncController::noticeSyncEnd(const SyncReport& report, SyncClock::duration took) {
    if (const std::optional<SyncNotice> notice = SyncEndNotice(report, took, calls_.windowActive()))
        shared_.notifier.notify(notice->summary, notice->body);
}

}  // namespace pairwell
