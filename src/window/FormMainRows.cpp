// Pointer feedback on the grid rows.
#include <QMouseEvent>

#include "window/ClickLabel.h"
#include "window/FormMain.h"
#include "window/Twips.h"

namespace pairwell {

void FormMain::ClearHover(int row) {
    if (row == HoverRow)
        return;
    for (int r = 0; r < kGridRows; ++r)
        if (r != SelectedRow)
            paintRowNormal(r);
}

void FormMain::Picture2_MouseMove(QMouseEvent*) {}

void FormMain::Picture2_Click() {}

}  // namespace pairwell
