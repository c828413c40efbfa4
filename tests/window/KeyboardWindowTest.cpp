// SPDX-License-Identifier: GPL-3.0-or-later
// The window by keyboard: Tab through the view tabs, the filter line and the grid, the grid's
// keys, the direction panel's, Return in a folder box.
#include <QLineEdit>
#include <QRadioButton>

#include "WindowFixture.h"

namespace pairwell::testing {
namespace {

const QColor kSelected(0x00, 0x80, 0x00);

class KeyboardWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    QWidget* grid() { return find<QWidget>("Picture2"); }
    QWidget* panel() { return find<QWidget>("Picture3"); }
    static void press(int key) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key)); }
    // The grid rows wearing the selected colours.
    std::vector<int> selectedRows() {
        std::vector<int> rows;
        for (int r = 0; r < kGridRows; ++r)
            if (cell("sFile1", r)->background() == kSelected)
                rows.push_back(r);
        return rows;
    }
};

TEST_F(KeyboardWindowTest, TabReachesTheViewTabsTheFilterLineAndTheGrid) {
    find<QComboBox>("Combo2")->setFocus();
    std::vector<std::string> reached;
    for (int i = 0; i < 12; ++i) {
        press(Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget()->objectName().toStdString());
    }
    const std::vector<std::string> wanted = {"LabelNewFile", "LabelChgFile",    "LabelNewChgFile",
                                             "LabelAllFile", "LabelFileFilter", "Picture2"};
    auto at = reached.begin();
    for (const std::string& name : wanted) {
        SCOPED_TRACE(name);
        at = std::find(at, reached.end(), name);
        ASSERT_NE(at, reached.end());
    }
    // Space or Enter on a view tab opens its view, as a click does.
    draw(View::New, 3);
    draw(View::Chg, 4);
    for (const auto& [tab, key, view] : {std::tuple{"LabelNewFile", Qt::Key_Space, View::New},
                                         std::tuple{"LabelChgFile", Qt::Key_Return, View::Chg}}) {
        SCOPED_TRACE(tab);
        label(tab)->setFocus();
        press(key);
        EXPECT_EQ(window->viewState().CurrentView, view);
    }
}

TEST_F(KeyboardWindowTest, ATabThatTakesTheFocusLooksAsBeforeUntilItHasIt) {
    ClickLabel* tab = label("LabelNewFile");
    // The same label as the tab, but one the keyboard never reaches.
    ClickLabel plain(tab->parentWidget());
    plain.setGeometry(tab->geometry());
    plain.setFont(tab->font());
    plain.setAlignment(tab->alignment());
    plain.setColors(tab->background(), tab->textColor());
    plain.setText(tab->text());
    plain.lower();
    const QImage unfocused = tab->grab().toImage();
    EXPECT_EQ(unfocused, plain.grab().toImage());
    tab->setFocus();
    EXPECT_NE(tab->grab().toImage(), unfocused);  // its dotted frame
}

TEST_F(KeyboardWindowTest, ArrowsPagesAndEndsMoveTheSelectedRowAndScrollAtTheEdges) {
    draw(View::Chg, 100);
    grid()->setFocus();
    ASSERT_TRUE(grid()->hasFocus());
    struct Step {
        const char* name;
        int key;
        int entry;  // the entry selected after the key
        int firstRow;
    };
    const Step steps[] = {
        {"down selects the first row shown", Qt::Key_Down, 0, 0},
        {"down", Qt::Key_Down, 1, 0},
        {"end", Qt::Key_End, 99, 75},
        {"up", Qt::Key_Up, 98, 75},
        {"home", Qt::Key_Home, 0, 0},
        {"page down", Qt::Key_PageDown, 25, 25},
        {"up past the first row scrolls", Qt::Key_Up, 24, 24},
        {"page up", Qt::Key_PageUp, 0, 0},
        {"up at the top stays", Qt::Key_Up, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        press(s.key);
        EXPECT_EQ(window->viewState().FirstRow, s.firstRow);
        EXPECT_EQ(find<QScrollBar>("VScroll1")->value(), s.firstRow);
        EXPECT_EQ(text("sTYPE_0"), std::to_string(s.firstRow + 1) + ".");
        EXPECT_EQ(selectedRows(), std::vector<int>{s.entry - s.firstRow});
        EXPECT_EQ(find<QLineEdit>("TextFileName")->text().toStdString(),
                  "/one/e" + std::to_string(s.entry));
    }
    // The mouse goes on from there as it always did: a click on the selected row clears it.
    click(cell("sFile1", 0));
    EXPECT_TRUE(selectedRows().empty());
    EXPECT_TRUE(grid()->hasFocus());
    press(Qt::Key_Down);  // and the keys start again from the first row shown
    EXPECT_EQ(selectedRows(), std::vector<int>{0});
}

TEST_F(KeyboardWindowTest, EnterOpensThePanelEscapeClosesItAndOkReturnsTheFocus) {
    draw(View::Chg, 5);
    window->store().BuildNewChgList();
    grid()->setFocus();
    press(Qt::Key_Return);  // nothing selected: nothing to open
    EXPECT_FALSE(panel()->isVisibleTo(window.get()));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(panel()->isVisibleTo(window.get()));
    auto* option1 = find<QRadioButton>("Option1");
    EXPECT_TRUE(option1->isChecked());
    EXPECT_TRUE(option1->hasFocus());

    press(Qt::Key_Escape);
    EXPECT_FALSE(panel()->isVisibleTo(window.get()));
    EXPECT_TRUE(grid()->hasFocus());
    EXPECT_EQ(window->store().ChgList[1].SyncCode(), SyncCode::ReplaceFolder2);

    press(Qt::Key_Enter);
    ASSERT_TRUE(panel()->isVisibleTo(window.get()));
    find<QRadioButton>("Option3")->setFocus();
    press(Qt::Key_Space);
    press(Qt::Key_Return);  // OK
    EXPECT_FALSE(panel()->isVisibleTo(window.get()));
    EXPECT_EQ(window->store().ChgList[1].SyncCode(), SyncCode::Excluded);
    EXPECT_EQ(text("sMAC_1"), "---/---/---");
    EXPECT_TRUE(grid()->hasFocus());
    EXPECT_EQ(selectedRows(), std::vector<int>{1});
    press(Qt::Key_Down);  // the keys go on where they were
    EXPECT_EQ(selectedRows(), std::vector<int>{2});
}

TEST_F(KeyboardWindowTest, ReturnInAFolderBoxCompares) {
    setFolders(one.root(), two.root());
    int made = 0;
    for (const char* box : {"Combo1", "Combo2"}) {
        SCOPED_TRACE(box);
        one.file("new" + std::to_string(++made) + ".txt");
        find<QComboBox>(box)->lineEdit()->setFocus();
        press(Qt::Key_Return);
        EXPECT_EQ(window->store().NewCount(), made);
        EXPECT_EQ(text("LabelNewFile"), "New Files ( " + std::to_string(made) + " ) ");
    }
}

}  // namespace
}  // namespace pairwell::testing
