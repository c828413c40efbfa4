// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCheckBox>
#include <QRadioButton>

#include "WindowFixture.h"
#include "profiles/SettingsStore.h"

namespace pairwell::testing {
namespace {

// What may and may not happen while a comparison or a synchronisation is under way.
using RunGuardsTest = WindowTest;

// The ticked box asks for a sync after the compare. The window closes once the first of five files
// is listed, so a compare that ignored the close would go on to copy files or show a message.
TEST_F(RunGuardsTest, ClosingDuringACompareStartsNoSyncAndShowsNothing) {
    for (int i = 0; i < 5; ++i)
        one.file("f" + std::to_string(i));
    setFolders(one.root(), two.root());
    click(find<QCheckBox>("CheckSync"));
    // The handler runs whenever the window's long work pauses to let events in, which lets the
    // test act as a user in the middle of a command.
    window->yielder().setOnYield([&] {
        if (window->store().NewCount() == 1)
            window->close();
    });
    clickCompare();
    window->yielder().setOnYield({});
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(fs.fileexists(two.path("f" + std::to_string(i))));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(window->store().SyncAllCount(), 0);
}

// The second saved pair carries a txt filter and the first has none. Both are stored before
// makeWindow, so the window starts with them.
TEST_F(RunGuardsTest, APairPickedDuringTheWalkKeepsTheRunningFilter) {
    SettingsStore store(memorySettings);
    store.CreateRegKey("SOFTWARE\\ZivavaZiruFolderCS1993\\P0");
    store.SetRegValue("SOFTWARE\\ZivavaZiruFolderCS1993\\P0", "", "/a==========/b");
    store.CreateRegKey("SOFTWARE\\ZivavaZiruFolderCS1993\\P1");
    store.SetRegValue("SOFTWARE\\ZivavaZiruFolderCS1993\\P1", "",
                      "/c==========/d==========/txt==========1");
    makeWindow();
    // Three of the six files are .txt. If the pick reached the running walk, at most four could be
    // listed: the one found before it and the three .txt files.
    for (int i = 0; i < 6; ++i)
        one.file("f" + std::to_string(i) + (i % 2 ? ".txt" : ".jpg"));
    setFolders(one.root(), two.root());
    bool picked = false;
    window->yielder().setOnYield([&] {
        if (!picked && window->store().NewCount() == 1) {
            picked = true;
            QTest::keyClick(find<QComboBox>("Combo1"), Qt::Key_Down);
        }
    });
    clickCompare();
    // The handler refers to local variables, so it is taken out before they go out of scope.
    window->yielder().setOnYield({});
    ASSERT_TRUE(picked);
    EXPECT_EQ(window->filter().FilterExts(), "/txt");  // the pick took effect for what follows
    EXPECT_EQ(window->store().NewCount(), 6);          // but not for the walk under way
    EXPECT_EQ(window->store().FilesLeft, 0);
}

// The open panel belongs to an entry of the first compare, and the second compare builds the lists
// anew, so the panel may not outlive it.
TEST_F(RunGuardsTest, ANewCompareClosesTheDirectionPanel) {
    one.file("a.txt");
    setFolders(one.root(), two.root());
    clickCompare();
    click(cell("sMAC", 0));
    ASSERT_TRUE(find<QWidget>("Picture3")->isVisibleTo(window.get()));
    two.file("b.txt");
    clickCompare();
    EXPECT_FALSE(find<QWidget>("Picture3")->isVisibleTo(window.get()));
}

// The tab changes at the first pause, yet the message must name the view that was showing when the
// button was clicked.
TEST_F(RunGuardsTest, SyncReportsTheViewItSynchronisedAndStopEndsWithThePass) {
    one.file("a.txt");
    two.file("b.txt");
    setFolders(one.root(), two.root());
    clickCompare();
    bool tabClicked = false;
    bool stopShownDuringVerification = false;
    window->yielder().setOnYield([&] {
        if (!tabClicked) {
            tabClicked = true;  // the first yield of the command: another tab is chosen
            QTest::mouseClick(label("LabelChgFile"), Qt::LeftButton);
        }
        // Entries in the SyncAll list are the sign that the pass is over. Command10, the stop
        // button, must be hidden by then, even though the command still pauses for its check.
        if (window->store().SyncAllCount() > 0 &&
            find<QWidget>("Command10")->isVisibleTo(window.get()))
            stopShownDuringVerification = true;
    });
    click(find<QPushButton>("Command4"));
    window->yielder().setOnYield({});
    EXPECT_TRUE(tabClicked);
    EXPECT_FALSE(stopShownDuringVerification);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(
        dialogs.shown.back().text,
        "Synchronization  'New and Modified Files'  completed.      \r\n\r\nSucceed:   2  Files.");
}

TEST_F(RunGuardsTest, DirectionCannotBeChangedWhileAPassRuns) {
    one.file("a.txt");
    one.file("b.txt");
    setFolders(one.root(), two.root());
    clickCompare();
    bool tried = false;
    window->yielder().setOnYield([&] {
        // Command10 is visible only during the pass, so the click on the direction cell falls
        // between the copies. Both files must still arrive without a failure.
        if (!tried && find<QWidget>("Command10")->isVisibleTo(window.get())) {
            tried = true;
            click(cell("sMAC", 1));
            EXPECT_FALSE(find<QWidget>("Picture3")->isVisibleTo(window.get()));
        }
    });
    click(find<QPushButton>("Command4"));
    window->yielder().setOnYield({});
    ASSERT_TRUE(tried);
    EXPECT_EQ(window->store().SyncAllCount(), 2);
    EXPECT_EQ(window->store().FailCount(), 0);
}

TEST_F(RunGuardsTest, ExportWritesTheListsOfTheMomentItWasChosen) {
    one.file("a.txt");
    setFolders(one.root(), two.root());
    clickCompare();
    bool synced = false;
    window->yielder().setOnYield([&] {
        // The flag is set before the click because the sync pauses too and calls this handler
        // again; otherwise each pause would start another sync.
        if (!synced) {
            synced = true;  // a sync started from the window during the export's pauses
            click(find<QPushButton>("Command4"));
        }
    });
    dialogs.chosenPath = two.path("list.txt");
    window->findChild<QAction*>("mnuExportNew")->trigger();
    window->yielder().setOnYield({});
    ASSERT_TRUE(synced);
    EXPECT_EQ(window->store().NewCount(), 0);  // the sync did run meanwhile
    // The sync has emptied the list of new files by now, so the path can be in the export only if
    // the rows were taken before the first pause.
    EXPECT_NE(TempTree::read(two.path("list.txt")).find(one.path("a.txt")), std::string::npos);
}

}  // namespace
}  // namespace pairwell::testing
