// SPDX-License-Identifier: GPL-3.0-or-later
// The row menu: right click or the Menu key, the files and paths of a row, the diff tool, and
// the direction of several rows picked by Ctrl- and Shift-clicks.
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <algorithm>
#include <filesystem>

#include "WindowFixture.h"
#include "profiles/DiffTool.h"

namespace pairwell::testing {
namespace {

const QColor kSelected(0x00, 0x80, 0x00);

class RowMenuWindowTest : public WindowTest {
  protected:
    // Folder 1 alone has new.txt, Folder 2 alone other.txt; notes.txt and data.bin differ.
    void compareTrees() {
        one.file("new.txt", "n");
        two.file("other.txt", "o");
        one.file("sub/notes.txt", "first words\n", 1'700'000'000);
        two.file("sub/notes.txt", "other words\n", 1'600'000'000);
        one.file("data.bin", std::string("\x01\0\x02", 3), 1'700'000'000);
        two.file("data.bin", std::string("\x01\0", 2), 1'600'000'000);
        setFolders(one.root(), two.root());
        clickCompare();
        ASSERT_EQ(window->viewState().CurrentView, View::NewChg);
    }
    int rowOf(const char* name) {
        for (int r = 0; r < kGridRows; ++r)
            if (cell("sFile1", r)->text() == name || cell("sFile2", r)->text() == name)
                return r;
        ADD_FAILURE() << name << " has no row";
        return 0;
    }
    // The right button, and the menu request the window system makes of it (QTest hands the
    // button to the widget alone).
    void rightClick(int row) {
        ClickLabel* at = cell("sFile1", row);
        moveOver(at);
        QTest::mouseClick(at, Qt::RightButton, {}, QPoint(4, 4));
        QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(4, 4),
                                  at->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(at, &request);
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        ClickLabel* at = cell("sMD1", row);
        moveOver(at);
        QTest::mouseClick(at, Qt::LeftButton, modifiers, QPoint(4, 4));
    }
    QMenu* menu() {
        auto* m = window->findChild<QMenu*>("RowMenu");
        return m && m->isVisible() ? m : nullptr;
    }
    QAction* action(const char* name) {
        QMenu* m = menu();
        QAction* a = m ? m->findChild<QAction*>(name) : nullptr;
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    // The enabled actions of the open menu and its submenu, by object name.
    std::vector<std::string> enabledActions() {
        std::vector<std::string> names;
        if (QMenu* m = menu())
            for (QAction* a : m->findChildren<QAction*>())
                if (!a->objectName().isEmpty() && a->isEnabled())
                    names.push_back(a->objectName().toStdString());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<int> selectedRows() {
        std::vector<int> rows;
        for (int r = 0; r < kGridRows; ++r)
            if (cell("sFile1", r)->background() == kSelected)
                rows.push_back(r);
        return rows;
    }
    std::string arrow(int row) { return cell("sMAC", row)->text().toStdString(); }
    std::string folder(const TempTree& tree) {
        return tree.root().substr(0, tree.root().size() - 1);
    }
};

TEST_F(RowMenuWindowTest, RightClickOffersWhatTheRowHas) {
    shell.onPath = {{"kdiff3", "/usr/bin/kdiff3"}};
    compareTrees();
    struct Case {
        const char* name;
        std::vector<std::string> enabled;
    };
    const std::vector<std::string> everyDirection = {"mnuDirectionLeft", "mnuDirectionNone",
                                                     "mnuDirectionRight"};
    auto with = [&](std::vector<std::string> names) {
        names.insert(names.end(), everyDirection.begin(), everyDirection.end());
        std::sort(names.begin(), names.end());
        return names;
    };
    const Case cases[] = {
        {"new.txt",
         {"mnuCopyPath1", "mnuDirectionNone", "mnuDirectionRight", "mnuOpenFile1",
          "mnuOpenFolder1"}},
        {"other.txt",
         {"mnuCopyPath2", "mnuDirectionLeft", "mnuDirectionNone", "mnuOpenFile2",
          "mnuOpenFolder2"}},
        {"notes.txt", with({"mnuCompareText", "mnuCopyPath1", "mnuCopyPath2", "mnuOpenFile1",
                            "mnuOpenFile2", "mnuOpenFolder1", "mnuOpenFolder2"})},
        // A NUL byte in its first bytes: no text to show side by side.
        {"data.bin", with({"mnuCopyPath1", "mnuCopyPath2", "mnuOpenFile1", "mnuOpenFile2",
                           "mnuOpenFolder1", "mnuOpenFolder2"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int row = rowOf(c.name);
        rightClick(row);
        ASSERT_NE(menu(), nullptr);
        EXPECT_EQ(enabledActions(), c.enabled);
        EXPECT_EQ(selectedRows(), std::vector<int>{row}) << "the row right-clicked is selected";
        EXPECT_EQ(action("mnuCompareText")->text(), "Compare Text Side by Side");
        menu()->close();
    }
}

TEST_F(RowMenuWindowTest, EachCommandHandsTheShellTheRowsPath) {
    shell.onPath = {{"meld", "/usr/bin/meld"}, {"diffuse", "/usr/bin/diffuse"}};
    compareTrees();
    const std::string notes1 = one.path("sub/notes.txt");
    const std::string notes2 = two.path("sub/notes.txt");
    struct Case {
        const char* action;
        std::vector<std::string> FakeShell::*record;
        std::vector<std::string> wanted;
    };
    const Case cases[] = {
        {"mnuOpenFile1", &FakeShell::openedFiles, {notes1}},
        {"mnuOpenFile2", &FakeShell::openedFiles, {notes2}},
        {"mnuOpenFolder1", &FakeShell::opened, {one.path("sub")}},
        {"mnuOpenFolder2", &FakeShell::opened, {two.path("sub")}},
        {"mnuCopyPath1", &FakeShell::copied, {notes1}},
        {"mnuCopyPath2", &FakeShell::copied, {notes2}},
        // An argument list, never a command line: the paths reach the tool as they are.
        {"mnuCompareText", &FakeShell::started, {"/usr/bin/meld", notes1, notes2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        shell.opened.clear();
        shell.openedFiles.clear();
        shell.copied.clear();
        shell.started.clear();
        rightClick(rowOf("notes.txt"));
        ASSERT_NE(menu(), nullptr);
        action(c.action)->trigger();
        EXPECT_EQ(shell.*(c.record), c.wanted);
    }
    EXPECT_TRUE(dialogs.shown.empty());

    // The tool set in the settings goes first.
    SettingsStore store(*settings);
    SetConfiguredDiffTool(store, "diffuse");
    shell.started.clear();
    rightClick(rowOf("notes.txt"));
    action("mnuCompareText")->trigger();
    EXPECT_EQ(shell.started, (std::vector<std::string>{"/usr/bin/diffuse", notes1, notes2}));
}

TEST_F(RowMenuWindowTest, TheDiffToolIsChosenInTheOperateMenu) {
    compareTrees();
    rightClick(rowOf("notes.txt"));
    EXPECT_FALSE(action("mnuCompareText")->isEnabled()) << "no diff tool anywhere";
    menu()->close();

    shell.onPath = {{"kompare", "/usr/bin/kompare"}, {"/opt/mine/tool", "/opt/mine/tool"}};
    QAction* choose = window->findChild<QAction*>("mnuDiffTool");
    ASSERT_NE(choose, nullptr);
    dialogs.chosenPath = std::nullopt;  // Cancel keeps the one found on PATH
    choose->trigger();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].proposedName, "/usr/bin/kompare");
    dialogs.chosenPath = "/opt/mine/tool";
    choose->trigger();
    rightClick(rowOf("notes.txt"));
    action("mnuCompareText")->trigger();
    EXPECT_EQ(shell.started, (std::vector<std::string>{"/opt/mine/tool", one.path("sub/notes.txt"),
                                                       two.path("sub/notes.txt")}));
    // Kept for the next start.
    SettingsStore store(*settings);
    EXPECT_EQ(ConfiguredDiffTool(store), "/opt/mine/tool");
}

TEST_F(RowMenuWindowTest, CtrlTogglesAndShiftExtendsAPlainClickSelectsOneRow) {
    draw(View::Chg, 40);
    struct Step {
        int row;
        Qt::KeyboardModifiers modifiers;
        std::vector<int> selected;
    };
    const Step steps[] = {
        {2, {}, {2}},
        {5, Qt::ControlModifier, {2, 5}},
        {8, Qt::ShiftModifier, {5, 6, 7, 8}},
        {6, Qt::ControlModifier, {5, 7, 8}},
        {10, Qt::ShiftModifier, {6, 7, 8, 9, 10}},
        {1, {}, {1}},  // a plain click drops the others
        {1, {}, {}},   // and a second one unselects it, as ever
        {4, Qt::ControlModifier, {4}},
        {4, Qt::ControlModifier, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.row);
        clickRow(s.row, s.modifiers);
        EXPECT_EQ(selectedRows(), s.selected);
    }
    // A key move is a plain move: the picks give way to the one row it reaches.
    clickRow(3);
    clickRow(5, Qt::ShiftModifier);
    QWidget* grid = find<QWidget>("Picture2");
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(selectedRows(), std::vector<int>{6});
    EXPECT_TRUE(window->viewState().Marked.empty());
    // The picks are entries: a scroll keeps them on their rows.
    clickRow(3);
    clickRow(5, Qt::ShiftModifier);
    find<QScrollBar>("VScroll1")->setValue(2);
    EXPECT_EQ(selectedRows(), (std::vector<int>{1, 2, 3}));
}

TEST_F(RowMenuWindowTest, SetsTheDirectionOfEverySelectedRow) {
    compareTrees();
    const int news = rowOf("new.txt"), other = rowOf("other.txt"), notes = rowOf("notes.txt"),
              data = rowOf("data.bin");
    const std::string newArrow = arrow(news), otherArrow = arrow(other);
    clickRow(notes);
    clickRow(data, Qt::ControlModifier);
    clickRow(news, Qt::ControlModifier);
    rightClick(data);  // inside the selection: it stays
    ASSERT_NE(menu(), nullptr);
    EXPECT_EQ(window->findChild<QMenu*>("mnuSetDirection")->title(), "Set Direction of 3 Rows");
    action("mnuDirectionLeft")->trigger();
    // The new file of Folder 1 has nothing to copy back; the modified ones are replaced in 1.
    EXPECT_EQ(arrow(notes), "<-- Replace");
    EXPECT_EQ(arrow(data), "<-- Replace");
    EXPECT_EQ(arrow(news), newArrow);
    EXPECT_EQ(arrow(other), otherArrow);
    const CompareTable& list = window->store().NewChgList;
    EXPECT_EQ(list[window->viewState().FirstRow + notes].SyncCode(), SyncCode::ReplaceFolder1);

    rightClick(other);  // outside the selection: it is set alone
    EXPECT_EQ(selectedRows(), std::vector<int>{other});
    action("mnuDirectionNone")->trigger();
    EXPECT_EQ(arrow(other), "---/---/---");
    EXPECT_EQ(arrow(notes), "<-- Replace");

    // A sync both ways then carries the choices.
    click(find<QPushButton>("Command4"));
    EXPECT_EQ(TempTree::read(one.path("sub/notes.txt")), "other words\n");
    EXPECT_EQ(TempTree::read(two.path("new.txt")), "n");
    EXPECT_FALSE(std::filesystem::exists(one.path("other.txt")));
}

TEST_F(RowMenuWindowTest, TheMenuKeyOpensItOnTheSelectedRow) {
    draw(View::Chg, 6);
    QWidget* grid = find<QWidget>("Picture2");
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Menu);
    EXPECT_EQ(menu(), nullptr) << "no row selected";
    clickRow(3);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Down);
    QTest::keyClick(grid, Qt::Key_Menu);
    QMenu* opened = menu();
    ASSERT_NE(opened, nullptr);
    // The request the window system sends after the key leaves the open menu as it is.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(5, 5),
                              grid->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(grid, &request);
    EXPECT_EQ(menu(), opened);
    action("mnuCopyPath2")->trigger();
    EXPECT_EQ(shell.copied, std::vector<std::string>{"/two/e4"});
    opened->close();
    // The request alone opens it too.
    QApplication::sendEvent(grid, &request);
    ASSERT_NE(menu(), nullptr);
    action("mnuCopyPath1")->trigger();
    EXPECT_EQ(shell.copied, (std::vector<std::string>{"/two/e4", "/one/e4"}));
}

}  // namespace
}  // namespace pairwell::testing
