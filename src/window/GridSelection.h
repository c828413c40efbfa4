// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/qnamespace.h>
#include <cstdint>

#include "compare/CompareStore.h"
#include "grid/ViewState.h"
#include "window/GridPainter.h"

class QLineEdit;

namespace pairwell {

// The grid rows' hover tint, the selected row and the rows picked by Ctrl- and Shift-clicks.
class GridSelection {
  public:
    // TextFileName: the line below the grid that shows the path of the row pointed at.
    GridSelection(GridPainter& painter, GridRowState& rows, const CompareStore& store,
                  ViewState& view, QLineEdit* TextFileName);

    void Cell_Click(int row);
    void ClearHover(int row);
    void HighlightHover(int row);
    void ToggleSelect(int row);
    // Selects a drawn row as a click does, and shows its path below the grid.
    void SelectRowByKey(int row);
    void ShowHoverFileName(int row);
    // The entry of the selected row; -1 when no row looks selected.
    std::int32_t currentEntry() const;
    // A Ctrl- or Shift-click picks rows; false for a plain click, which is left to the caller.
    bool MarkRow_Click(int row, Qt::KeyboardModifiers modifiers);
    // A plain click or key move: the picked rows go back to the single selected row.
    void clearMarks(std::int32_t anchor);

  private:
    GridPainter& painter_;
    GridRowState& rows_;
    const CompareStore& store_;
    ViewState& view_;
    QLineEdit* TextFileName;
};

}  // namespace pairwell
