// SPDX-License-Identifier: GPL-3.0-or-later
// The window by keyboard: the grid's keys, the direction panel's, Return in a folder box.
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

#include "grid/GridKeys.h"
#include "window/ClickLabel.h"
#include "window/FormMain.h"
#include "window/Palette.h"

namespace pairwell {

namespace {

// Turns key presses into the selecting, scrolling and clicking that the mouse does. Grid_KeyPress
// maps a grid key through GridKeyOf, asks MoveSelection for the new entry and first row, scrolls
// with VScroll1 and then selects the drawn row. keyPressEvent serves the direction panel while it
// is visible, and FolderBox_Return starts a comparison from a folder box.
std::optional<GridKey> GridKeyOf(int key) {
    switch (key) {
        case Qt::Key_Up:
            return GridKey::Up;
        case Qt::Key_Down:
            return GridKey::Down;
        case Qt::Key_PageUp:
            return GridKey::PageUp;
        case Qt::Key_PageDown:
            return GridKey::PageDown;
        case Qt::Key_Home:
            return GridKey::Home;
        case Qt::Key_End:
            return GridKey::End;
        default:
            return std::nullopt;
    }
}

bool IsEnter(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

bool FormMain::Grid_KeyPress(QKeyEvent* event) {
    if (event->key() == Qt::Key_Menu ||
        (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        Grid_MenuKey();
        return true;
    }
    // Keypad arrows carry KeypadModifier, so that one is masked out. With Shift, Ctrl or Alt held,
    // the key goes back unhandled.
    if ((event->modifiers() & ~Qt::KeypadModifier) != 0)
        return false;
    const std::int32_t current = currentEntry();
    const bool selected = current >= 0;
    if (IsEnter(event)) {
        if (selected) {
            panelControl_->OpenPanel(rows_.SelectedRow, true);
        }
        // Return is consumed even with nothing selected, so it does not travel on to the window.
        return true;
    }
    const std::optional<GridKey> key = GridKeyOf(event->key());
    if (!key)
        return false;
    if (!view_.GridHasRows)
        return true;
    const GridPosition to =
        MoveSelection(*key, {current, view_.FirstRow}, ListOfView(store_, currentView()).count());
    if (to.selected < 0)
        return true;
    // With PageScroll the bar counts pages, otherwise rows: a first row of 2 * kPageSize is the
    // value 2.
    if (to.firstRow != view_.FirstRow)
        VScroll1->setValue(view_.PageScroll ? to.firstRow / kPageSize : to.firstRow);
    // Counted from view_.FirstRow, so this comes after the scroll: entry 25 with first row 20 is
    // row 5.
    const std::int32_t row = to.selected - view_.FirstRow;
    if (row >= 0 && row < grid_->drawnRows())
        SelectRowByKey(static_cast<int>(row));
    return true;
}

void FormMain::paintGridFocus() {
    if (!Picture2->hasFocus())
        return;
    // The classic dotted frame round the rows, in the grid's fixed text colour.
    QPainter painter(Picture2);
    painter.setPen(QPen(colors::kText, 1, Qt::DotLine));
    // A one-pixel pen draws the right and bottom edges just outside the rectangle, so it is made
    // one pixel smaller to stay within the widget.
    painter.drawRect(Picture2->rect().adjusted(0, 0, -1, -1));
}

void FormMain::keyPressEvent(QKeyEvent* event) {
    // The panel's keys, wherever the focus is: its own options and buttons pass them on.
    if (Picture3->isVisible() && (event->modifiers() & ~Qt::KeypadModifier) == 0) {
        if (event->key() == Qt::Key_Escape) {
            Command7_Click();
            return;
        }
        QWidget* focus = QApplication::focusWidget();
        // Return counts only with the focus inside the panel. On Cancel it cancels; on any other
        // panel widget, an option included, it confirms.
        if (IsEnter(event) && focus && Picture3->isAncestorOf(focus)) {
            if (focus == PanelCancel)
                Command7_Click();
            else
                Command2_Click();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

void FormMain::FolderBox_Return() {
    // Return compares the folders shown; it never stops a running comparison.
    if (!compareControl_->compareButtonStops())
        Command3_Click();
}

}  // namespace pairwell
