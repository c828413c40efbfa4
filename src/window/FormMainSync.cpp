// The three synchronisation commands, their Stop buttons and tips.
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "sync/SyncCommand.h"
#include "window/ClickLabel.h"
#include "window/FormMain.h"
#include "window/WindowSyncUi.h"

namespace pairwell {

void FormMain::connectSyncControls() {
    syncUi_ = std::make_unique<WindowSyncUi>(*this);
    const std::pair<QPushButton*, SyncDirection> commands[] = {
        {Command4, SyncDirection::Both},
        {Command5, SyncDirection::LeftToRight},
        {Command6, SyncDirection::RightToLeft}};
    for (auto [button, direction] : commands) {
        connect(button, &QPushButton::clicked, this,
                [this, direction] { SyncCommand_Click(direction); });
        button->setMouseTracking(true);
        button->installEventFilter(this);
    }
    connect(mnuDoubleSync, &QAction::triggered, this,
            [this] { SyncCommand_Click(SyncDirection::Both); });
    connect(mnuLeftSync, &QAction::triggered, this,
            [this] { SyncCommand_Click(SyncDirection::LeftToRight); });
    connect(mnuRightSync, &QAction::triggered, this,
            [this] { SyncCommand_Click(SyncDirection::RightToLeft); });
    for (QPushButton* stop : {Command8, Command9, Command10})
        connect(stop, &QPushButton::clicked, this, [this] { PressSyncStop(sync_, *syncUi_); });
}

void FormMain::SyncCommand_Click(SyncDirection direction) {
    // The lists are still being filled by a comparison, or the window is going away.
    if (comparing_ || closing_)
        return;
    // The panel's row would change under the pass; the filter of this run stays its own.
    hidePanel();
    CompareOptions runOptions;
    runOptions.filter = filter_;
    SyncContext context{store_, view_, runOptions, *fs_, yielder_, sync_, *syncUi_};
    RunSyncCommand(context, direction);
    hidePanel();
}

void FormMain::SyncButton_MouseMove(QObject* button) {
    const SyncDirection direction = button == Command4   ? SyncDirection::Both
                                    : button == Command5 ? SyncDirection::LeftToRight
                                                         : SyncDirection::RightToLeft;
    if (std::optional<std::string> tip = SyncTip(direction, view_.CurrentViewTitle))
        LabelTip->setText(QString::fromStdString(*tip));
}

void FormMain::resetPendingCounters() {
    sync_.ResetPending();
}

void FormMain::syncAfterCompare() {
    SyncCommand_Click(SyncDirection::Both);
}

bool FormMain::busySyncing() const {
    return sync_.Busy;
}

void FormMain::stopRunningSync() {
    sync_.StopSync = true;
}

}  // namespace pairwell
