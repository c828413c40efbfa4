// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing the grid, its status line and markers, scrolling, and the view tabs.
#include <QCheckBox>
#include <QScrollBar>

#include "window/ClickLabel.h"
#include "window/FormMain.h"
#include "window/Palette.h"

namespace pairwell {

void FormMain::ClearGridRows() {
    DrawnRows = 0;
    for (int r = 0; r < kGridRows; ++r) {
        for (ClickLabel* cell : rowCells(r)) {
            cell->clear();
            cell->setToolTip(QString());
        }
        paintRowNormal(r);
    }
}

void FormMain::ShowViewStatus(const std::string& text, int marker, const std::string& memory) {
    LabelTip1->hide();
    Image2->hide();
    Image3->show();
    LabelShow->setText(QString::fromStdString(text));
    LabelShow->show();
    LabelMemory->setText(QString::fromStdString(memory));
    LabelMemory->setVisible(!memory.empty());
    for (ClickLabel* mark : LabelMark)
        mark->hide();
    if (marker >= 1 && marker <= 4)
        LabelMark[marker - 1]->show();
}

void FormMain::RefreshGrid(std::optional<View> view) {
    GridDrawing drawing =
        DrawGrid(store_, view_, view, CheckShowPath1->isChecked(), CheckShowPath2->isChecked());
    DrawnRows = drawing.filled;
    // One pass over the 25 rows: rows past the drawn ones come blank, and painting a row normal
    // gives its direction cell the colour its new text asks for.
    for (int r = 0; r < kGridRows; ++r) {
        const GridRowTexts& row = drawing.rows[r];
        setText(sTYPE[r], row.number);
        setText(sFile1[r], row.file1);
        setText(sMD1[r], row.modified1);
        setText(sSize1[r], row.size1);
        setText(sMAC[r], row.direction);
        setText(sFile2[r], row.file2);
        setText(sMD2[r], row.modified2);
        setText(sSize2[r], row.size2);
        const QString tip = rowTip(r);
        for (ClickLabel* cell : rowCells(r))
            if (cell->toolTip() != tip)
                cell->setToolTip(tip);
        paintRowNormal(r);
    }
    if (drawing.known)
        ShowViewStatus(drawing.status, drawing.marker, drawing.memory);
}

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
