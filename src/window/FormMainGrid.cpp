// SPDX-License-Identifier: GPL-3.0-or-later
// Scrolling the grid and the view tabs; GridPainter draws it.
#include <QScrollBar>

#include "window/ClickLabel.h"
#include "window/FormMain.h"

namespace pairwell {

void FormMain::ResetGridScroll(std::int32_t count) {
    VScroll1->setMaximum(GridScrollMax(count, view_.PageScroll));
}

void FormMain::VScroll1_Change() {
    view_.FirstRow = ScrollValueToFirstRow(VScroll1->value(), view_.PageScroll);
    RefreshGrid(currentView());
}

void FormMain::ViewTab_Click(int tab) {
    // The caption tells which of its two views a tab stands for: the sync writes its outcome there.
    const std::string caption = tabs()[tab - 1]->text().toStdString();
    const std::optional<View> view = TabView(tab, caption);
    ResetGridScroll(ListOfView(store_, view).count());
    view_.FirstRow = 0;
    VScroll1->setValue(0);
    RefreshGrid(view);
}

}  // namespace pairwell
