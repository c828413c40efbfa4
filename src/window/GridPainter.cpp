// SPDX-License-Identifier: GPL-3.0-or-later
// Painting the grid: the engine's drawing into the cells, their colours and tips, the status line.
#include "window/GridPainter.h"

#include <QCheckBox>
#include <QFile>
#include <utility>

#include "window/ClickLabel.h"
#include "window/Palette.h"

namespace pairwell {

namespace {
// Fills a fixed grid of labels from the comparison lists and decides the colours and tip of each
// row. RefreshGrid takes the texts from DrawGrid, records the number of filled rows in DrawnRows,
// then writes and paints row by row. The colour, tip and mark helpers find their entry through
// entryOfRow, which relies on DrawnRows and on the view's FirstRow and CurrentView, so these must
// be up to date before a row is painted.
void SetText(ClickLabel* label, const std::string& text) {
    label->setText(QFile::decodeName(text.c_str()));
}
}  // namespace

// The store, view and row state are held by reference and must outlive the painter.
GridPainter::GridPainter(GridWidgets widgets, const CompareStore& store, ViewState& view,
                         GridRowState& rows, GridWindowCalls calls)
    : w_(widgets), store_(store), view_(view), rows_(rows), calls_(std::move(calls)) {}

// The arrays are indexed unchecked, so row must lie between 0 and kGridRows - 1.
std::array<ClickLabel*, 8> GridPainter::rowCells(int row) const {
    return {w_.sTYPE[row], w_.sFile1[row], w_.sMD1[row], w_.sSize1[row],
            w_.sMAC[row],  w_.sFile2[row], w_.sMD2[row], w_.sSize2[row]};
}

void GridPainter::ClearGridRows() {
    // Zeroed first: entryOfRow then finds nothing, and each row below is painted in the plain
    // colours of a blank one.
    DrawnRows = 0;
    for (int r = 0; r < kGridRows; ++r) {
        for (ClickLabel* cell : rowCells(r)) {
            cell->clear();
            cell->setToolTip(QString());
        }
        paintRowNormal(r);
    }
}

// Marker 1 to 4 shows one mark, 3 being LabelMark[2]; any other value leaves them all hidden. An
// empty memory text hides its label.
void GridPainter::ShowViewStatus(const std::string& text, int marker, const std::string& memory) {
    w_.LabelTip1->hide();
    w_.Image2->hide();
    w_.Image3->show();
    w_.LabelShow->setText(QString::fromStdString(text));
    w_.LabelShow->show();
    w_.LabelMemory->setText(QString::fromStdString(memory));
    w_.LabelMemory->setVisible(!memory.empty());
    for (ClickLabel* mark : w_.LabelMark)
        mark->hide();
    if (marker >= 1 && marker <= 4)
        w_.LabelMark[marker - 1]->show();
}

void GridPainter::RefreshGrid(std::optional<View> view) {
    GridDrawing drawing = DrawGrid(store_, view_, view, w_.CheckShowPath1->isChecked(),
                                   w_.CheckShowPath2->isChecked());
    // Set before the loop, because rowTip and paintRowNormal ask entryOfRow, which treats rows
    // from DrawnRows on as blank.
    DrawnRows = drawing.filled;
    // One pass over the 25 rows: rows past the drawn ones come blank, and painting a row normal
    // gives its direction cell the colour its new text asks for.
    for (int r = 0; r < kGridRows; ++r) {
        const GridRowTexts& row = drawing.rows[r];
        SetText(w_.sTYPE[r], row.number);
        SetText(w_.sFile1[r], row.file1);
        SetText(w_.sMD1[r], row.modified1);
        SetText(w_.sSize1[r], row.size1);
        SetText(w_.sMAC[r], row.direction);
        SetText(w_.sFile2[r], row.file2);
        SetText(w_.sMD2[r], row.modified2);
        SetText(w_.sSize2[r], row.size2);
        const QString tip = rowTip(r);
        for (ClickLabel* cell : rowCells(r))
            if (cell->toolTip() != tip)
                cell->setToolTip(tip);
        paintRowNormal(r);
    }
    // For a drawing that is not known, the status line keeps what it showed before.
    if (drawing.known)
        ShowViewStatus(drawing.status, drawing.marker, drawing.memory);
}

// With FirstRow 50, grid row 3 is entry 53, and nullptr if the list holds just 53 entries. The
// pointer leads into the list, so use it before the list changes.
const CompareEntry* GridPainter::entryOfRow(int row) const {
    const CompareTable& list = ListOfView(store_, view_.CurrentView);
    const std::int32_t k = view_.FirstRow + row;
    if (row < 0 || row >= DrawnRows || k < 0 || k >= list.count())
        return nullptr;
    return &list[k];
}

// A marked row keeps the selected colours even when painted normal, and SelectedRowLooksSelected
// is then left as it was.
void GridPainter::paintRowNormal(int row) {
    if (rowMarked(row)) {
        paintRowSelected(row);
        return;
    }
    paintRowCells(row, cellColor(row), colors::kText, directionColor(row));
    if (row == rows_.SelectedRow)
        rows_.SelectedRowLooksSelected = false;
}

void GridPainter::paintRowSelected(int row) {
    // A failed row stays visibly failed while selected.
    paintRowCells(row, colors::kCellSelected, colors::kCellSelectedText,
                  rowShowsFailure(row) ? colors::kFailText : colors::kCellSelectedText);
}

void GridPainter::paintRowCells(int row, const QColor& background, const QColor& text,
                                const QColor& directionText) {
    // Each cell takes its colours once: a palette set twice repaints the cell twice.
    for (ClickLabel* cell : rowCells(row))
        cell->setColors(background, cell == w_.sMAC[row] ? directionText : text);
}

bool GridPainter::rowShowsFailure(int row) const {
    const CompareEntry* e = entryOfRow(row);
    return e && IsFailArrow(ArrowOf(view_.CurrentView, e->SyncCode()));
}

// The result is also nullptr when the window has no synced row for a failed entry, so rowTip then
// gives no tip.
const SyncedRow* GridPainter::failedRowOf(int row) const {
    const CompareEntry* e = entryOfRow(row);
    return e && rowShowsFailure(row) ? calls_.syncedRowOf(*e) : nullptr;
}

QString GridPainter::rowTip(int row) const {
    const SyncedRow* failed = failedRowOf(row);
    return failed ? QString::fromStdString(OutcomeText(*failed)) : QString();
}

// Deletion is tested first, so an entry that is also in conflict gets the deletion colour.
QColor GridPainter::cellColor(int row) const {
    const CompareEntry* e = entryOfRow(row);
    if (e && IsDeletion(e->SyncCode()))
        return colors::kDeletionCell;
    if (e && (e->Conflict() || e->SyncCode() == SyncCode::Conflict))
        return colors::kConflictCell;
    return colors::kCell;
}

QColor GridPainter::directionColor(int row) const {
    return rowShowsFailure(row) ? colors::kFailText : colors::kDirectionText;
}

// Marked holds list indices, not grid rows, so marks follow their entries when FirstRow changes.
bool GridPainter::rowMarked(int row) const {
    return !view_.Marked.empty() && entryOfRow(row) &&
           view_.Marked.count(view_.FirstRow + row) != 0;
}

}  // namespace pairwell
