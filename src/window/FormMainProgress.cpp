// SPDX-License-Identifier: GPL-3.0-or-later
// The progress of a sync in the status area, and the desktop notice of a long one.
#include <QFontMetrics>
#include <QProgressBar>
#include <algorithm>
#include <cmath>

#include "platform/Twips.h"
#include "sync/SyncNotice.h"
#include "window/ClickLabel.h"
#include "window/FormMain.h"
#include "window/Palette.h"

namespace pairwell {

namespace {

// Steps of the bar: fine enough that a 2 GiB copy moves it every few megabytes.
constexpr int kBarSteps = 1000;

}  // namespace

void FormMain::buildSyncProgress(QWidget* picture1) {
    // Over the tip and the status line, left of the sync buttons: the pass hides those, and
    // they come back as they were once it ends.
    SyncProgressArea = new QWidget(picture1);
    SyncProgressArea->setObjectName("SyncProgressArea");
    SyncProgressArea->setGeometry(Twips::rect(0, 6960, 4400, 700));
    QPalette area = SyncProgressArea->palette();
    area.setColor(QPalette::Window, colors::kPanelBackground);
    SyncProgressArea->setPalette(area);
    SyncProgressArea->setAutoFillBackground(true);

    SyncProgressBar = new QProgressBar(SyncProgressArea);
    SyncProgressBar->setObjectName("SyncProgressBar");
    SyncProgressBar->setGeometry(Twips::rect(60, 40, 4280, 210));
    SyncProgressBar->setRange(0, kBarSteps);
    // The label under it tells the figures; some desktop styles draw a bar's own text beside
    // it in their colours, unreadable on the fixed background.
    SyncProgressBar->setTextVisible(false);
    // The fixed light background keeps a light bar with dark text under any desktop style.
    QPalette bar = SyncProgressBar->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        bar.setColor(group, QPalette::Base, Qt::white);
        bar.setColor(group, QPalette::Window, colors::kPanelBackground);
        bar.setColor(group, QPalette::Highlight, colors::kProgressText);
        bar.setColor(group, QPalette::Text, colors::kText);
        bar.setColor(group, QPalette::WindowText, colors::kText);
        bar.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    SyncProgressBar->setPalette(bar);

    LabelSyncProgress = new ClickLabel(SyncProgressArea);
    LabelSyncProgress->setObjectName("LabelSyncProgress");
    LabelSyncProgress->setGeometry(Twips::rect(60, 270, 4280, 420));
    LabelSyncProgress->setAutoFillBackground(false);
    LabelSyncProgress->setTextColor(colors::kText);
    SyncProgressArea->hide();
}

void FormMain::showSyncProgress(bool visible) {
    if (visible) {
        SyncProgressBar->setValue(0);
        LabelSyncProgress->setText(QString());
        SyncProgressArea->raise();
    }
    SyncProgressArea->setVisible(visible);
}

void FormMain::paintSyncProgress(const SyncProgress& progress) {
    SyncProgressBar->setValue(
        static_cast<int>(std::lround(std::clamp(progress.share(), 0.0, 1.0) * kBarSteps)));
    const QFontMetrics metrics(LabelSyncProgress->font());
    const QString file = metrics.elidedText(QString::fromStdString(progress.currentFile),
                                            Qt::ElideMiddle, LabelSyncProgress->width());
    LabelSyncProgress->setText(file + "\n" + QString::fromStdString(progress.figuresText()));
}

void FormMain::noticeSyncEnd(const SyncReport& report, SyncClock::duration took) {
    if (const std::optional<SyncNotice> notice = SyncEndNotice(report, took, isActiveWindow()))
        notifier_->notify(notice->summary, notice->body);
}

}  // namespace pairwell
