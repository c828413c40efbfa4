// SPDX-License-Identifier: GPL-3.0-or-later
#include <QMenu>
#include <QMenuBar>

#include "WindowFixture.h"
#include "window/CommandLine.h"
#include "window/HelpText.h"

namespace pairwell::testing {
namespace {

// Checks the window around the grid: folders taken from the command line, the state at the start,
// the help and about messages, the menu shortcuts and the button that appears over a folder
// picture. SplitCommandLine is tested on its own first, then through a window built with the same
// arguments. Messages are not read from the screen: the fixture's dialogs object records them in
// shown, where a test finds title, text and style.
TEST(CommandLineTest, TwoCommaSeparatedFoldersOrNone) {
    struct Case {
        QStringList args;
        std::string folder1, folder2;
    };
    // Exactly one comma makes a pair, whether it stands alone as an argument or inside one, and
    // blanks around it are dropped. No comma or two commas give two empty names rather than a
    // partial result. An empty first part is kept, so ",/b" still fills folder 2.
    const Case cases[] = {
        {{"/a/one", ",", "/b/two"}, "/a/one", "/b/two"},
        {{"/a/one , /b/two"}, "/a/one", "/b/two"},
        {{"/a/one,/b/two"}, "/a/one", "/b/two"},
        {{"/a/one"}, "", ""},
        {{"/a,/b,/c"}, "", ""},
        {{",/b"}, "", "/b"},
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        auto [f1, f2] = SplitCommandLine(c.args);
        EXPECT_EQ(f1, c.folder1);
        EXPECT_EQ(f2, c.folder2);
    }
}

using MainWindowTest = WindowTest;

TEST_F(MainWindowTest, CommandLineFillsTheFolderBoxes) {
    makeWindow({"/a/one", ",", "/b/two"});
    EXPECT_EQ(find<QComboBox>("Combo1")->currentText(), "/a/one");
    EXPECT_EQ(find<QComboBox>("Combo2")->currentText(), "/b/two");
    EXPECT_EQ(window->CmdFolder1(), "/a/one");
}

TEST_F(MainWindowTest, StartsWithTheTipAndTheFixedLayout) {
    // isVisibleTo asks whether the label would show if the window did, so the answer does not
    // depend on the window being on the screen.
    EXPECT_TRUE(label("LabelTip1")->isVisibleTo(window.get()));
    EXPECT_EQ(
        text("LabelTip1"),
        "How to start ?\r\nClick 'Browse' button to select the folder 1 and folder 2, then click "
        "'Compare' button.");
    EXPECT_FALSE(label("LabelShow")->isVisibleTo(window.get()));
    EXPECT_EQ(text("LabelAllFile"), "Unchanged Files ( 0 ) ");
    EXPECT_EQ(text("LabelFileFilter"), "File Filter:  Sync all type of files.");
    // Twips to pixels at 96 dpi: Picture1 at 240,1290 is 16,86.
    EXPECT_EQ(find<QWidget>("Picture1")->geometry(), QRect(16, 86, 985, 513));
    // Picture1 ends at 16 + 985 = 1001 across and 86 + 513 = 599 down, inside this area.
    EXPECT_EQ(find<QWidget>("client")->size(), QSize(1016, 632));
    for (const char* hidden : {"Command8", "Command9", "Command10", "CmdOpenFolder1"})
        EXPECT_FALSE(find<QWidget>(hidden)->isVisibleTo(window.get())) << hidden;
    EXPECT_TRUE(window->findChild<QMenu*>("mnuView")->menuAction()->isEnabled() == false);
}

TEST_F(MainWindowTest, CaptionBecomesTheProductCaptionOnActivation) {
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    // Activation arrives through the event loop, so the title is polled until it changes or the
    // time runs out.
    QTRY_COMPARE(window->windowTitle(), QString(" Pairwell ,  Version 8.12"));
}

TEST_F(MainWindowTest, F1ShowsTheHelpTextBlockByBlock) {
    QApplication::setActiveWindow(window.get());
    // The key goes to a folder box, so F1 has to work while the user is typing a path there.
    QTest::keyClick(find<QComboBox>("Combo1"), Qt::Key_F1);
    // Stops the test here if no message came, since shown[0] below would read past the end.
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].title, "Help Document");
    EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Information);
    // Every block is set off by this separator, whose middle line holds three spaces. The text is
    // compared character for character, trailing blanks included.
    const std::string sep = "\r\n\r\n   \r\n";
    EXPECT_EQ(
        dialogs.shown[0].text,
        "How to compare and sync folder ? " + sep +
            "Step 1.   Click the button 'Browse...' to select two folders.               " + sep +
            "Step 2.   Click the button 'Compare', the files compare information will display in "
            "the grid.      " +
            sep +
            "Step 3.   If you want to manually specify which files need to update, click the "
            "columu "
            "'Sync Direction', and change the sync direction.    " +
            sep + "Step 4.   Click the button 'Synchronize' to sync the files." + sep +
            "Notice:   If the grid only display the 'new' or 'Modified' files, then only new or "
            "modified files will be synchronized.     " +
            sep +
            "This software can be copied to a USB disk and run on it, no need to install.\r\n   ");
}

TEST_F(MainWindowTest, AboutBeginsWithTheProductLine) {
    // trigger runs the action as choosing it would, without opening the menu.
    window->findChild<QAction*>("mnuAbout")->trigger();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].text.starts_with("Pairwell ,  Version 8.12\r\n\r\n"));
    EXPECT_NE(dialogs.shown[0].text.find("License GPL-3.0-or-later"), std::string::npos);
    EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Information);
}

TEST_F(MainWindowTest, ShortcutsAreDistinctAndInTheirOrder) {
    const char* ordered[] = {"mnuAbout",       "mnuFolder1",     "mnuFolder2", "mnuClearProfile",
                             "mnuOpenFolder1", "mnuOpenFolder2", "mnuCompare", "mnuDoubleSync",
                             "mnuLeftSync",    "mnuRightSync"};
    std::set<QString> seen;
    for (QAction* a : window->findChildren<QAction*>()) {
        if (!a->shortcut().isEmpty()) {
            // insert reports false for a key already in the set, so a shortcut given to two
            // actions fails here under the second one's name. Actions without a shortcut are
            // passed over, as they would all collide on the empty text.
            EXPECT_TRUE(seen.insert(a->shortcut().toString()).second)
                << a->objectName().toStdString();
        }
    }
    // Paired by position with the names in ordered: mnuAbout has F12, mnuFolder1 has Ctrl+F1, and
    // so on. A new entry needs its place in both arrays and a higher loop limit.
    const QString expected[] = {"F12",     "Ctrl+F1", "Ctrl+F2", "Ctrl+F3", "Ctrl+F4",
                                "Ctrl+F5", "Ctrl+F6", "Ctrl+F7", "Ctrl+F8", "Ctrl+F9"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(window->findChild<QAction*>(ordered[i])->shortcut().toString(), expected[i])
            << ordered[i];
}

TEST_F(MainWindowTest, FolderButtonShowsOnlyWithAFolderTyped) {
    // Blanks alone count as no folder, so the button must stay hidden under the pointer.
    setFolders("   ", "");
    moveOver(label("ImageOpenFolder1"), QPoint(3, 3));
    EXPECT_FALSE(find<QWidget>("CmdOpenFolder1")->isVisibleTo(window.get()));
    setFolders("/some/folder", "");
    moveOver(label("ImageOpenFolder1"), QPoint(4, 4));
    EXPECT_TRUE(find<QWidget>("CmdOpenFolder1")->isVisibleTo(window.get()));
    // Height 620 is below Picture1, which ends at 599, and still inside the client area of 632.
    // Leaving the picture for it hides the button again although the folder is still typed.
    moveOver(find<QWidget>("client"), QPoint(500, 620));
    EXPECT_FALSE(find<QWidget>("CmdOpenFolder1")->isVisibleTo(window.get()));
}

}  // namespace
}  // namespace pairwell::testing
