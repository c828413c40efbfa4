// SPDX-License-Identifier: GPL-3.0-or-later
// Pointer feedback on the grid rows: hover tint, selection, the path under the pointer.
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>

#include "grid/RowSelection.h"
#include "platform/Twips.h"
#include "window/ClickLabel.h"
#include "window/FormMain.h"
#include "window/Palette.h"

namespace pairwell {

namespace {
int RoundedTwips(double px) {
    return static_cast<int>(std::lround(Twips::fromPx(px)));
}
}  // namespace

void FormMain::connectGridCells() {
    for (int r = 0; r < kGridRows; ++r) {
        for (ClickLabel* cell : rowCells(r)) {
            // A wheel turned over a cell scrolls the grid; Qt hands only the window system's
            // own wheel events on to the parent.
            cell->installEventFilter(this);
            connect(cell, &ClickLabel::moved, this, [this, r](QPoint p) {
                PointerY = RoundedTwips(p.y());
                ClearHover(r);
                HighlightHover(r);
            });
            if (cell == sMAC[r]) {
                connect(cell, &ClickLabel::clicked, this, [this, r, cell] {
                    if (!MarkRow_Click(r, cell->clickModifiers()))
                        sMAC_Click(r);
                });
            } else {
                connect(cell, &ClickLabel::clicked, this, [this, r, cell] {
                    if (!MarkRow_Click(r, cell->clickModifiers()))
                        Cell_Click(r);
                });
            }
        }
    }
}

void FormMain::Cell_Click(int row) {
    ClearHover(row);
    ToggleSelect(row);
}

void FormMain::ClearHover(int row) {
    if (row == HoverRow)
        return;
    for (int r = 0; r < kGridRows; ++r)
        if (r != SelectedRow)
            paintRowNormal(r);
}

void FormMain::HighlightHover(int row) {
    if (row < 0 || row >= kGridRows || row == HoverRow || !view_.GridHasRows)
        return;
    for (ClickLabel* cell : rowCells(row))
        cell->setBackground(colors::kCellHover);
    if (row == SelectedRow)
        SelectedRowLooksSelected = false;
    HoverRow = static_cast<std::int16_t>(row);
    ShowHoverFileName(row);
}

void FormMain::ToggleSelect(int row) {
    if (row < 0 || row >= kGridRows || !view_.GridHasRows)
        return;
    clearMarks(view_.FirstRow + row);
    // Only the selected row can wear the selected colours; a click turns them on or off.
    const bool looksSelected = row == SelectedRow && SelectedRowLooksSelected;
    if (!looksSelected) {
        paintRowSelected(row);
    } else {
        const QColor text = colors::kText;
        for (ClickLabel* cell : rowCells(row))
            cell->setColors(colors::kCellHover, text);
        sMAC[row]->setTextColor(directionColor(row));
    }
    const int old = SelectedRow;
    SelectedRow = static_cast<std::int16_t>(row);
    SelectedRowLooksSelected = !looksSelected;
    if (old != row && old >= 0 && old < kGridRows)
        paintRowNormal(old);
}

std::int32_t FormMain::currentEntry() const {
    const bool selected = SelectedRow >= 0 && SelectedRowLooksSelected && entryOfRow(SelectedRow);
    return selected ? view_.FirstRow + SelectedRow : -1;
}

bool FormMain::MarkRow_Click(int row, Qt::KeyboardModifiers modifiers) {
    const SelectClick click = (modifiers & Qt::ShiftModifier)     ? SelectClick::Extend
                              : (modifiers & Qt::ControlModifier) ? SelectClick::Toggle
                                                                  : SelectClick::Plain;
    if (click == SelectClick::Plain)
        return false;
    if (!entryOfRow(row))
        return true;
    ClickSelection(view_, click, view_.FirstRow + row, currentEntry());
    SelectedRow = static_cast<std::int16_t>(row);
    for (int r = 0; r < kGridRows; ++r)
        paintRowNormal(r);
    SelectedRowLooksSelected = rowMarked(row);
    ShowHoverFileName(row);
    return true;
}

void FormMain::clearMarks(std::int32_t anchor) {
    const bool hadMarks = !view_.Marked.empty();
    ClickSelection(view_, SelectClick::Plain, anchor, -1);
    if (hadMarks)
        for (int r = 0; r < kGridRows; ++r)
            paintRowNormal(r);
}

void FormMain::ShowHoverFileName(int row) {
    const CompareTable& list = ListOfView(store_, currentView());
    const std::int32_t k = view_.FirstRow + row;
    if (k < 0 || k >= list.count()) {
        TextFileName->clear();
        return;
    }
    const CompareEntry& e = list[k];
    const std::string& path = (e.HasSize2() && !e.HasSize1()) ? e.File2() : e.File1();
    TextFileName->setText(QFile::decodeName(path.c_str()));
}

void FormMain::Picture2_MouseMove(QMouseEvent* event) {
    PointerY = RoundedTwips(event->position().y());
}

void FormMain::Picture2_Click() {
    // Integer division truncates toward zero, so a click just above row 0 still selects it.
    const int row = (PointerY - 260) / 240;
    ClearHover(row);
    ToggleSelect(row);
}

}  // namespace pairwell
