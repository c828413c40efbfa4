// SPDX-License-Identifier: GPL-3.0-or-later
#include <QEvent>
#include <QObject>

#include "WindowFixture.h"

namespace pairwell::testing {
namespace {

// Checks what the window's grid, scroll bar and view tabs show for lists filled by hand. A test
// puts entries into the window's store with Fill, draws them through RefreshGrid or a click on a
// tab, then reads cells back by name and row. The number in a cell's name counts from the top of
// the grid, not of the list, so sTYPE_0 follows the scrolling. Tests that scroll set the range
// first, with ResetGridScroll or a tab click, because a scroll bar clamps a value to its range.
class GridWindowTest : public WindowTest {
  protected:
    // n entries in a list, named e0, e1, ...
    static void Fill(CompareTable& list, int n, SyncCode code, bool side1 = true,
                     bool side2 = true) {
        for (int i = 0; i < n; ++i) {
            CompareEntry e;
            e.setFile1("/one/sub/e" + std::to_string(i));
            e.setFile2("/two/sub/e" + std::to_string(i));
            e.setMD1("2009/03/07 18:05:09");
            e.setMD2("2009/03/07 18:05:10");
            // A side switched off keeps its name and date; just its size stays unset.
            if (side1)
                e.setSize1("1");
            if (side2)
                e.setSize2("2");
            e.setSyncCode(code);
            // Entries go after those already in the list, so two calls with n = 1 give rows 0 and
            // 1, both named e0.
            list.append(e);
        }
    }
    QScrollBar* scroll() { return find<QScrollBar>("VScroll1"); }
};

TEST_F(GridWindowTest, DirectionTextsAndColoursOfEveryView) {
    CompareStore& s = window->store();
    Fill(s.SyncAllList, 1, SyncCode::FailedToFolder1, false, true);
    Fill(s.SyncAllList, 1, SyncCode::ReplaceFolder2);
    Fill(s.NewList, 1, SyncCode::Excluded);
    struct Case {
        const char* view;
        int row;
        const char* mac;
        QColor color;
    };
    // The order matters: SyncAll leaves row 0 red, and the New view then has to bring the same
    // cell back to blue. Row 1 of New lies past its single entry and must come out blank in the
    // default colour.
    const Case cases[] = {
        {"SyncAll", 0, "<-- Fail <--", QColor(0xFF, 0, 0)},
        {"SyncAll", 1, "--> OK -->", QColor(0, 0, 0xC0)},
        {"New", 0, "---/---/---", QColor(0, 0, 0xC0)},
        {"New", 1, "", QColor(0, 0, 0xC0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.view) + " row " + std::to_string(c.row));
        window->RefreshGrid(ViewFromCode(c.view));
        EXPECT_EQ(text(("sMAC_" + std::to_string(c.row)).c_str()), c.mac);
        EXPECT_EQ(cell("sMAC", c.row)->textColor(), c.color);
        EXPECT_EQ(cell("sFile1", c.row)->background(), QColor(0xC0, 0xFF, 0xFF));
    }
    window->ClearGridRows();
    EXPECT_EQ(text("sMAC_0"), "");
    EXPECT_EQ(cell("sMAC", 0)->textColor(), QColor(0, 0, 0xC0));
}

// Counts the palette changes a widget goes through: each one repaints it.
class PaletteChanges : public QObject {
  public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange)
            ++count;
        // False lets the event go on to the widget, so counting does not change how it paints.
        return false;
    }
};

TEST_F(GridWindowTest, EachPaintOfARowSetsItsDirectionCellsColoursOnce) {
    CompareStore& s = window->store();
    Fill(s.SyncAllList, 1, SyncCode::FailedToFolder1, false, true);
    Fill(s.SyncAllList, 1, SyncCode::ReplaceFolder2);
    window->RefreshGrid(View::SyncAll);
    struct Case {
        const char* name;
        int row;
        int clicks;  // on the row's file cell: selected, then hover-tinted
        int changes;
        QColor color;
    };
    // Clicks add up within a case: two clicks select and unselect the row, one change each. A
    // failed row stays red even when selected, while a done row turns white.
    const Case cases[] = {
        {"failed row redrawn", 0, 0, 0, QColor(0xFF, 0, 0)},
        {"done row redrawn", 1, 0, 0, QColor(0, 0, 0xC0)},
        {"failed row selected", 0, 1, 1, QColor(0xFF, 0, 0)},
        {"done row selected", 1, 1, 1, QColor(0xFF, 0xFF, 0xFF)},
        {"failed row unselected", 0, 2, 2, QColor(0xFF, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This drawing comes before the filter is installed, so whatever it changes after the
        // previous case is not counted.
        window->RefreshGrid(View::SyncAll);
        ClickLabel* mac = cell("sMAC", c.row);
        PaletteChanges changes;
        mac->installEventFilter(&changes);
        // The same view drawn a second time must set no colour at all, not even the red of the
        // failed row.
        if (c.clicks == 0)
            window->RefreshGrid(View::SyncAll);
        for (int k = 0; k < c.clicks; ++k)
            emit cell("sFile1", c.row)->clicked();
        mac->removeEventFilter(&changes);
        EXPECT_EQ(mac->textColor(), c.color);
        EXPECT_EQ(changes.count, c.changes);
    }
}

TEST_F(GridWindowTest, UnknownViewBlanksTheGridAndKeepsTheStatus) {
    Fill(window->store().ChgList, 3, SyncCode::ReplaceFolder1);
    window->RefreshGrid(View::Chg);
    window->RefreshGrid(std::nullopt);
    EXPECT_EQ(text("sTYPE_0"), "");
    // The missing view empties the rows but does not become the current one: view, status text and
    // marker all stay with Chg.
    EXPECT_EQ(window->viewState().CurrentView, View::Chg);
    EXPECT_EQ(text("LabelShow"), "Modified Files:  3");
    EXPECT_TRUE(label("LabelMark2")->isVisibleTo(window.get()));
}

TEST_F(GridWindowTest, ScrollingNumbersRowsByTheirListPosition) {
    Fill(window->store().SameList, 30, SyncCode::Nothing);
    // 30 entries give a range of 0 to 6, so the 6 set below is the very end of it.
    window->ResetGridScroll(30);
    window->RefreshGrid(View::Same);
    scroll()->setValue(6);
    EXPECT_EQ(window->viewState().FirstRow, 6);
    EXPECT_EQ(text("sTYPE_0"), "7.");
    // With entry 6 on top, row 23 holds entry 29, numbered 30. Row 24, the last of the grid, stays
    // empty at the end of the scroll.
    EXPECT_EQ(text("sTYPE_23"), "30.");
    EXPECT_EQ(text("sTYPE_24"), "");
    EXPECT_EQ(text("sFile1_0"), "e6");
}

TEST_F(GridWindowTest, ScrollBarRangeForListLengths) {
    struct Case {
        int count, max;
        bool page;
    };
    // Up to 10000 entries the bar moves by entry and its maximum is the count less 24, never below
    // 0: 25 gives 1 and 10000 gives 9976. From 10001 on it moves by pages of 25 and the maximum is
    // the last page's index: 10001 and 10025 both give 400, as 10025 entries fill page 400
    // exactly.
    const Case cases[] = {{0, 0, false},        {24, 0, false},     {25, 1, false},
                          {10000, 9976, false}, {10001, 400, true}, {10025, 400, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        window->ResetGridScroll(c.count);
        EXPECT_EQ(scroll()->maximum(), c.max);
        EXPECT_EQ(window->viewState().PageScroll, c.page);
    }
}

TEST_F(GridWindowTest, PageModeShowsTheLastPage) {
    Fill(window->store().SameList, 10001, SyncCode::Nothing);
    // The click alone must set the scroll range; the test makes no call to ResetGridScroll.
    QTest::mouseClick(label("LabelAllFile"), Qt::LeftButton);
    EXPECT_EQ(scroll()->maximum(), 400);
    scroll()->setValue(400);
    // Page 400 of 25 rows starts at entry 10000, the one entry left for it, so row 1 is blank.
    EXPECT_EQ(window->viewState().FirstRow, 10000);
    EXPECT_EQ(text("sTYPE_0"), "10001.");
    EXPECT_EQ(text("sTYPE_1"), "");
}

TEST_F(GridWindowTest, TabsOpenTheViewTheirCaptionNames) {
    CompareStore& s = window->store();
    Fill(s.NewList, 2, SyncCode::CopyToFolder2);
    Fill(s.ChgList, 3, SyncCode::ReplaceFolder2);
    Fill(s.SyncRLList, 4, SyncCode::ReplaceFolder1);
    Fill(s.SameList, 30, SyncCode::Nothing);
    struct Case {
        const char* tab;
        const char* caption;  // set by hand, as a comparison or a synchronisation leaves it
        const char* view;
        const char* marker;
    };
    // The caption decides the view, not the tab: LabelChgFile opens Sync_RL or Chg depending on
    // its text. The count in it need not match the list, as Same has 30 entries under a caption of
    // 0.
    const Case cases[] = {
        {"LabelNewFile", "New Files ( 2 ) ", "New", "LabelMark1"},
        {"LabelChgFile", "( 4 ) <-- Sync", "Sync_RL", "LabelMark2"},
        {"LabelChgFile", "Modified Files ( 3 ) ", "Chg", "LabelMark2"},
        {"LabelNewChgFile", "Sync Fail ( 0 ) ", "Fail", "LabelMark3"},
        {"LabelAllFile", "Unchanged Files ( 0 ) ", "Same", "LabelMark4"},
        {"LabelAllFile", "Sync Total ( 0 ) ", "SyncAll", "LabelMark4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tab) + " '" + c.caption + "'");
        // Without a range for 30 entries, a short list from the previous case could clamp the 5
        // below to 0, and the checks for a return to the top would prove nothing.
        window->ResetGridScroll(30);
        scroll()->setValue(5);  // scrolled down: the tab starts its view at the top
        label(c.tab)->setText(c.caption);
        QTest::mouseClick(label(c.tab), Qt::LeftButton);
        EXPECT_EQ(window->viewState().CurrentView, ViewFromCode(c.view));
        EXPECT_EQ(window->viewState().FirstRow, 0);
        EXPECT_EQ(scroll()->value(), 0);
        // Exactly one marker may show, so the other three are checked as hidden.
        for (const char* m : {"LabelMark1", "LabelMark2", "LabelMark3", "LabelMark4"})
            EXPECT_EQ(label(m)->isVisibleTo(window.get()), std::string(m) == c.marker) << m;
    }
}

TEST_F(GridWindowTest, TabFeedbackBoldWhilePressedRedUntilAHeaderIsPassed) {
    ClickLabel* tab = label("LabelChgFile");
    QTest::mousePress(tab, Qt::LeftButton);
    EXPECT_TRUE(tab->isBold());
    QTest::mouseRelease(tab, Qt::LeftButton);
    EXPECT_FALSE(tab->isBold());
    moveOver(tab, QPoint(5, 5));
    EXPECT_EQ(tab->textColor(), QColor(0xFF, 0, 0));
    // Moving on to the header is what takes the red off the tab.
    moveOver(label("Label8"), QPoint(3, 3));
    EXPECT_EQ(tab->textColor(), QColor(0, 0, 0xFF));
}

TEST_F(GridWindowTest, ShowPathTicksShowFullPathsOnTheirSideOnly) {
    Fill(window->store().ChgList, 2, SyncCode::ReplaceFolder1);
    window->RefreshGrid(View::Chg);
    EXPECT_EQ(text("sFile1_1"), "e1");
    // The tick redraws the rows by itself, with no RefreshGrid from the test, and must leave the
    // other side's names short.
    click(find<QCheckBox>("CheckShowPath1"));
    EXPECT_EQ(text("sFile1_1"), "/one/sub/e1");
    EXPECT_EQ(text("sFile2_1"), "e1");
    click(find<QCheckBox>("CheckShowPath2"));
    EXPECT_EQ(text("sFile2_1"), "/two/sub/e1");
    click(find<QCheckBox>("CheckShowPath1"));
    EXPECT_EQ(text("sFile1_1"), "e1");
}

}  // namespace
}  // namespace pairwell::testing
