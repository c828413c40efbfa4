// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

#include "compare/CompareStore.h"
#include "grid/ViewState.h"
#include "window/GridPainter.h"

class QScrollBar;
class QWheelEvent;

namespace pairwell {

class ClickLabel;

// The grid's scroll bar, the wheel over the rows and the four view tabs.
class GridScroll {
  public:
    // tabs: the view tabs 1 to 4, whose captions tell which view each stands for.
    GridScroll(GridPainter& painter, const CompareStore& store, ViewState& view,
               QScrollBar* VScroll1, std::array<ClickLabel*, 4> tabs);

    // Sets the scroll bar's maximum (and the page mode) for a list of count entries.
    void ResetGridScroll(std::int32_t count);
    // The bar at the top of a list of count entries, without drawing: the caller draws once.
    void ScrollToTop(std::int32_t count);
    void VScroll1_Change();
    // One handler for the four tabs, told apart by their number 1 to 4.
    void ViewTab_Click(int tab);
    void Grid_Wheel(QWheelEvent* event);

  private:
    GridPainter& painter_;
    const CompareStore& store_;
    ViewState& view_;
    QScrollBar* VScroll1;
    std::array<ClickLabel*, 4> tabs_;
    int WheelPending = 0;  // eighths of a degree short of a whole notch
};

}  // namespace pairwell
