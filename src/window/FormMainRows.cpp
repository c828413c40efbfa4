// SPDX-License-Identifier: GPL-3.0-or-later
// The grid cells' pointer events, handed on to the selection and the direction panel.
#include <QMouseEvent>

#include "grid/RowSelection.h"
#include "platform/Twips.h"
#include "window/ClickLabel.h"
#include "window/FormMain.h"

namespace pairwell {

namespace {
// Rounds to the nearest whole twip, because PointerY is an integer; a plain cast would drop the
// fraction.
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

void FormMain::Picture2_MouseMove(QMouseEvent* event) {
    PointerY = RoundedTwips(event->position().y());
}

// Works from the height stored by the last pointer move. PointerY 800 gives 540 / 240 = row 2;
// PointerY 20 gives -240 / 240 = -1, which ToggleSelect rejects.
void FormMain::Picture2_Click() {
    // Integer division truncates toward zero, so a click just above row 0 still selects it.
    const int row = (PointerY - 260) / 240;
    ClearHover(row);
    ToggleSelect(row);
}

}  // namespace pairwell
