// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"
#include "fixtures/MemorySide.h"

namespace pairwell::testing {
namespace {

using CompareCommandTest = WindowTest;

// Each row is run through the same window: both texts are set, Compare is pressed, and exactly one
// critical box must appear. A refused press must also leave the button captioned Compare and no
// comparison running, so the user can correct the text and press again.
TEST_F(CompareCommandTest, ValidationMessagesInTheirOrder) {
    std::string file = one.file("plain.txt");
    struct Case {
        std::string text1, text2, message;
    };
    // The rows go from the earliest check to the latest, and each row passes the checks of those
    // before it. Both texts empty complains about Folder 1, so that one is asked for first. Three
    // blanks count as empty. The third row's texts differ by outer blanks alone, so they must be
    // trimmed before they are compared. The fourth row names a plain file, which exists but does
    // not count as a folder.
    const Case cases[] = {
        {"", "", "Please enter 'Folder 1' !    "},
        {one.root(), "   ", "Please enter 'Folder 2' !    "},
        {"  " + one.root(), one.root() + " ", "'Folder 1' and 'Folder 2' are same folder !    "},
        {file, two.root(), "Folder 1 did not exist!    "},
        {one.root(), two.path("missing"), "Folder 2 did not exist!    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The recorder is shared by the rows; without clearing it the count of one below would
        // fail from the second row on.
        dialogs.shown.clear();
        setFolders(c.text1, c.text2);
        clickCompare();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, c.message);
        EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Critical);
        EXPECT_EQ(dialogs.shown[0].title, "");
        EXPECT_EQ(find<QPushButton>("Command3")->text(), "Compare");
        EXPECT_FALSE(window->comparing());
    }
}

// A root that exists but cannot be listed (no read permission, a dead share) is an error
// before any list is made, as a missing one is.
TEST_F(CompareCommandTest, UnlistableRootIsRefusedBeforeAnyList) {
    // The real file system with one folder that fails to list. The match is on the exact text, so
    // the spelling given here must equal the one the window asks with, trailing separator
    // included.
    class Unlistable : public PosixFileSystem {
      public:
        explicit Unlistable(std::string folder) : folder_(std::move(folder)) {}
        bool enumerate(const std::string& folder, const Visitor& visit) override {
            // For the chosen folder the left side is false and the real listing is not called, so
            // the visitor sees no entry at all. Other folders are listed as usual.
            return folder != folder_ && PosixFileSystem::enumerate(folder, visit);
        }

      private:
        std::string folder_;
    };
    // When folder 2 is the unlistable one, folder 1 still holds this readable file. A count of 0
    // new files then shows that both roots were checked before the first list was filled.
    one.file("a.txt");
    for (int side : {1, 2}) {
        SCOPED_TRACE(side);
        Unlistable unlistable((side == 1 ? one : two).root());
        // The old window goes before the new one is built; assignment alone would build the new
        // one while the old one still lives.
        window.reset();
        window = std::make_unique<FormMain>(
            QStringList{}, FormMainServices{&unlistable, &dialogs, &shell, settings});
        dialogs.shown.clear();
        setFolders(one.root(), two.root());
        clickCompare();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text,
                  "Folder " + std::to_string(side) + " could not be read!    ");
        EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Critical);
        EXPECT_EQ(window->store().NewCount(), 0);
        EXPECT_EQ(find<QPushButton>("Command3")->text(), "Compare");
        // The window was given the address of a file system local to this pass, so it must be gone
        // before that object is.
        window.reset();
    }
}

// A folder on another machine is opened by the window's opener as the folders are checked and
// compared on the side it gave; what could not be opened is said in the opener's words, a name
// refused in the parser's, before any list is made.
TEST_F(CompareCommandTest, AFarFolderIsComparedOnTheSideItsOpenerGives) {
    using State = OpenedSide::State;
    one.file("here.txt", "h", 1'600'000'000);
    struct Case {
        std::string text2;
        OpenedSide answer;
        std::string message;
        std::int32_t newFiles;
    };
    // The first row has blanks around the name and opens: here.txt on side 1 and there.txt on side
    // 2 make 2 new files. Failed shows the opener's own message, while Unreadable, which brings
    // none, gets the text used for a local folder. The last row is prepared to open, but its name
    // is refused before the opener is asked.
    const std::vector<Case> cases = {
        {" nas:/srv/p ", {State::Open, nullptr, ""}, "", 2},
        {"nas:/srv/p",
         {State::Failed, nullptr, "ssh could not reach nas: Connection refused"},
         "ssh could not reach nas: Connection refused",
         0},
        {"nas:/srv/p", {State::Unreadable, nullptr, ""}, "Folder 2 could not be read!    ", 0},
        {"ssh://-oProxyCommand=x/p",
         {State::Open, nullptr, ""},
         "'ssh://-oProxyCommand=x/p' is not a remote folder: ",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text2 + " " + c.message);
        auto far = std::make_shared<MemorySide>("ssh://nas/srv/p/");
        far->addFile("there.txt", "t", {1'600'000'000, 0, true});
        int opened = 0;
        FormMainServices services{&fs, &dialogs, &shell, settings};
        // The lambda refers to locals of this pass, so a new window is built with it in each pass.
        // It counts its calls and checks the name as parsed: the host without the path, and the
        // root in its full form with a closing slash.
        services.openRemote = [&](const RemoteName& name, const std::string& root) {
            ++opened;
            EXPECT_EQ(name.host, "nas");
            EXPECT_EQ(root, "ssh://nas/srv/p/");
            OpenedSide answer = c.answer;
            // The rows carry a null side because the memory side is made afresh in each pass. It
            // is filled in for Open alone; the other states go back with no side.
            if (answer.state == State::Open)
                answer.side = far;
            return answer;
        };
        window.reset();
        window = std::make_unique<FormMain>(QStringList{}, services);
        dialogs.shown.clear();
        setFolders(one.root(), c.text2);
        clickCompare();
        // The refused text has no "nas:" in it and expects 0 calls. The other rows expect exactly
        // 1, so the side opened while the folders are checked must be kept for the comparison and
        // not opened again.
        EXPECT_EQ(opened, c.text2.find("nas:") != std::string::npos ? 1 : 0);
        EXPECT_EQ(window->store().NewCount(), c.newFiles);
        EXPECT_EQ(find<QPushButton>("Command3")->text(), "Compare");
        if (c.message.empty()) {
            EXPECT_TRUE(dialogs.shown.empty());
            // This compares pointers: the store must hold the very object the opener returned, not
            // another side with equal files.
            EXPECT_EQ(window->store().Side2, far);
            EXPECT_EQ(window->store().Folder2, "ssh://nas/srv/p/");
            continue;
        }
        ASSERT_EQ(dialogs.shown.size(), 1u);
        // Only the beginning is compared, because the parser's reason follows the colon in the
        // last row. The whole text is printed on failure.
        EXPECT_TRUE(dialogs.shown[0].text.starts_with(c.message)) << dialogs.shown[0].text;
        EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Critical);
    }
    window.reset();
}

TEST_F(CompareCommandTest, EndsOnNewChgOrOnSameWhenNothingDiffers) {
    one.file("same.txt", "s", 1'600'000'000);
    two.file("same.txt", "s", 1'600'000'000);
    setFolders(one.root(), two.root());
    clickCompare();
    // New and modified are both empty here, so the window falls back to the list of same files.
    EXPECT_EQ(window->viewState().CurrentView, View::Same);
    EXPECT_EQ(text("LabelShow"), "Same Files:  1");
    EXPECT_EQ(text("LabelAllFile"), "Same Files ( 1 ) ");
    EXPECT_TRUE(label("LabelMark4")->isVisibleTo(window.get()));

    // A file that is missing on the other side counts as new whichever side has it, so new.txt and
    // old.txt make 2. The two copies of changed.txt have equal sizes but times 100 seconds apart,
    // which makes 1 modified. The joint caption adds them to 3, while same.txt stays the 1 same
    // file.
    one.file("new.txt");
    two.file("old.txt");
    one.file("changed.txt", "a", 1'600'000'100);
    two.file("changed.txt", "b", 1'600'000'000);
    clickCompare();
    EXPECT_EQ(window->viewState().CurrentView, View::NewChg);
    EXPECT_EQ(text("LabelNewFile"), "New Files ( 2 ) ");
    EXPECT_EQ(text("LabelChgFile"), "Modified Files ( 1 ) ");
    EXPECT_EQ(text("LabelNewChgFile"), "New and Modified Files ( 3 ) ");
    EXPECT_EQ(text("LabelAllFile"), "Same Files ( 1 ) ");
    EXPECT_EQ(text("LabelShow"), "New and Modified Files:  3");
    EXPECT_EQ(text("sMAC_2"), "Replace -->");
    EXPECT_EQ(text("lblComparing"), "0");
    EXPECT_FALSE(label("lblComparing")->isVisibleTo(window.get()));
    EXPECT_TRUE(label("LabelAllFile")->isVisibleTo(window.get()));
    EXPECT_FALSE(label("LabelTip1")->isVisibleTo(window.get()));
}

TEST_F(CompareCommandTest, StopDuringTheWalkEndsTheComparisonWithWhatWasFound) {
    // The two sides share no name, so each file found is a new one and the length of the new list
    // tells how far the walk has come.
    for (int i = 0; i < 40; ++i)
        one.file("f" + std::to_string(i));
    for (int i = 0; i < 40; ++i)
        two.file("g" + std::to_string(i));
    setFolders(one.root(), two.root());
    bool pressed = false;
    std::string captionWhilePressing;
    // This runs inside the outer clickCompare, which has not returned yet. The nested click lands
    // on the same button, now acting as Stop. The flag is set before that click, so a yield during
    // it cannot press again.
    window->yielder().setOnYield([&] {
        // Press Stop once the first walk is under way.
        if (!pressed && window->store().NewCount() == 5) {
            pressed = true;
            captionWhilePressing = find<QPushButton>("Command3")->text().toStdString();
            clickCompare();
        }
    });
    clickCompare();
    window->yielder().setOnYield({});
    EXPECT_TRUE(pressed);
    EXPECT_EQ(captionWhilePressing, "Stop");
    EXPECT_EQ(find<QPushButton>("Command3")->text(), "Compare");
    EXPECT_FALSE(window->comparing());
    const CompareStore& store = window->store();
    int fromFolder2 = 0;
    // An entry to be copied to folder 1 was found in folder 2. Adding the comparison's result
    // counts 1 for each of those, and the remainder of the new list came from folder 1.
    store.NewList.forEach(
        [&](const CompareEntry& e) { fromFolder2 += e.SyncCode() == SyncCode::CopyToFolder1; });
    // The bounds are loose because the walk may take in some entries between the press and its
    // end. It must have found something in folder 1, not all 40, and have hardly begun on folder
    // 2.
    EXPECT_GT(store.NewCount() - fromFolder2, 0);
    EXPECT_LT(store.NewCount() - fromFolder2, 40);
    EXPECT_LE(fromFolder2, 2);
    EXPECT_EQ(window->viewState().CurrentView, View::NewChg);
    // The counts look like a finished walk's: the status line says they are not, and a sync
    // of what was found asks first (No by default).
    const int found = store.NewCount() - fromFolder2;
    EXPECT_EQ(text("LabelTip"), "Comparison stopped: the lists are incomplete");
    dialogs.shown.clear();
    click(find<QPushButton>("Command5"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].text.find("the lists are incomplete"), std::string::npos);
    EXPECT_EQ(TempTree::names(two.root()).size(), 40u) << "nothing is copied after No";
    EXPECT_EQ(window->viewState().CurrentView, View::NewChg);
    // One Yes is queued for the question that the first press, with nothing queued, had answered
    // by No.
    dialogs.answers.push_back(true);
    click(find<QPushButton>("Command5"));
    EXPECT_EQ(window->viewState().CurrentView, View::SyncAll);
    // The 40 files of folder 2 gain one for each entry found in folder 1: with 6 found, 46 names.
    EXPECT_EQ(TempTree::names(two.root()).size(), 40u + found);

    // A fresh comparison after the stop runs to its end.
    clickCompare();
    // With 6 found and no file of folder 2 listed, the sync has put those 6 on both sides. That
    // leaves 34 files in folder 1 and 40 in folder 2 without a counterpart, 80 - 6 = 74 new and 6
    // same.
    EXPECT_EQ(window->store().NewCount(), 80 - found);
    EXPECT_EQ(window->store().SameCount(), found);
}

TEST_F(CompareCommandTest, ASecondCompareNeverStartsWhileOneIsFinishing) {
    for (int i = 0; i < 10; ++i)
        one.file("f" + std::to_string(i));
    setFolders(one.root(), two.root());
    int presses = 0;
    window->yielder().setOnYield([&] {
        // Stop, then Compare again while the stopped run is still in its handler.
        if (presses < 2 && window->store().NewCount() >= 2) {
            ++presses;
            clickCompare();
        }
    });
    clickCompare();
    window->yielder().setOnYield({});
    EXPECT_EQ(presses, 2);
    EXPECT_FALSE(window->comparing());
    EXPECT_EQ(find<QPushButton>("Command3")->text(), "Compare");
    // Folder 1 holds 10 files, so a second run carried to its end would have listed all 10.
    EXPECT_LT(window->store().NewCount(), 10);
}

TEST_F(CompareCommandTest, TabCaptionsCountUpWhileTheWalkRuns) {
    for (int i = 0; i < 30; ++i)
        one.file("f" + std::to_string(i));
    setFolders(one.root(), two.root());
    // With no minimum time between yields, the handler gets to see each count; a longer interval
    // could skip some.
    window->yielder().setInterval(std::chrono::milliseconds(0));
    std::vector<std::string> seen;
    window->yielder().setOnYield([&] {
        std::string caption = text("LabelNewFile");
        if (seen.empty() || seen.back() != caption)
            seen.push_back(caption);
    });
    clickCompare();
    window->yielder().setOnYield({});
    // Every count from 0 to 30 was on screen at some yield, in order.
    ASSERT_GE(seen.size(), 31u);
    // Captions from before the walk may come first, so the last 31 are compared. With 33
    // collected, index 2 must show 0 and index 32 must show 30.
    for (int n = 0; n <= 30; ++n)
        EXPECT_EQ(seen[seen.size() - 31 + n], "New Files ( " + std::to_string(n) + " ) ");
}

TEST_F(CompareCommandTest, UnreadableFoldersAreNamedInOneMessageAfterTheComparison) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        one.file(name);
    setFolders(one.root(), two.root());
    struct Case {
        int folders;
        std::string message;
    };
    // The rows cover the edges of the wording: no box for 0, the singular for 1, all names for 5,
    // and for 7 the first five names with the remaining 7 - 5 = 2 given as a number.
    const Case cases[] = {
        {0, ""},
        {1,
         "1 folder could not be read; the files in it and their counterparts are not in the "
         "lists:\r\n\r\n/u/0/"},
        {5,
         "5 folders could not be read; the files in them and their counterparts are not in the "
         "lists:\r\n"
         "\r\n/u/0/\r\n/u/1/\r\n/u/2/\r\n/u/3/\r\n/u/4/"},
        {7,
         "7 folders could not be read; the files in them and their counterparts are not in the "
         "lists:\r\n"
         "\r\n/u/0/\r\n/u/1/\r\n/u/2/\r\n/u/3/\r\n/u/4/\r\n... and 2 more."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folders);
        dialogs.shown.clear();
        bool reported = false;
        // The walker files what it could not read while it runs (the count left by the last
        // run is 3, so 2 is this one's).
        window->yielder().setOnYield([&] {
            // The flag makes the folders go in once, though several yields may see a count of 2.
            if (!reported && window->store().NewCount() == 2) {
                reported = true;
                for (int i = 0; i < c.folders; ++i)
                    window->store().UnreadableFolders.push_back("/u/" + std::to_string(i) + "/");
                EXPECT_TRUE(dialogs.shown.empty());  // nothing is said while the walk runs
            }
        });
        clickCompare();
        window->yielder().setOnYield({});
        // Without this the row with 0 folders would pass even if the handler had not run at the
        // moment it waits for.
        ASSERT_TRUE(reported);
        if (c.message.empty()) {
            EXPECT_TRUE(dialogs.shown.empty());
            continue;
        }
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, c.message);
        EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Exclamation);
        EXPECT_EQ(window->viewState().CurrentView,
                  View::NewChg);  // the lists are shown all the same
    }
}

}  // namespace
}  // namespace pairwell::testing
