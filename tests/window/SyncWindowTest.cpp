#include <QCheckBox>
#include <QRadioButton>

#include "WindowFixture.h"

namespace pairwell::testing {
namespace {

class SyncWindowTest : public WindowTest {
  protected:
    QPushButton* button(const char* name) { return find<QPushButton>(name); }
    bool visible(const char* name) { return find<QWidget>(name)->isVisibleTo(window.get()); }
};

TEST_F(SyncWindowTest, DoubleSyncCopiesBothWaysAndShowsTheOutcome) {
    one.file("a.txt", "from one");
    two.file("sub/b.txt", "from two");
    one.file("m.txt", "newer", 1'700'000'100);
    two.file("m.txt", "older", 1'700'000'000);
    setFolders(one.root(), two.root());
    clickCompare();
    click(button("Command4"));

    EXPECT_EQ(TempTree::read(two.path("a.txt")), "from one");
    EXPECT_EQ(TempTree::read(one.path("sub/b.txt")), "from two");
    EXPECT_EQ(TempTree::read(two.path("m.txt")), "newer");
    EXPECT_EQ(window->viewState().CurrentView, "SyncAll");
    EXPECT_EQ(text("LabelNewFile"), "Sync --> ( 2 ) ");
    EXPECT_EQ(text("LabelChgFile"), "( 1 ) <-- Sync");
    EXPECT_EQ(text("LabelNewChgFile"), "Sync Fail ( 0 ) ");
    EXPECT_EQ(text("LabelAllFile"), "Sync Total ( 3 ) ");
    EXPECT_EQ(text("sMAC_0"), "--> OK -->");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(
        dialogs.shown[0].text,
        "Synchronization  'New and Modified Files'  completed.      \r\n\r\nSucceed:   3  Files.");
    EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Information);
    for (const char* shown : {"Command4", "Command5", "Command6"})
        EXPECT_TRUE(visible(shown)) << shown;
    for (const char* hidden : {"Command8", "Command9", "Command10", "lblComparing"})
        EXPECT_FALSE(visible(hidden)) << hidden;
    EXPECT_EQ(window->store().NewChgCount(), 0);

    // A second press finds no comparison to work on and says nothing.
    click(button("Command4"));
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

TEST_F(SyncWindowTest, TickedCheckSyncRunsTheDoubleSyncAfterCompare) {
    one.file("a.txt");
    setFolders(one.root(), two.root());
    click(find<QCheckBox>("CheckSync"));
    clickCompare();
    EXPECT_EQ(TempTree::read(two.path("a.txt")), "x");
    EXPECT_EQ(window->viewState().CurrentView, "SyncAll");
}

TEST_F(SyncWindowTest, StopDuringThePassCopiesNoFurtherFileAndSaysCanceled) {
    for (int i = 0; i < 10; ++i)
        one.file("f" + std::to_string(i));
    setFolders(one.root(), two.root());
    clickCompare();
    bool stopShown = false;
    bool compareRefused = false;
    window->yielder().setOnYield([&] {
        if (!stopShown && visible("Command10")) {
            stopShown = true;
            EXPECT_FALSE(visible("Command4"));
            EXPECT_FALSE(visible("Command5"));
            clickCompare();  // refused: the lists are in use
            compareRefused = window->store().SyncAllCount() == 0 && !window->comparing();
            click(button("Command10"));
        }
    });
    click(button("Command4"));
    window->yielder().setOnYield({});
    EXPECT_TRUE(stopShown);
    EXPECT_TRUE(compareRefused);
    int copied = 0;
    for (int i = 0; i < 10; ++i)
        copied += fs.fileexists(two.path("f" + std::to_string(i)));
    EXPECT_LT(copied, 10);
    EXPECT_EQ(dialogs.shown.back().text, "Synchronization User Canceled.      ");
    EXPECT_EQ(dialogs.shown.back().style, MessageStyle::Exclamation);
    EXPECT_EQ(text("LabelAllFile"), "Sync Total ( 10 ) ");
    EXPECT_EQ(text("LabelNewChgFile"), "Sync Fail ( " + std::to_string(10 - copied) + " ) ");
}

TEST_F(SyncWindowTest, RowTurnedToDoNotSyncIsNeitherCopiedNorVerified) {
    one.file("keep-out.txt");
    one.file("copy-me.txt");
    setFolders(one.root(), two.root());
    clickCompare();
    int row = text("sFile1_0") == "keep-out.txt" ? 0 : 1;
    click(cell("sMAC", row));
    click(find<QRadioButton>("Option3"));
    click(find<QPushButton>("Command2"));
    EXPECT_EQ(text(("sMAC_" + std::to_string(row)).c_str()), "---/---/---");
    click(button("Command4"));
    EXPECT_FALSE(fs.fileexists(two.path("keep-out.txt")));
    EXPECT_TRUE(fs.fileexists(two.path("copy-me.txt")));
    EXPECT_EQ(window->store().SyncAllCount(), 1);
    EXPECT_EQ(
        dialogs.shown.back().text,
        "Synchronization  'New and Modified Files'  completed.      \r\n\r\nSucceed:   1  Files.");
}

TEST_F(SyncWindowTest, NothingToDoAndTips) {
    two.file("only2.txt");
    setFolders(one.root(), two.root());
    clickCompare();
    click(button("Command5"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "No new / modified file in folder 1 need to be synchronized.    ");
    EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Exclamation);
    moveOver(button("Command6"));
    EXPECT_EQ(text("LabelTip"),
              "Single sync   'New and Modified Files'   from folder 2 to folder 1,  the older file "
              "will be "
              "replaced with the newer one, the new files will be copied to another folder.");
    moveOver(label("LabelTip1"));
    EXPECT_EQ(text("LabelTip"), "");
}

}  // namespace
}  // namespace pairwell::testing
