// SPDX-License-Identifier: GPL-3.0-or-later
#include <QFontMetrics>
#include <QLineEdit>
#include <QRadioButton>

#include "WindowFixture.h"
#include "platform/Twips.h"
#include "rowdetail/DirectionPanel.h"

namespace pairwell::testing {
namespace {

// Plays mouse and widget actions against the grid and its direction panel, then checks row
// colours, the path line, cell texts and the entries in the window's store. The fixture turns a
// column name and a row into a cell, and draw puts a known number of entries into a view. Clicking
// a direction cell opens the panel, whose buttons either write the choice or drop it. The tests
// that check the combined list build it before the panel opens. One test measures text instead,
// through a helper that returns a reason, or an empty string when the text fits.
const QColor kNormal(0xC0, 0xFF, 0xFF);
// The look of the row under the pointer, and also of a selected row that is clicked a second time.
const QColor kHover(0x80, 0xFF, 0xFF);
const QColor kSelected(0x00, 0x80, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);
// The arrow text of a failed row, which neither hovering nor selection may recolour.
const QColor kRed(0xFF, 0x00, 0x00);
const QColor kBlue(0x00, 0x00, 0xC0);

class RowsTest : public WindowTest {
  protected:
    void hover(int row) { moveOver(cell("sFile1", row), QPoint(3, 3)); }
    void clickCell(const char* column, int row) { click(cell(column, row)); }
    // One column stands for the whole row, so a click on another column also proves that the
    // colour spreads across the row.
    QColor bg(int row) { return cell("sTYPE", row)->background(); }
    QWidget* panel() { return find<QWidget>("Picture3"); }
    // A click on the grid's background at a point given in twips.
    void clickStrip(int xPx, int yTwips) {
        // Only y is converted: x is already in pixels, while y stays in twips so that the tests
        // can use the row formula 260 + 240 * row directly.
        QPoint at(xPx, Twips::px(yTwips));
        moveOver(find<QWidget>("Picture2"), at);
        QTest::mouseClick(find<QWidget>("Picture2"), Qt::LeftButton, {}, at);
    }
};

TEST_F(RowsTest, NothingHappensBeforeAnyRowWasDrawn) {
    window->RefreshGrid(View::New);  // an empty view never sets GridHasRows
    hover(2);
    clickCell("sMD1", 2);
    EXPECT_EQ(bg(2), kNormal);
    EXPECT_EQ(find<QLineEdit>("TextFileName")->text(), "");
}

// The order of the steps matters, since each click is judged by the look the row has at that
// moment: normal or hovered becomes selected, selected becomes hovered.
TEST_F(RowsTest, HoverSelectAndToggleColours) {
    draw(View::Chg, 12);
    hover(3);
    EXPECT_EQ(bg(3), kHover);
    EXPECT_EQ(find<QLineEdit>("TextFileName")->text(), "/one/e3");
    hover(4);
    EXPECT_EQ(bg(3), kNormal);

    clickCell("sFile2", 5);
    EXPECT_EQ(bg(5), kSelected);
    EXPECT_EQ(cell("sMD2", 5)->textColor(), kWhite);
    clickCell("sSize1", 9);
    EXPECT_EQ(bg(9), kSelected);
    EXPECT_EQ(bg(5), kNormal);
    // Losing the selection must restore the text colour too, or white text would stay on the light
    // background.
    EXPECT_NE(cell("sMD2", 5)->textColor(), kWhite);
    clickCell("sSize1", 9);
    EXPECT_EQ(bg(9), kHover);
    clickCell("sSize1", 9);
    EXPECT_EQ(bg(9), kSelected);
    hover(1);  // the selected row keeps its look while others are hovered
    EXPECT_EQ(bg(9), kSelected);
    // Hovering or redrawing the selected row takes its look, so the next click selects it again.
    hover(9);
    EXPECT_EQ(bg(9), kHover);
    clickCell("sSize1", 9);
    EXPECT_EQ(bg(9), kSelected);
    window->RefreshGrid(View::Chg);
    EXPECT_EQ(bg(9), kNormal);
    clickCell("sSize1", 9);
    EXPECT_EQ(bg(9), kSelected);
}

TEST_F(RowsTest, FailArrowStaysRedThroughHoverAndSelection) {
    draw(View::SyncAll, 3, SyncCode::FailedToFolder1);
    EXPECT_EQ(text("sMAC_1"), "<-- Fail <--");
    // Row 1 goes through hovered, left, selected and clicked again, and the arrow is checked after
    // each step. The last click takes the selection off, which is why the row ends in the hover
    // colour.
    for (auto step : {0, 1, 2, 3}) {
        SCOPED_TRACE(step);
        if (step == 0)
            hover(1);
        if (step == 1)
            hover(2);
        if (step == 2)
            clickCell("sTYPE", 1);
        if (step == 3)
            clickCell("sTYPE", 1);
        EXPECT_EQ(cell("sMAC", 1)->textColor(), kRed);
    }
    EXPECT_EQ(cell("sMAC", 1)->background(), kHover);
}

TEST_F(RowsTest, BlankRowAndFolder2OnlyPaths) {
    // These entries have a file in folder 2 only, so the path line has to fall back to the second
    // path.
    draw(View::New, 2, SyncCode::CopyToFolder1);
    hover(1);
    EXPECT_EQ(find<QLineEdit>("TextFileName")->text(), "/two/e1");
    // Only rows 0 and 1 are filled. A blank row still takes the hover colour but has no path to
    // show.
    hover(7);
    EXPECT_EQ(bg(7), kHover);
    EXPECT_EQ(find<QLineEdit>("TextFileName")->text(), "");
}

// The row is (y - 260) / 240 without its fraction. For y = 150 that is -110 / 240, which gives 0
// where rounding down would give -1. For y = 15 it is -245 / 240, which gives -1 and selects
// nothing. For y = 6300 it is 6040 / 240, which gives 25, one past the last row, 24.
TEST_F(RowsTest, StripClicksMapToRowsTruncatingTowardZero) {
    draw(View::Chg, 25);
    clickStrip(37, 150);  // 110 twips above row 0: still row 0
    EXPECT_EQ(bg(0), kSelected);
    clickStrip(37, 15);  // more than 240 twips above: no row
    EXPECT_EQ(bg(0), kSelected);
    clickStrip(37, 260 + 240 * 7 + 210);  // the strip below row 7
    EXPECT_EQ(bg(7), kSelected);
    EXPECT_EQ(bg(0), kNormal);
    clickStrip(970, 6300);  // below the last row: row 25 does not exist
    EXPECT_EQ(bg(7), kSelected);
}

// The side changes between these two rows: row 13 puts the panel at 260 + 3120 + 2040 = 5420
// twips, row 14 at 260 + 3360 - 540 = 3080. The second click comes while the panel is still open,
// so it also shows that an open panel moves.
TEST_F(RowsTest, PanelOpensBelowRow13AndAboveRow14) {
    draw(View::Chg, 20);
    clickCell("sMAC", 13);
    ASSERT_TRUE(panel()->isVisibleTo(window.get()));
    EXPECT_EQ(panel()->y(), Twips::px(260 + 240 * 13 + 2040));
    clickCell("sMAC", 14);
    EXPECT_EQ(panel()->y(), Twips::px(260 + 240 * 14 - 540));
    EXPECT_EQ(panel()->x(), Twips::px(3515));
    EXPECT_EQ(bg(14), kSelected);
}

TEST_F(RowsTest, FailOrEmptyDirectionOpensNoPanel) {
    draw(View::SyncAll, 2, SyncCode::FailedToFolder2);
    // The click still selects the row; just the panel is held back.
    clickCell("sMAC", 0);
    EXPECT_FALSE(panel()->isVisibleTo(window.get()));
    EXPECT_EQ(bg(0), kSelected);
    clickCell("sMAC", 5);
    EXPECT_FALSE(panel()->isVisibleTo(window.get()));
}

TEST_F(RowsTest, OkWritesTheChoiceAndCancelChangesNothing) {
    draw(View::New, 3, SyncCode::CopyToFolder1);
    // The combined list has to exist before OK is clicked, because the end of the test expects the
    // choice in it as well. With new files alone, index 2 is the same entry in both lists.
    window->store().BuildNewChgList();
    clickCell("sMAC", 2);
    auto* option1 = find<QRadioButton>("Option1");
    auto* option2 = find<QRadioButton>("Option2");
    auto* option3 = find<QRadioButton>("Option3");
    EXPECT_FALSE(option1->isEnabled());
    EXPECT_TRUE(option2->isChecked());
    EXPECT_EQ(option1->text(), "Copy File 1 to Folder 2 -->");
    EXPECT_EQ(text("LabelN24"), "10  byte");
    EXPECT_EQ(find<QLineEdit>("TextN2")->text(), "/two/e2");

    click(option1);  // disabled: cannot be chosen
    EXPECT_TRUE(option2->isChecked());
    click(option3);
    EXPECT_FALSE(option2->isChecked());
    click(find<QPushButton>("Command7"));
    EXPECT_FALSE(panel()->isVisibleTo(window.get()));
    // A choice made in the panel stays there until OK: after Cancel both the stored code and the
    // arrow in the grid are the old ones.
    EXPECT_EQ(window->store().NewList[2].SyncCode(), SyncCode::CopyToFolder1);
    EXPECT_EQ(text("sMAC_2"), "<-- Copy");

    clickCell("sMAC", 2);
    click(option3);
    click(find<QPushButton>("Command2"));
    EXPECT_FALSE(panel()->isVisibleTo(window.get()));
    EXPECT_EQ(text("sMAC_2"), "---/---/---");
    EXPECT_EQ(window->store().NewList[2].SyncCode(), SyncCode::Excluded);
    EXPECT_EQ(window->store().NewChgList[2].SyncCode(), SyncCode::Excluded);
}

// Why text does not fit w at w's font, or "" when it does: a label in one line (or in its lines
// when it wraps), an option button with its indicator, a push button with a little margin.
std::string WhyNotFitting(QWidget* w, const QString& text) {
    const QFontMetrics metrics(w->font());
    const int width = w->width();
    int needed = 0;
    int neededHeight = metrics.height();
    if (auto* option = qobject_cast<QRadioButton*>(w)) {
        // The size hint counts the indicator and its spacing, which font metrics alone would miss.
        // The price is that the button keeps the measured text.
        option->setText(text);
        needed = option->sizeHint().width();
    } else if (qobject_cast<QPushButton*>(w) != nullptr) {
        needed = metrics.horizontalAdvance(text) + 8;
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        // The height of 10000 leaves wrapping limited by the width alone, so the rectangle's
        // height is what the wrapped lines need. A single word wider than the label still makes
        // the rectangle too wide and is reported.
        const QRect r = label->wordWrap()
                            ? metrics.boundingRect(QRect(0, 0, width, 10000),
                                                   Qt::TextWordWrap | label->alignment(), text)
                            : metrics.boundingRect(text);
        needed = label->wordWrap() ? r.width() : metrics.horizontalAdvance(text);
        neededHeight = r.height();
    }
    if (needed <= width && neededHeight <= w->height())
        return "";
    return "needs " + std::to_string(needed) + "x" + std::to_string(neededHeight) + ", has " +
           std::to_string(width) + "x" + std::to_string(w->height());
}

// Every text the direction panel can show, for every kind of row, and every caption it starts
// with, fits its field at the panel's font: none is cut.
TEST_F(RowsTest, EveryPanelTextFitsItsField) {
    auto* panel = find<QWidget>("Picture3");
    // All the measurements depend on the font, so a different size would make the results below
    // meaningless.
    ASSERT_DOUBLE_EQ(panel->font().pointSizeF(), 8.25);
    std::vector<std::pair<std::string, QString>> texts;
    // The captions are gathered before anything is measured, because measuring an option button
    // replaces its text.
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w))
            texts.emplace_back(w->objectName().toStdString(), label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            texts.emplace_back(w->objectName().toStdString(), button->text());
    }
    for (const auto& [name, text] : EveryPanelText())
        texts.emplace_back(name, QString::fromStdString(text));
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name + ": " + text.toStdString());
        auto* w = panel->findChild<QWidget*>(QString::fromStdString(name));
        // This has to end the test, since the helper reads the widget's font at once.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(WhyNotFitting(w, text), "");
    }
}

TEST_F(RowsTest, PanelIsNotModalAndOkWritesTheEntryItOpenedOn) {
    draw(View::Chg, 30);
    window->store().BuildNewChgList();
    // Opens the panel on entry 1. After scrolling by 3, grid row 1 stands for entry 4, so an OK
    // that worked out the entry from the row again would change entry 4.
    clickCell("sMAC", 1);
    find<QScrollBar>("VScroll1")->setValue(3);  // the grid stays usable under the open panel
    EXPECT_EQ(text("sTYPE_0"), "4.");
    click(find<QRadioButton>("Option2"));
    click(find<QPushButton>("Command2"));
    EXPECT_EQ(window->store().ChgList[1].SyncCode(), SyncCode::ReplaceFolder1);
    EXPECT_EQ(window->store().NewChgList[1].SyncCode(), SyncCode::ReplaceFolder1);
    EXPECT_EQ(window->store().ChgList[4].SyncCode(), SyncCode::ReplaceFolder2);
    EXPECT_EQ(text("sMAC_1"), "<-- Replace");
}

}  // namespace
}  // namespace pairwell::testing
