// SPDX-License-Identifier: GPL-3.0-or-later
// Scrolling the grid and switching its view: the engine says where, the painter draws it.
#include "window/GridScroll.h"

#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <string>

#include "grid/GridView.h"
#include "window/ClickLabel.h"

namespace pairwell {

GridScroll::GridScroll(GridPainter& painter, const CompareStore& store, ViewState& view,
                       QScrollBar* VScroll1, std::array<ClickLabel*, 4> tabs)
    : painter_(painter), store_(store), view_(view), VScroll1(VScroll1), tabs_(tabs) {}

void GridScroll::ResetGridScroll(std::int32_t count) {
    VScroll1->setMaximum(GridScrollMax(count, view_.PageScroll));
}

void GridScroll::ScrollToTop(std::int32_t count) {
    {
        // The bar's own change would draw the old view first.
        const QSignalBlocker quiet(VScroll1);
        VScroll1->setMinimum(0);
        ResetGridScroll(count);
        VScroll1->setSingleStep(1);
        VScroll1->setPageStep(kPageSize);
        VScroll1->setValue(0);
    }
    view_.FirstRow = 0;
}

void GridScroll::VScroll1_Change() {
    view_.FirstRow = ScrollValueToFirstRow(VScroll1->value(), view_.PageScroll);
    painter_.RefreshGrid(view_.CurrentView);
}

void GridScroll::ViewTab_Click(int tab) {
    // The caption tells which of its two views a tab stands for: the sync writes its outcome there.
    const std::string caption = tabs_[tab - 1]->text().toStdString();
    const std::optional<View> view = TabView(tab, caption);
    ScrollToTop(ListOfView(store_, view).count());
    painter_.RefreshGrid(view);
}

void GridScroll::Grid_Wheel(QWheelEvent* event) {
    const int notches = WheelNotches(event->angleDelta().y(), WheelPending);
    if (notches != 0)
        VScroll1->setValue(
            WheelScrollValue(VScroll1->value(), notches, VScroll1->minimum(), VScroll1->maximum()));
    event->accept();
}

}  // namespace pairwell
