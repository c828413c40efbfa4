// SPDX-License-Identifier: GPL-3.0-or-later
// The area that shows a sync's progress in the status area; the sync controller paints it.
#include <QProgressBar>

#include "platform/Twips.h"
#include "window/ClickLabel.h"
#include "window/FormMain.h"
#include "window/Palette.h"
#include "window/SyncController.h"

namespace pairwell {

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
    SyncProgressBar->setRange(0, SyncController::kBarSteps);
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

}  // namespace pairwell
