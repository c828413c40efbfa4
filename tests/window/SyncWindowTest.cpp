// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QCheckBox>
#include <QRadioButton>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "WindowFixture.h"
#include "platform/SafeCopy.h"
#include "window/TerminationSignals.h"

namespace pairwell::testing {
namespace {

// Presses the sync buttons of a real window over two temporary folders, then checks the files,
// counts, message boxes and order of screens. A test fills the folders, names them in the window
// and compares first, because a sync works on the lists the comparison left. A press returns only
// when its command is over, so what happens midway is seen through two hooks: the yielder's, run
// while the command works, and onMessage of the fake dialogs. The hooks refer to locals, so they
// are cleared once the press returns.
class SyncWindowTest : public WindowTest {
  protected:
    QPushButton* button(const char* name) { return find<QPushButton>(name); }
    // isVisibleTo asks whether the widget would show if the window did, so the answer does not
    // depend on the window itself being on screen.
    bool visible(const char* name) { return find<QWidget>(name)->isVisibleTo(window.get()); }
    // What a synchronisation changes on screen, in one line.
    std::string screen(bool withTabs = true) {
        // One digit for each name, in the order given: with only Command10 on show, the three stop
        // buttons read 001.
        auto shown = [&](std::initializer_list<const char*> names) {
            std::string out;
            for (const char* n : names)
                out += visible(n) ? '1' : '0';
            return out;
        };
        QScrollBar* scroll = find<QScrollBar>("VScroll1");
        // withTabs adds the texts that change with each file: the countdown and the four tab
        // captions. With it a line holds "progress 1 2 total 0", where 1 means lblComparing is
        // visible and 2 is its text; without it the same moment reads "progress 1 total 0".
        return "sync " + shown({"Command4", "Command5", "Command6"}) + " stop " +
               shown({"Command8", "Command9", "Command10"}) + " progress " +
               shown({"lblComparing"}) + (withTabs ? " " + text("lblComparing") : "") + " total " +
               shown({"LabelAllFile"}) + " | " +
               (withTabs ? text("LabelNewFile") + "|" + text("LabelChgFile") + "|" +
                               text("LabelNewChgFile") + "|" + text("LabelAllFile") + " | "
                         : "") +
               "row0 " + text("sFile1_0") + " " + text("sMAC_0") + " | scroll " +
               std::to_string(scroll->maximum()) + "/" + std::to_string(scroll->value()) + " | " +
               text("LabelShow");
    }
    // Every screen a command passes through, each once, the message boxes among them.
    std::vector<std::string> screensOf(QPushButton* command, bool withTabs = true) {
        std::vector<std::string> screens;
        // Only a repeat of the latest entry is dropped. A screen that comes back after a different
        // one is listed again.
        auto note = [&](const std::string& s) {
            if (screens.empty() || screens.back() != s)
                screens.push_back(s);
        };
        window->yielder().setOnYield([&] { note(screen(withTabs)); });
        // The box is noted before the screen behind it. A box entry differs from any screen line,
        // so that screen is listed even when nothing has changed since the last yield.
        dialogs.onMessage = [&](const FakeDialogs::Shown& m) {
            note("box " + std::to_string(m.style));
            note(screen(withTabs));
        };
        click(command);
        window->yielder().setOnYield({});
        dialogs.onMessage = nullptr;
        // Picks up changes made after the last yield or box, such as the sync buttons coming back.
        note(screen(withTabs));
        return screens;
    }
};

TEST_F(SyncWindowTest, DoubleSyncCopiesBothWaysAndShowsTheOutcome) {
    one.file("a.txt", "from one");
    two.file("sub/b.txt", "from two");
    // 100 seconds newer than the copy in folder 2, so the double sync must carry this one over.
    one.file("m.txt", "newer", 1'700'000'100);
    two.file("m.txt", "older", 1'700'000'000);
    setFolders(one.root(), two.root());
    clickCompare();
    click(button("Command4"));

    EXPECT_EQ(TempTree::read(two.path("a.txt")), "from one");
    EXPECT_EQ(TempTree::read(one.path("sub/b.txt")), "from two");
    EXPECT_EQ(TempTree::read(two.path("m.txt")), "newer");
    EXPECT_EQ(window->viewState().CurrentView, View::SyncAll);
    // a.txt and m.txt went to folder 2 and sub/b.txt to folder 1: 2 + 1 with 0 failures give the
    // total of 3.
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
    // The sync used up the compared list, which is why the second press below has nothing to work
    // on.
    EXPECT_EQ(window->store().NewChgCount(), 0);

    // A second press finds no comparison to work on and says nothing.
    click(button("Command4"));
    EXPECT_EQ(dialogs.shown.size(), 1u);
}

// Lists no longer shown for the folders and choices in the window are never synced: the sync
// says so and copies nothing, and the same lists sync once the window names them again.
TEST_F(SyncWindowTest, ListsOfOtherFoldersOrChoicesAreNotSynced) {
    TempTree other;
    one.file("new.md", "from one");
    // change makes the window disagree with the compared lists. undo must restore it exactly, or
    // the next case would start from the wrong state and the sync after the loop would be refused.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::function<void()> undo;
        const char* message;
    };
    // One closure serves as both change and undo, since flipping a checked state twice restores
    // it. It keeps action by value because the parameter is gone by the time the closure runs.
    auto toggle = [this](const char* action) {
        return [this, action] {
            QAction* a = window->findChild<QAction*>(action);
            a->setChecked(!a->isChecked());
        };
    };
    const Case cases[] = {
        {"another Folder 1 picked", [&] { setFolders(other.root(), two.root()); },
         [&] { setFolders(one.root(), two.root()); }, kFoldersChangedMessage},
        {"another Folder 2 typed", [&] { setFolders(one.root(), other.root()); },
         [&] { setFolders(one.root(), two.root()); }, kFoldersChangedMessage},
        {"the file filter", [&] { window->filter().set("/md", 0); },
         [&] { window->filter().set("", 0); }, kOptionsChangedMessage},
        {"the hour shift", toggle("mnuIgnoreHourShift"), toggle("mnuIgnoreHourShift"),
         kOptionsChangedMessage},
        {"the memory", toggle("mnuRememberLastSync"), toggle("mnuRememberLastSync"),
         kOptionsChangedMessage},
        {"the trash for replaced files", toggle("mnuKeepReplacedInTrash"),
         toggle("mnuKeepReplacedInTrash"), kOptionsChangedMessage},
        {"the judging by content", toggle("mnuCompareByContent"), toggle("mnuCompareByContent"),
         kOptionsChangedMessage},
        {"the ignore rules", [&] { window->ignoreText() = "*.tmp\n"; },
         [&] { window->ignoreText().clear(); }, kOptionsChangedMessage},
    };
    setFolders(one.root(), two.root());
    clickCompare();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // Each case must bring its own box: without clearing, shown[0] would stay the first
        // case's.
        dialogs.shown.clear();
        click(button("Command4"));
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, c.message);
        EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Exclamation);
        EXPECT_FALSE(std::filesystem::exists(two.path("new.md")));
        EXPECT_FALSE(std::filesystem::exists(other.path("new.md")));
        // Still the compared view; a sync that ran would have switched to View::SyncAll.
        EXPECT_EQ(window->viewState().CurrentView, View::NewChg);
        c.undo();
    }
    // No new comparison comes before this press: the lists made ahead of the loop are accepted
    // again.
    click(button("Command4"));
    EXPECT_EQ(TempTree::read(two.path("new.md")), "from one");
}

// The buttons, progress, tab captions and grid through each phase of a command, in the order
// the window has always shown them.
TEST_F(SyncWindowTest, ScreensFollowThePassVerificationAndResultInOrder) {
    one.file("a.txt", "x", 1'700'000'000);
    one.file("b.txt", "x", 1'700'000'000);
    two.file("c.txt", "y", 1'700'000'000);
    setFolders(one.root(), two.root());
    clickCompare();
    // The countdown for three files is "Sync ...", then 2, 1 and 0. In the verification each row
    // takes two steps, first the caption of its direction and then the total, so "Sync --> ( 1 )"
    // stands for one screen beside "Sync Total ( 0 )". Row 0 is blank meanwhile, and LabelShow
    // keeps its old text until the result is drawn. A hidden lblComparing keeps its text, hence
    // "progress 0 OK".
    const std::vector<std::string> screens = {
        // compared
        "sync 111 stop 000 progress 0 0 total 1 | New Files ( 3 ) |Modified Files ( 0 ) |New and "
        "Modified Files ( 3 ) |Same Files ( 0 )  | row0 b.txt Copy --> | scroll 0/0 | New and "
        "Modified Files:  3",
        // the pass, counting down
        "sync 000 stop 001 progress 1 Sync ... total 0 | New Files ( 3 ) |Modified Files ( 0 ) "
        "|New and Modified Files ( 3 ) |Same Files ( 0 )  | row0 b.txt Copy --> | scroll 0/0 | New "
        "and Modified Files:  3",
        "sync 000 stop 001 progress 1 2 total 0 | New Files ( 3 ) |Modified Files ( 0 ) |New and "
        "Modified Files ( 3 ) |Same Files ( 0 )  | row0 b.txt Copy --> | scroll 0/0 | New and "
        "Modified Files:  3",
        "sync 000 stop 001 progress 1 1 total 0 | New Files ( 3 ) |Modified Files ( 0 ) |New and "
        "Modified Files ( 3 ) |Same Files ( 0 )  | row0 b.txt Copy --> | scroll 0/0 | New and "
        "Modified Files:  3",
        "sync 000 stop 001 progress 1 0 total 0 | New Files ( 3 ) |Modified Files ( 0 ) |New and "
        "Modified Files ( 3 ) |Same Files ( 0 )  | row0 b.txt Copy --> | scroll 0/0 | New and "
        "Modified Files:  3",
        // the verification, its captions one list at a time
        "sync 000 stop 000 progress 0 OK total 1 | Sync --> ( 0 ) | ( 0 ) <-- Sync|Sync Fail ( 0 ) "
        "|Sync Total ( 0 )  | row0   | scroll 0/0 | New and Modified Files:  3",
        "sync 000 stop 000 progress 0 OK total 1 | Sync --> ( 1 ) | ( 0 ) <-- Sync|Sync Fail ( 0 ) "
        "|Sync Total ( 0 )  | row0   | scroll 0/0 | New and Modified Files:  3",
        "sync 000 stop 000 progress 0 OK total 1 | Sync --> ( 1 ) | ( 0 ) <-- Sync|Sync Fail ( 0 ) "
        "|Sync Total ( 1 )  | row0   | scroll 0/0 | New and Modified Files:  3",
        "sync 000 stop 000 progress 0 OK total 1 | Sync --> ( 2 ) | ( 0 ) <-- Sync|Sync Fail ( 0 ) "
        "|Sync Total ( 1 )  | row0   | scroll 0/0 | New and Modified Files:  3",
        "sync 000 stop 000 progress 0 OK total 1 | Sync --> ( 2 ) | ( 0 ) <-- Sync|Sync Fail ( 0 ) "
        "|Sync Total ( 2 )  | row0   | scroll 0/0 | New and Modified Files:  3",
        "sync 000 stop 000 progress 0 OK total 1 | Sync --> ( 2 ) |( 1 ) <-- Sync|Sync Fail ( 0 ) "
        "|Sync Total ( 2 )  | row0   | scroll 0/0 | New and Modified Files:  3",
        "sync 000 stop 000 progress 0 OK total 1 | Sync --> ( 2 ) |( 1 ) <-- Sync|Sync Fail ( 0 ) "
        "|Sync Total ( 3 )  | row0   | scroll 0/0 | New and Modified Files:  3",
        // the result drawn, its message, then the buttons back
        "box 64",
        "sync 000 stop 000 progress 0 OK total 1 | Sync --> ( 2 ) |( 1 ) <-- Sync|Sync Fail ( 0 ) "
        "|Sync Total ( 3 )  | row0 b.txt --> OK --> | scroll 0/0 | Synchronized Files:  3",
        "sync 111 stop 000 progress 0 OK total 1 | Sync --> ( 2 ) |( 1 ) <-- Sync|Sync Fail ( 0 ) "
        "|Sync Total ( 3 )  | row0 b.txt --> OK --> | scroll 0/0 | Synchronized Files:  3",
    };
    EXPECT_EQ(screensOf(button("Command4")), screens);
}

// A one-way sync of more rows than the grid holds: its Stop button, and the scroll bar put back
// to the top of the result only when the verification is over.
TEST_F(SyncWindowTest, ScrollBarIsResetForTheResultAfterTheVerification) {
    for (int i = 0; i < 30; ++i)
        one.file("f" + std::to_string(10 + i) + ".txt", "x", 1'700'000'000);
    setFolders(one.root(), two.root());
    clickCompare();
    // Moved away from the top before the sync; at 0 a reset could not be told from a bar that
    // never moved.
    find<QScrollBar>("VScroll1")->setValue(2);
    // Stop reads 010 because the sync started by Command5 shows Command9. The scroll value stays 2
    // through the verification and is 0 by the time the result box is up.
    const std::vector<std::string> screens = {
        "sync 111 stop 000 progress 0 total 1 | row0 f37.txt Copy --> | scroll 6/2 | New and "
        "Modified Files:  30",
        "sync 000 stop 010 progress 1 total 0 | row0 f37.txt Copy --> | scroll 6/2 | New and "
        "Modified Files:  30",
        "sync 000 stop 000 progress 0 total 1 | row0   | scroll 6/2 | New and Modified Files:  30",
        "box 64",
        "sync 000 stop 000 progress 0 total 1 | row0 f13.txt --> OK --> | scroll 6/0 | "
        "Synchronized Files:  30",
        "sync 111 stop 000 progress 0 total 1 | row0 f13.txt --> OK --> | scroll 6/0 | "
        "Synchronized Files:  30",
    };
    // Countdown and captions are left out, as each of the 30 files would add screens of its own.
    EXPECT_EQ(screensOf(button("Command5"), false), screens);
}

// An error ending the pass: its box comes once the progress and Stop are gone, the rows are
// still verified, and the result box follows.
TEST_F(SyncWindowTest, ErrorEndingThePassShowsItsBoxBeforeTheVerification) {
    one.file("a.txt", "x", 1'700'000'000);
    one.file("b.txt", "x", 1'700'000'000);
    setFolders(one.root(), two.root());
    clickCompare();
    int yields = 0;
    std::vector<std::string> screens;
    window->yielder().setOnYield([&] {
        const std::string s = screen();
        if (screens.empty() || screens.back() != s)
            screens.push_back(s);
        // The screen is recorded before the throw, and the && counts only yields with Command10 on
        // show. The fourth of them throws out of the hook into the running pass, when the
        // countdown reads 1 and one of the two files is copied.
        if (visible("Command10") && ++yields == 4)
            throw std::runtime_error("Disk gone");
    });
    dialogs.onMessage = [&](const FakeDialogs::Shown& m) {
        // Nine characters tell the boxes apart: "Disk gone" in full, and "Synchroni" from the
        // result message.
        screens.push_back("box " + std::to_string(m.style) + " " + m.text.substr(0, 9));
        screens.push_back(screen());
    };
    click(button("Command4"));
    window->yielder().setOnYield({});
    dialogs.onMessage = nullptr;
    screens.push_back(screen());
    const std::string compared =
        "New Files ( 2 ) |Modified Files ( 0 ) |New and Modified Files ( 2 ) |Same Files ( 0 )  "
        "| row0 b.txt Copy --> | scroll 0/0 | New and Modified Files:  2";
    // The 1 after "progress 0" is the countdown's last text, left in the hidden label; a pass that
    // finishes leaves OK there.
    auto verifying = [](const char* tabs) {
        return std::string("sync 000 stop 000 progress 0 1 total 1 | ") + tabs +
               " | row0   | scroll 0/0 | New and Modified Files:  2";
    };
    // The file copied before the error succeeds and the other is counted as failed, so 1 + 1 make
    // the total of 2.
    const std::string result =
        "Sync --> ( 1 ) | ( 0 ) <-- Sync|Sync Fail ( 1 ) |Sync Total ( 2 )  "
        "| row0 b.txt --> OK --> | scroll 0/0 | Synchronized Files:  2";
    const std::vector<std::string> expected = {
        "sync 111 stop 000 progress 0 0 total 1 | " + compared,
        "sync 000 stop 001 progress 1 Sync ... total 0 | " + compared,
        "sync 000 stop 001 progress 1 1 total 0 | " + compared,
        "box 48 Disk gone",
        "sync 000 stop 000 progress 0 1 total 1 | " + compared,
        verifying("Sync --> ( 0 ) | ( 0 ) <-- Sync|Sync Fail ( 0 ) |Sync Total ( 0 ) "),
        verifying("Sync --> ( 1 ) | ( 0 ) <-- Sync|Sync Fail ( 0 ) |Sync Total ( 0 ) "),
        verifying("Sync --> ( 1 ) | ( 0 ) <-- Sync|Sync Fail ( 0 ) |Sync Total ( 1 ) "),
        verifying("Sync --> ( 1 ) | ( 0 ) <-- Sync|Sync Fail ( 1 ) |Sync Total ( 1 ) "),
        verifying("Sync --> ( 1 ) | ( 0 ) <-- Sync|Sync Fail ( 1 ) |Sync Total ( 2 ) "),
        "box 48 Synchroni",
        "sync 000 stop 000 progress 0 1 total 1 | " + result,
        "sync 111 stop 000 progress 0 1 total 1 | " + result,
    };
    EXPECT_EQ(screens, expected);
}

TEST_F(SyncWindowTest, TickedCheckSyncRunsTheDoubleSyncAfterCompare) {
    one.file("a.txt");
    setFolders(one.root(), two.root());
    // Ticked before Compare, because the sync follows from the comparison; no sync button is
    // pressed here.
    click(find<QCheckBox>("CheckSync"));
    clickCompare();
    EXPECT_EQ(TempTree::read(two.path("a.txt")), "x");
    EXPECT_EQ(window->viewState().CurrentView, View::SyncAll);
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
            // Set before the clicks below, so that a yield they cause cannot enter this block a
            // second time.
            stopShown = true;
            EXPECT_FALSE(visible("Command4"));
            EXPECT_FALSE(visible("Command5"));
            clickCompare();  // refused: the lists are in use
            // Read inside the hook, while the sync is still under way: later the result fills
            // SyncAllCount and the check would fail.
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
    // How many files are done when Stop is pressed is not fixed, so the checks below work from the
    // actual number. With 3 copied they expect 3 succeeded, 7 not started, a Sync Fail caption of
    // 7 and a total of 10.
    EXPECT_LT(copied, 10);
    // The counts add up to the rows: those the Stop came before are not started.
    EXPECT_EQ(dialogs.shown.back().text,
              "Synchronization User Canceled.      \r\n\r\nSucceed:   " + std::to_string(copied) +
                  "  Files.\r\nNot started:   " + std::to_string(10 - copied) + "  Files.");
    EXPECT_EQ(dialogs.shown.back().style, MessageStyle::Exclamation);
    EXPECT_EQ(text("LabelAllFile"), "Sync Total ( 10 ) ");
    EXPECT_EQ(text("LabelNewChgFile"), "Sync Fail ( " + std::to_string(10 - copied) + " ) ");
}

// A big file copies on the window's thread, or on a batch's worker while the window waits:
// its event loop runs all along, so a click on Stop, or SIGTERM, gives the copy up at once and
// the old target stays as it was.
TEST_F(SyncWindowTest, StopOrTerminationDuringABigCopyAbandonsIt) {
    using Clock = std::chrono::steady_clock;
    {
        // 48 blocks of 4 MiB make 192 MiB. The inner scope frees both strings before the copying
        // starts.
        std::string block(std::size_t{4} << 20, 'n');
        std::string content;
        for (int i = 0; i < 48; ++i)
            content += block;
        one.file("big.bin", content, 1'700'000'000);
    }
    // A slow disk: each block of the copy takes a while.
    std::atomic<int> calls{0};
    // Each call sleeps 20 ms before handing over to the real copy_file_range, so the copy lasts
    // long enough for a stop to land in the middle.
    CopyCalls().copyFileRange = [&calls](int in, loff_t* inOffset, int out, loff_t* outOffset,
                                         size_t length, unsigned flags) {
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ::copy_file_range(in, inOffset, out, outOffset, length, flags);
    };
    for (bool signalled : {false, true}) {
        SCOPED_TRACE(signalled ? "SIGTERM" : "Stop clicked");
        two.file("big.bin", "the old copy", 1'600'000'000);
        makeWindow();
        // Must come before the raise: by default SIGTERM would end the whole test process.
        if (signalled)
            ExitOnTerminationSignals(*window);
        setFolders(one.root(), two.root());
        clickCompare();
        // The zero value means not stopped yet: it makes the hook act only once, and the ASSERT_NE
        // below uses it to tell whether the hook acted.
        Clock::time_point stoppedAt{};
        calls = 0;
        window->yielder().setOnYield([&] {
            // Holds back until the third copy call has begun, so the stop meets a copy under way.
            if (stoppedAt != Clock::time_point{} || calls < 3)
                return;
            stoppedAt = Clock::now();
            // Both reach the window only through its event loop.
            if (signalled)
                std::raise(SIGTERM);
            else
                QMetaObject::invokeMethod(button("Command10"), &QPushButton::click,
                                          Qt::QueuedConnection);
        });
        click(button("Command4"));
        const auto returnedAt = Clock::now();
        window->yielder().setOnYield({});

        ASSERT_NE(stoppedAt, Clock::time_point{}) << "the window never ran during the copy";
        EXPECT_LT(returnedAt - stoppedAt, std::chrono::seconds(1));
        EXPECT_EQ(TempTree::read(two.path("big.bin")), "the old copy");
        // The old file alone is left: an unfinished copy under another name would show up here.
        EXPECT_EQ(TempTree::names(two.root()), std::vector<std::string>{"big.bin"});
        // This file was begun, so it counts as a failure in the message, not among the files not
        // started.
        EXPECT_EQ(window->store().FailCount(), 1);
        if (signalled) {
            EXPECT_FALSE(window->isVisible());
        } else {
            ASSERT_FALSE(dialogs.shown.empty());
            EXPECT_EQ(dialogs.shown.back().text,
                      "Synchronization User Canceled.      \r\n\r\nSucceed:   0  Files.\r\nFail:   "
                      "1  Files.\r\n\r\n1 failed: did not copy to folder 2: stopped");
        }
    }
    // The replacement refers to calls, a local of this test, so it must not stay installed for
    // later tests.
    CopyCalls() = CopySystemCalls::real();
}

TEST_F(SyncWindowTest, RowTurnedToDoNotSyncIsNeitherCopiedNorVerified) {
    one.file("keep-out.txt");
    one.file("copy-me.txt");
    setFolders(one.root(), two.root());
    clickCompare();
    // The order of the two rows is not assumed: if row 0 is not keep-out.txt, row 1 must be.
    int row = text("sFile1_0") == "keep-out.txt" ? 0 : 1;
    click(cell("sMAC", row));
    click(find<QRadioButton>("Option3"));
    click(find<QPushButton>("Command2"));
    EXPECT_EQ(text(("sMAC_" + std::to_string(row)).c_str()), "---/---/---");
    click(button("Command4"));
    EXPECT_FALSE(fs.fileexists(two.path("keep-out.txt")));
    EXPECT_TRUE(fs.fileexists(two.path("copy-me.txt")));
    // The result holds copy-me.txt alone. The other row appears only in the message, as 1 file
    // left, and is neither a success nor a failure.
    EXPECT_EQ(window->store().SyncAllCount(), 1);
    EXPECT_EQ(dialogs.shown.back().text,
              "Synchronization  'New and Modified Files'  completed.      \r\n\r\nSucceed:   1  "
              "Files.\r\n\r\n1 file left: set to Do not sync");
}

TEST_F(SyncWindowTest, NothingToDoAndTips) {
    // The only file is in folder 2 and Command5 syncs from folder 1 to folder 2, so it has nothing
    // to do.
    two.file("only2.txt");
    setFolders(one.root(), two.root());
    clickCompare();
    click(button("Command5"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "No new / modified file in folder 1 need to be synchronized.    ");
    EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Exclamation);
    // No pass ran: the buttons stay as they were.
    for (const char* shown : {"Command4", "Command5", "Command6"})
        EXPECT_TRUE(visible(shown)) << shown;
    for (const char* hidden : {"Command8", "Command9", "Command10", "lblComparing"})
        EXPECT_FALSE(visible(hidden)) << hidden;
    moveOver(button("Command6"));
    EXPECT_EQ(text("LabelTip"),
              "Single sync   'New and Modified Files'   from folder 2 to folder 1,  the older file "
              "will be "
              "replaced with the newer one, the new files will be copied to another folder.");
    // Moving on to a label without a tip must empty the text that Command6 left.
    moveOver(label("LabelTip1"));
    EXPECT_EQ(text("LabelTip"), "");
}

}  // namespace
}  // namespace pairwell::testing
