// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "compare/CompareStore.h"
#include "grid/GridView.h"
#include "grid/ViewState.h"
#include "sync/SyncOutcome.h"

class QCheckBox;

namespace pairwell {

class ClickLabel;

// The grid's cells and the status line above it, by their names.
struct GridWidgets {
    std::array<ClickLabel*, kGridRows> sTYPE{}, sFile1{}, sMD1{}, sSize1{}, sMAC{}, sFile2{},
        sMD2{}, sSize2{};
    QCheckBox* CheckShowPath1 = nullptr;
    QCheckBox* CheckShowPath2 = nullptr;
    ClickLabel* LabelTip1 = nullptr;
    ClickLabel* Image2 = nullptr;
    ClickLabel* Image3 = nullptr;
    ClickLabel* LabelShow = nullptr;
    ClickLabel* LabelMemory = nullptr;
    std::array<ClickLabel*, 4> LabelMark{};
};

// The rows under the pointer and selected, shared by the painter and the selection.
struct GridRowState {
    std::int16_t HoverRow = -1;
    std::int16_t SelectedRow = -1;
    bool SelectedRowLooksSelected = false;  // its cells wear the selected colours
};

// What the painter asks of the window around it.
struct GridWindowCalls {
    // The last sync's row for an entry; nullptr when it had none or no sync ran.
    std::function<const SyncedRow*(const CompareEntry&)> syncedRowOf;
};

// Paints the engine's drawing of the grid into its cells: texts, colours and tips.
class GridPainter {
  public:
    GridPainter(GridWidgets widgets, const CompareStore& store, ViewState& view, GridRowState& rows,
                GridWindowCalls calls);

    // The one procedure that draws the grid.
    void RefreshGrid(std::optional<View> view);
    void ClearGridRows();
    void ShowViewStatus(const std::string& text, int marker, const std::string& memory = {});
    std::int32_t drawnRows() const { return DrawnRows; }

    // The eight cells of one grid row, left to right.
    std::array<ClickLabel*, 8> rowCells(int row) const;
    // The entry drawn in a grid row; nullptr for a blank row.
    const CompareEntry* entryOfRow(int row) const;
    void paintRowNormal(int row);
    void paintRowSelected(int row);
    // The row's cells in these colours, its direction cell's text in its own.
    void paintRowCells(int row, const QColor& background, const QColor& text,
                       const QColor& directionText);
    // The row's direction cell shows a failed copy: its arrow is drawn in the failure colour.
    bool rowShowsFailure(int row) const;
    QColor directionColor(int row) const;
    // The last sync's row behind a failed grid row, and its tip; nullptr and "" for any other.
    const SyncedRow* failedRowOf(int row) const;
    QString rowTip(int row) const;
    // The row's background: its own for deletion and conflict rows.
    QColor cellColor(int row) const;
    // The row's entry is among those picked by Ctrl- and Shift-clicks.
    bool rowMarked(int row) const;

  private:
    GridWidgets w_;
    const CompareStore& store_;
    ViewState& view_;
    GridRowState& rows_;
    GridWindowCalls calls_;
    std::int32_t DrawnRows = 0;  // grid rows the last drawing filled
};

}  // namespace pairwell
