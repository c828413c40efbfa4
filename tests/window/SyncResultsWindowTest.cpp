// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QLineEdit>
#include <QRadioButton>
#include <functional>

#include "WindowFixture.h"
#include "fixtures/ScratchMount.h"
#include "platform/Twips.h"

namespace pairwell::testing {
namespace {

constexpr std::int64_t T = 1'700'000'000;

class SyncResultsWindowTest : public WindowTest {
  protected:
    QPushButton* button(const char* name) { return find<QPushButton>(name); }
    // The grid row whose direction cell reads arrow; -1 for none.
    int rowShowing(const std::string& arrow) {
        for (int r = 0; r < kGridRows; ++r)
            if (cell("sMAC", r)->text().toStdString() == arrow)
                return r;
        return -1;
    }
    // The tip of every cell of a grid row, when they all have the same; "(differ)" otherwise.
    std::string rowTip(int row) {
        std::string tip = cell("sTYPE", row)->toolTip().toStdString();
        for (const char* column : {"sFile1", "sMD1", "sSize1", "sMAC", "sFile2", "sMD2", "sSize2"})
            if (cell(column, row)->toolTip().toStdString() != tip)
                return "(differ)";
        return tip;
    }
};

// A target that refuses the copies, read-only or full: the summary groups the failures by their
// reason, and each failed row tells its own, as its tip and in its panel, in the total and in
// the list of failures.
TEST_F(SyncResultsWindowTest, AFailedRowSaysWhyInTheSummaryItsTipAndItsPanel) {
    struct Case {
        const char* name;
        std::function<ScratchMount(const std::string& folder)> disk;
        const char* summary;  // what the summary says after its counts
        const char* tip;      // what the failed rows say
    };
    const Case cases[] = {
        {"read-only target", [](const std::string& f) { return ScratchMount::ReadOnly(f); },
         "Succeed:   0  Files.\r\nFail:   2  Files.\r\n\r\n2 failed: could not copy to folder 2: "
         "Read-only file system",
         "Failed: could not copy to folder 2: Read-only file system"},
        {"full target", [](const std::string& f) { return ScratchMount::Tmpfs(f, 64); },
         "Succeed:   1  Files.\r\nFail:   1  Files.\r\n\r\n1 failed: could not copy to folder 2: "
         "No "
         "space left on device",
         "Failed: could not copy to folder 2: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree a;
        TempTree b;
        a.file("big.bin", std::string(std::size_t{256} << 10, 'x'), T);
        a.file("small.txt", "small", T);
        ScratchMount mount = c.disk(b.root());
        if (!mount.ok())
            GTEST_SKIP() << "mounting needs root";
        makeWindow();
        setFolders(a.root(), b.root());
        clickCompare();
        // The copies need more room than the full disk has: the sync asks, and goes ahead.
        dialogs.answerWhenNone = true;
        click(button("Command4"));
        dialogs.answerWhenNone = false;

        ASSERT_FALSE(dialogs.shown.empty());
        const std::string summary = dialogs.shown.back().text;
        EXPECT_EQ(summary.substr(summary.find("\r\n\r\n") + 4), c.summary);
        // The total, then the list of failures (the third tab after a sync).
        for (bool failList : {false, true}) {
            SCOPED_TRACE(failList ? "Fail" : "SyncAll");
            if (failList)
                click(label("LabelNewChgFile"));
            EXPECT_EQ(window->viewState().CurrentView, failList ? View::Fail : View::SyncAll);
            const int failed = rowShowing("--> Fail -->");
            ASSERT_GE(failed, 0);
            EXPECT_EQ(rowTip(failed), c.tip);
            if (const int done = rowShowing("--> OK -->"); done >= 0) {
                EXPECT_EQ(rowTip(done), "");
            }

            click(cell("sMAC", failed));
            ASSERT_TRUE(find<QWidget>("Picture3")->isVisible());
            EXPECT_EQ(text("LabelState"), c.tip);
            EXPECT_EQ(label("LabelState")->toolTip().toStdString(), c.tip);
            EXPECT_EQ(find<QLineEdit>("TextN1")->text().toStdString(),
                      a.path(text(("sFile1_" + std::to_string(failed)).c_str())));
            // What was tried shows, and nothing can be chosen.
            EXPECT_TRUE(find<QRadioButton>("Option1")->isChecked());
            for (const char* option : {"Option1", "Option2", "Option3"})
                EXPECT_FALSE(find<QRadioButton>(option)->isEnabled()) << option;
            EXPECT_FALSE(find<QPushButton>("Command7")->isVisible());
            click(find<QPushButton>("Command2"));
            EXPECT_FALSE(find<QWidget>("Picture3")->isVisible());
            EXPECT_EQ(rowTip(failed), c.tip);
        }
        // Every tip goes with the rows once the grid shows a comparison again, and a row's
        // panel offers its choices as before.
        clickCompare();
        for (int r = 0; r < kGridRows; ++r)
            EXPECT_EQ(rowTip(r), "") << r;
        click(cell("sMAC", 0));
        ASSERT_TRUE(find<QWidget>("Picture3")->isVisible());
        EXPECT_TRUE(find<QRadioButton>("Option3")->isEnabled());
        EXPECT_TRUE(find<QPushButton>("Command7")->isVisible());
        EXPECT_EQ(find<QPushButton>("Command2")->x(), Twips::px(2760));
        EXPECT_EQ(label("LabelState")->width(), Twips::px(2520));
        EXPECT_EQ(text("LabelState"), "");
        EXPECT_EQ(label("LabelState")->toolTip().toStdString(), "");
        click(find<QPushButton>("Command7"));
    }
}

// A one-way sync leaves the rows of the other way as they are, and says so.
TEST_F(SyncResultsWindowTest, AOneWaySyncNamesTheRowsItLeft) {
    one.file("newer-in-1.txt", "newer", T + 100);
    two.file("newer-in-1.txt", "older", T);
    one.file("only-in-1.txt", "one", T);
    two.file("only-in-2.txt", "two", T);
    setFolders(one.root(), two.root());
    clickCompare();
    click(button("Command6"));

    EXPECT_EQ(TempTree::read(one.path("only-in-2.txt")), "two");
    EXPECT_EQ(TempTree::read(two.path("newer-in-1.txt")), "older");
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().text,
              "Synchronization completed.      \r\n\r\nSucceed:   1  Files.\r\n\r\n1 file left: "
              "only in Folder 1\r\n1 file left: newer in Folder 1");
}

// File > Export Sync Results writes the rows of the last sync with their outcomes and reasons,
// and has nothing to write before the first sync.
TEST_F(SyncResultsWindowTest, TheSyncResultsAreExportedWithTheirOutcomesAndReasons) {
    QAction* exportResults = window->findChild<QAction*>("mnuExportSyncResults");
    ASSERT_NE(exportResults, nullptr);
    EXPECT_FALSE(exportResults->isEnabled());
    exportResults->trigger();
    EXPECT_TRUE(dialogs.requests.empty());

    one.file("copied.txt", "one", T);
    one.file("blocked/refused.txt", "one", T);
    two.file("blocked", "a file where Folder 1 has a folder", T);
    two.file("left.txt", "two", T);
    setFolders(one.root(), two.root());
    clickCompare();
    click(button("Command5"));
    EXPECT_TRUE(exportResults->isEnabled());

    const std::string path = one.path("log.txt");
    dialogs.chosenPath = path;
    exportResults->trigger();
    ASSERT_FALSE(dialogs.requests.empty());
    EXPECT_EQ(dialogs.requests.back().proposedName, "Sync Results");
    EXPECT_EQ(dialogs.shown.back().text,
              "The results of the last synchronization were exported to the file: " + path);
    const std::string log = TempTree::read(path);
    const std::string expected =
        "Results of the last synchronization :  Sync from folder 1 to folder 2  of  'New and "
        "Modified Files'\r\n"
        "Folder 1 :  " +
        one.root() + "\r\nFolder 2 :  " + two.root() +
        "\r\n \r\n"
        "Outcome\tFile\tReason\r\n";
    EXPECT_EQ(log.substr(0, expected.size()), expected);
    for (const char* line :
         {"\r\nCopied to folder 2\tcopied.txt\r\n",
          "\r\nFailed\tblocked/refused.txt\tcould not copy to folder 2: Not a directory\r\n",
          "\r\nLeft\tblocked\tonly in Folder 2\r\n", "\r\nLeft\tleft.txt\tonly in Folder 2\r\n",
          "\r\n \r\nSucceed:   1  Files.\r\nFail:   1  Files.\r\nLeft:   2  Files.\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

}  // namespace
}  // namespace pairwell::testing
