// SPDX-License-Identifier: GPL-3.0-or-later
// Pointer and key feedback on the grid rows: hover tint, selection, the path under the pointer.
#include "window/GridSelection.h"

#include <QFile>
#include <QLineEdit>

#include "grid/GridView.h"
#include "grid/RowSelection.h"
#include "window/ClickLabel.h"
#include "window/Palette.h"

namespace pairwell {

// Turns pointer and key events on the grid into row colours, a selected row and a path shown below
// the grid. Hovering, clicking and key moves share the GridRowState numbers, which are positions
// on screen; adding view_.FirstRow gives the index in the list. Plain clicks and key moves first
// drop the picked rows through clearMarks, then repaint the old and new rows.
// SelectedRowLooksSelected is kept apart from SelectedRow, because a row can stay the remembered
// one while its colours are off.
GridSelection::GridSelection(GridPainter& painter, GridRowState& rows, const CompareStore& store,
                             ViewState& view, QLineEdit* TextFileName)
    : painter_(painter), rows_(rows), store_(store), view_(view), TextFileName(TextFileName) {}

void GridSelection::Cell_Click(int row) {
    ClearHover(row);
    ToggleSelect(row);
}

// While the pointer stays on the hovered row nothing is repainted. The selected row is skipped so
// that it keeps the colours it has.
void GridSelection::ClearHover(int row) {
    if (row == rows_.HoverRow)
        return;
    for (int r = 0; r < kGridRows; ++r)
        if (r != rows_.SelectedRow)
            painter_.paintRowNormal(r);
}

void GridSelection::HighlightHover(int row) {
    if (row < 0 || row >= kGridRows || row == rows_.HoverRow || !view_.GridHasRows)
        return;
    for (ClickLabel* cell : painter_.rowCells(row))
        cell->setBackground(colors::kCellHover);
    // The tint has just covered the selected colours, so the next click on this row selects it
    // again instead of turning it off.
    if (row == rows_.SelectedRow)
        rows_.SelectedRowLooksSelected = false;
    rows_.HoverRow = static_cast<std::int16_t>(row);
    ShowHoverFileName(row);
}

void GridSelection::ToggleSelect(int row) {
    if (row < 0 || row >= kGridRows || !view_.GridHasRows)
        return;
    // This must precede the test of looksSelected, since clearing picked rows can repaint the
    // whole grid.
    clearMarks(view_.FirstRow + row);
    // Only the selected row can wear the selected colours; a click turns them on or off.
    const bool looksSelected = row == rows_.SelectedRow && rows_.SelectedRowLooksSelected;
    if (!looksSelected) {
        painter_.paintRowSelected(row);
    } else {
        painter_.paintRowCells(row, colors::kCellHover, colors::kText,
                               painter_.directionColor(row));
    }
    const int old = rows_.SelectedRow;
    rows_.SelectedRow = static_cast<std::int16_t>(row);
    rows_.SelectedRowLooksSelected = !looksSelected;
    if (old != row && old >= 0 && old < kGridRows)
        painter_.paintRowNormal(old);
}

void GridSelection::SelectRowByKey(int row) {
    clearMarks(view_.FirstRow + row);
    if (rows_.SelectedRow >= 0 && rows_.SelectedRow < kGridRows && rows_.SelectedRow != row)
        painter_.paintRowNormal(rows_.SelectedRow);
    painter_.paintRowSelected(row);
    rows_.SelectedRow = static_cast<std::int16_t>(row);
    rows_.SelectedRowLooksSelected = true;
    ShowHoverFileName(row);
}

// Adds the scroll position to the screen row: FirstRow 20 and SelectedRow 3 give entry 23. A row
// clicked off or tinted by hovering gives -1, although SelectedRow still names it.
std::int32_t GridSelection::currentEntry() const {
    const bool selected = rows_.SelectedRow >= 0 && rows_.SelectedRowLooksSelected &&
                          painter_.entryOfRow(rows_.SelectedRow);
    return selected ? view_.FirstRow + rows_.SelectedRow : -1;
}

bool GridSelection::MarkRow_Click(int row, Qt::KeyboardModifiers modifiers) {
    // Shift is tested first, so Ctrl and Shift together extend the picked range.
    const SelectClick click = (modifiers & Qt::ShiftModifier)     ? SelectClick::Extend
                              : (modifiers & Qt::ControlModifier) ? SelectClick::Toggle
                                                                  : SelectClick::Plain;
    if (click == SelectClick::Plain)
        return false;
    if (!painter_.entryOfRow(row))
        return true;
    // currentEntry() has to be read before SelectedRow moves to the clicked row, or the previous
    // selection would be lost to ClickSelection.
    ClickSelection(view_, click, view_.FirstRow + row, currentEntry());
    rows_.SelectedRow = static_cast<std::int16_t>(row);
    for (int r = 0; r < kGridRows; ++r)
        painter_.paintRowNormal(r);
    rows_.SelectedRowLooksSelected = painter_.rowMarked(row);
    ShowHoverFileName(row);
    return true;
}

void GridSelection::clearMarks(std::int32_t anchor) {
    // Read before ClickSelection updates the view; without earlier marks the full repaint is
    // skipped.
    const bool hadMarks = !view_.Marked.empty();
    ClickSelection(view_, SelectClick::Plain, anchor, -1);
    if (hadMarks)
        for (int r = 0; r < kGridRows; ++r)
            painter_.paintRowNormal(r);
}

void GridSelection::ShowHoverFileName(int row) {
    const CompareTable& list = ListOfView(store_, view_.CurrentView);
    const std::int32_t k = view_.FirstRow + row;
    if (k < 0 || k >= list.count()) {
        TextFileName->clear();
        return;
    }
    const CompareEntry& e = list[k];
    // The second path is shown only when the second side alone has a size; with both or neither,
    // the first is.
    const std::string& path = (e.HasSize2() && !e.HasSize1()) ? e.File2() : e.File1();
    TextFileName->setText(QFile::decodeName(path.c_str()));
}

}  // namespace pairwell
