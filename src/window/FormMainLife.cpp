// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, activation, pointer effects outside the grid, and closing.
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <utility>

#include "platform/Twips.h"
#include "window/ClickLabel.h"
#include "window/CommandLine.h"
#include "window/FolderDrop.h"
#include "window/FormMain.h"
#include "window/HelpText.h"
#include "window/Palette.h"
#include "window/ScreenPlacement.h"

namespace pairwell {

void FormMain::Form_Load(const QStringList& arguments) {
    std::tie(CmdFolder1_, CmdFolder2_) = SplitCommandLine(arguments);
    PlaceMainWindow();
    rows_.HoverRow = -1;
    rows_.SelectedRow = -1;
    LabelTip1->setText(QString::fromStdString(StartupTip()));
    TextFileName->clear();
    if (CmdFolder1_.empty()) {
        profilesControl_->loadHistoryAndTaskLists();
    } else {
        Combo1->setEditText(QFile::decodeName(CmdFolder1_.c_str()));
        Combo2->setEditText(QFile::decodeName(CmdFolder2_.c_str()));
    }
}

void FormMain::PlaceMainWindow() {
    // The menu bar sits inside the window in Qt, so the fixed size is the client plus the bar.
    setFixedSize(client->width(), client->height() + menuBar()->sizeHint().height());
    const int width = Twips::px(15360);
    const int height = Twips::px(10000);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(MainWindowPlace(screen->geometry(), availableScreenArea(), QSize(width, height),
                             size()));
}

bool FormMain::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        Form_Activate();
    const bool handled = QMainWindow::event(e);
    if (e->type() == QEvent::ApplicationPaletteChange)
        KeepActiveColours();
    return handled;
}

void FormMain::Form_Activate() {
    setWindowTitle(QString::fromStdString(ProductCaption()));
}

void FormMain::closeEvent(QCloseEvent* e) {
    stopForClosing();
    e->accept();
}

void FormMain::mnuExit_Click() {
    stopForClosing();
    close();
    QApplication::quit();
}

void FormMain::stopForClosing() {
    // A run in progress stops at once, its copy under way given up with the target left as it
    // was, and nothing new starts or speaks up once the window is gone.
    closing_ = true;
    store_.StopCompare = true;
    stopRunningSync();
}

void FormMain::leaveListsToTheSystem() {
    // Freeing a large run's entries one by one held the end of the program up for seconds; the
    // system takes the whole memory back at once. Kept reachable, so leak checkers stay quiet.
    static CompareStore* leftAtExit = nullptr;
    delete std::exchange(leftAtExit, new CompareStore(std::move(store_)));
    store_ = CompareStore{};
}

bool FormMain::eventFilter(QObject* watched, QEvent* e) {
    if (watched == Picture2) {
        if (e->type() == QEvent::KeyPress && Grid_KeyPress(static_cast<QKeyEvent*>(e)))
            return true;
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)
            Picture2->update();
        if (e->type() == QEvent::Paint)
            paintGridFocus();
    }
    switch (e->type()) {
        case QEvent::ContextMenu: {
            auto* menuEvent = static_cast<QContextMenuEvent*>(e);
            if (watched == Picture2 && menuEvent->reason() == QContextMenuEvent::Keyboard) {
                Grid_MenuKey();
                return true;
            }
            for (int r = 0; r < kGridRows; ++r)
                for (ClickLabel* cell : rowCells(r))
                    if (watched == cell) {
                        Row_ContextMenu(r, menuEvent->globalPos());
                        return true;
                    }
            break;
        }
        case QEvent::Wheel:
            // Over the rows, their cells and the scroll bar alike.
            if (watched == Picture2 || watched == VScroll1 ||
                (watched->isWidgetType() &&
                 static_cast<QWidget*>(watched)->parentWidget() == Picture2)) {
                Grid_Wheel(static_cast<QWheelEvent*>(e));
                return true;
            }
            break;
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            for (QComboBox* combo : {Combo1, Combo2})
                if (watched == combo || watched == combo->lineEdit())
                    return FolderBox_Drag(combo, e);
            break;
        default:
            break;
    }
    if (e->type() == QEvent::MouseMove) {
        if (watched == Command4 || watched == Command5 || watched == Command6) {
            // Gone while the window is torn down, when a last move may still come.
            if (syncControl_)
                syncControl_->SyncButton_MouseMove(watched);
            return true;  // the panel around must not take the move and clear the tip again
        }
        if (watched == client)
            Form_MouseMove();
        else if (watched == Picture1)
            Picture1_MouseMove();
        else if (watched == Picture2)
            Picture2_MouseMove(static_cast<QMouseEvent*>(e));
    } else if (e->type() == QEvent::MouseButtonRelease && watched == Picture2 &&
               static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        Picture2_Click();
    }
    return QMainWindow::eventFilter(watched, e);
}

bool FormMain::FolderBox_Drag(QComboBox* combo, QEvent* e) {
    auto* drag = static_cast<QDropEvent*>(e);
    // Plain text dragged in is the text field's own affair.
    if (!drag->mimeData()->hasUrls())
        return false;
    const std::optional<std::string> folder = DroppedFolder(drag->mimeData()->urls(), *fs_);
    if (!folder) {
        drag->ignore();
        return true;
    }
    drag->setDropAction(Qt::CopyAction);
    drag->accept();
    if (e->type() == QEvent::Drop) {
        combo->setEditText(QFile::decodeName(folder->c_str()));
        // The window comes forward, so the person sees the box they filled.
        activateWindow();
    }
    return true;
}

void FormMain::Form_MouseMove() {
    CmdOpenFolder1->hide();
    CmdOpenFolder2->hide();
}

void FormMain::ImageOpenFolder_MouseMove(int side) {
    QComboBox* combo = side == 1 ? Combo1 : Combo2;
    QPushButton* button = side == 1 ? CmdOpenFolder1 : CmdOpenFolder2;
    if (comboText(combo).empty())
        return;
    button->show();
    button->raise();
}

void FormMain::Picture1_MouseMove() {
    ResetTabHover();
    ClearHover(-1);
    LabelTip->clear();
}

void FormMain::ResetTabHover() {
    for (ClickLabel* label :
         {LabelNewFile, LabelChgFile, LabelAllFile, LabelFileFilter, LabelNewChgFile})
        label->setTextColor(colors::kTabText);
    for (ClickLabel* label :
         {LabelNewFile, LabelChgFile, LabelAllFile, LabelFileFilter, LabelNewChgFile})
        label->setBold(false);
}

void FormMain::mnuContents_Click() {
    message(HelpMessage(), MessageStyle::Information, kHelpTitle);
}

void FormMain::mnuAbout_Click() {
    message(AboutMessage(), MessageStyle::Information);
}

std::string FormMain::comboText(QComboBox* combo) const {
    return ComboText(combo);
}

void FormMain::message(const std::string& text, int style, const std::string& title) {
    if (!closing_)
        dialogs_->message(text, style, title);
}

void FormMain::setText(ClickLabel* label, const std::string& text) {
    label->setText(QFile::decodeName(text.c_str()));
}

}  // namespace pairwell
