// SPDX-License-Identifier: GPL-3.0-or-later
// The direction panel's behaviour: what it shows for a row and the direction it writes.
#include "window/PanelController.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <utility>

#include "platform/Twips.h"
#include "sync/SyncOutcome.h"
#include "window/ClickLabel.h"

namespace pairwell {

using namespace panel_layout;

// Fills the direction panel for a grid row and writes the user's choice back to the store.
// OpenPanel works out the contents, places the panel and remembers the row and entry; showPanel
// sets the widgets and remembers which kind of choice the captions offer. OK turns the checked
// option and that kind into a sync code, applies it and updates the direction cell. While a sync
// runs, neither opening nor OK changes anything in the panel or the store.
PanelController::PanelController(PanelWidgets widgets, CompareStore& store, ViewState& view,
                                 PanelWindowCalls calls)
    : w_(widgets), store_(store), view_(view), calls_(std::move(calls)) {}

// The lambdas hold this, so the controller must live as long as the connections, which Qt drops
// when context is destroyed.
void PanelController::connectControls(QObject* context) {
    QObject::connect(w_.PanelOK, &QPushButton::clicked, context, [this] { Command2_Click(); });
    QObject::connect(w_.PanelCancel, &QPushButton::clicked, context, [this] { Command7_Click(); });
}

void PanelController::OpenPanel(int row, bool fromKeyboard) {
    if (!fromKeyboard)
        panelFromKeyboard_ = false;
    // A direction changed under a running pass would be verified against the wrong side.
    if (!calls_.syncing()) {
        const CompareEntry* entry = calls_.entryOfRow(row);
        const std::optional<View> view = view_.CurrentView;
        std::optional<PanelContents> contents;
        // A failed row of a sync's outcome opens read-only, to tell why it failed.
        if (const SyncedRow* failed = calls_.failedRowOf(row))
            contents = FillResultPanel(*entry, failed->row.SyncCode(), OutcomeText(*failed));
        else if (entry && OpensPanel(ArrowOf(view, entry->SyncCode())))
            contents = FillDetailPanel(store_, *view, view_.FirstRow + row);
        // Without contents, a panel that is already open keeps its row, entry and texts.
        if (contents) {
            w_.Picture3->move(w_.Picture3->x(), Twips::px(PanelTopForRow(row)));
            PanelRow = static_cast<std::int16_t>(row);
            // PanelRow is the place on screen, PanelEntry the index in the list: FirstRow 40 and
            // row 3 give 43. OK writes by the entry and redraws by the row.
            PanelEntry = view_.FirstRow + row;
            showPanel(*contents);
            w_.Picture3->show();
            w_.Picture3->raise();
        }
    }
    // Tests the panel rather than the contents, so Enter also moves the focus into a panel that
    // was already open.
    if (fromKeyboard && w_.Picture3->isVisible()) {
        panelFromKeyboard_ = true;
        for (QRadioButton* option : {w_.Option1, w_.Option2, w_.Option3})
            if (option->isChecked())
                option->setFocus(Qt::TabFocusReason);
    }
}

void PanelController::showPanel(const PanelContents& p) {
    w_.TextN1->setText(QFile::decodeName(p.path1.c_str()));
    w_.TextN2->setText(QFile::decodeName(p.path2.c_str()));
    // The order within each side must match the columns of PanelValues, as the loops pair them by
    // index.
    const std::string* values[2][4] = {{&p.status1, &p.modified1, &p.sizeCompared1, &p.size1},
                                       {&p.status2, &p.modified2, &p.sizeCompared2, &p.size2}};
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < 4; ++k)
            w_.PanelValues[side][k]->setText(QString::fromStdString(*values[side][k]));
    w_.LabelState->setText(QString::fromStdString(p.memoryState));
    // A reason from the system may be longer than the two lines the field has.
    w_.LabelState->setToolTip(p.readOnly ? w_.LabelState->text() : QString());
    const int okLeft = p.readOnly ? kOKLeftReadOnly : kOKLeft;
    w_.PanelOK->setGeometry(Twips::rect(okLeft, kButtonTop, kButtonWidth, kButtonHeight));
    w_.PanelCancel->setVisible(!p.readOnly);
    // The same widgets serve both forms, so each opening sets their geometry again. Read-only, the
    // text gets 6960 - 2 * 120 = 6720 twips, up to the same gap before OK.
    const int stateWidth = p.readOnly ? okLeft - 2 * kStateLeft : kStateWidth;
    w_.LabelState->setGeometry(Twips::rect(kStateLeft, kStateTop, stateWidth, kStateHeight));
    w_.Option1->setEnabled(p.option1Enabled);
    w_.Option2->setEnabled(p.option2Enabled);
    w_.Option3->setEnabled(!p.readOnly);
    QRadioButton* chosen = p.preselect == 1   ? w_.Option1
                           : p.preselect == 2 ? w_.Option2
                                              : w_.Option3;
    // A direction the panel does not offer for this entry falls back to "Do not sync".
    if (!chosen->isEnabled() && !p.readOnly)
        chosen = w_.Option3;
    chosen->setChecked(true);
    // PanelOffers changes only together with the captions, so OK reads the choice as the texts
    // name it.
    if (auto captions = OptionCaptions(p.kind)) {
        w_.Option1->setText(QString::fromStdString(captions->first));
        w_.Option2->setText(QString::fromStdString(captions->second));
        PanelOffers = p.kind;
    }
}

void PanelController::Command2_Click() {
    if (calls_.syncing())
        return;
    const int option = w_.Option1->isChecked() ? 1 : w_.Option2->isChecked() ? 2 : 3;
    const std::optional<View> view = view_.CurrentView;
    std::optional<SyncCode> written =
        ApplyDirection(store_, view, PanelEntry, ChosenCode(PanelOffers, option));
    // After hidePanel the row is -1, and no cell is written.
    if (written && PanelRow >= 0 && PanelRow < kGridRows)
        w_.sMAC[PanelRow]->setText(
            QFile::decodeName(std::string(DirectionText(view, *written)).c_str()));
    closePanel();
}

// Unlike closePanel, this leaves the focus alone and forgets the row.
void PanelController::hidePanel() {
    w_.Picture3->hide();
    PanelRow = -1;
}

void PanelController::closePanel() {
    // Asked before hiding, because Qt moves the focus out of a widget that gets hidden.
    const bool focusInside = w_.Picture3->isAncestorOf(QApplication::focusWidget());
    w_.Picture3->hide();
    // The exchange stands first so that the flag is cleared in either case; behind the || it could
    // be skipped and stay set for a later close.
    if (std::exchange(panelFromKeyboard_, false) || focusInside)
        w_.Picture2->setFocus(Qt::OtherFocusReason);
}

}  // namespace pairwell
