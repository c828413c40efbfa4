// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <QAction>
#include <QRadioButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>

#include "WindowFixture.h"
#include "memory/SyncMemory.h"
#include "window/Palette.h"

namespace pairwell::testing {
namespace {

// The memory and the trash each in a scratch folder of their own, the environment as it was
// afterwards.
class RememberWindowTest : public WindowTest {
  protected:
    // The variables must be set before WindowTest::SetUp, or whatever looks them up from there on
    // would reach the real state and trash folders of the user.
    void SetUp() override {
        const std::pair<const char*, TempTree*> folders[] = {{"XDG_STATE_HOME", &state},
                                                             {"XDG_DATA_HOME", &data}};
        for (auto [name, tree] : folders) {
            const char* old = std::getenv(name);
            // The old value is copied into a string because a later setenv may invalidate the
            // pointer from getenv. nullopt stands for a variable that was not set at all, which
            // differs from one set to an empty text.
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            setenv(name, tree->root().c_str(), 1);
        }
        WindowTest::SetUp();
    }
    void TearDown() override {
        // The base fixture goes first, while the variables still name the scratch folders.
        // Restoring them earlier would let its teardown see the real ones.
        WindowTest::TearDown();
        for (const Env& e : saved_) {
            if (e.saved)
                setenv(e.name, e.saved->c_str(), 1);
            else
                unsetenv(e.name);
        }
    }
    // Sets the state instead of toggling it, so a call on an action that is already on changes
    // nothing and may be repeated in a loop.
    void turnOn(const char* action) { window->findChild<QAction*>(action)->setChecked(true); }
    void doubleSync() { click(find<QPushButton>("Command4")); }
    // Compares, then syncs what it found both ways: the memory holds the pair afterwards.
    void compareAndSync() {
        clickCompare();
        doubleSync();
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
    // Follows the freedesktop trash layout below XDG_DATA_HOME: the file itself lies in files, its
    // record in info under the same name with .trashinfo added.
    std::string trashed(const std::string& name) const { return data.path("Trash/files/" + name); }
    std::string memoryFile() const { return state.path("pairwell/") + SyncMemory::kFileName; }

    TempTree state;
    TempTree data;

  private:
    struct Env {
        const char* name;
        std::optional<std::string> saved;
    };
    std::vector<Env> saved_;
};

TEST_F(RememberWindowTest, AFileDeletedOnOneSideIsDeletedOnTheOtherIntoTheTrash) {
    one.file("a.txt", "alpha");
    one.file("b.txt", "beta");
    turnOn("mnuRememberLastSync");
    setFolders(one.root(), two.root());
    compareAndSync();
    EXPECT_EQ(text("LabelTip"), "No earlier sync of these two folders is remembered yet.");
    EXPECT_TRUE(Exists(memoryFile()));

    // Both folders held a.txt after the first sync, so the memory makes its absence here a
    // deletion. Without a memory the copy in folder 2 would pass for a new file and be copied
    // back.
    std::filesystem::remove(one.path("a.txt"));
    label("LabelTip")->clear();  // with a memory there is nothing to say
    dialogs.shown.clear();
    compareAndSync();
    EXPECT_EQ(text("LabelTip"), "");
    EXPECT_FALSE(Exists(two.path("a.txt")));
    EXPECT_EQ(TempTree::read(trashed("a.txt")), "alpha");
    EXPECT_TRUE(Exists(data.path("Trash/info/a.txt.trashinfo")));
    EXPECT_EQ(TempTree::read(two.path("b.txt")), "beta");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // Deletions are counted apart from copies: b.txt is equal on both sides and needs no copy,
    // which gives 0 succeeded and 1 deleted.
    EXPECT_EQ(dialogs.shown[0].text,
              "Synchronization  'New and Modified Files'  completed.      \r\n\r\nSucceed:   0  "
              "Files.\r\nDeleted:   1  Files.");

    // Remembered as gone: the next comparison finds the two folders the same.
    compareAndSync();
    EXPECT_FALSE(Exists(one.path("a.txt")));
    EXPECT_EQ(window->store().NewChgCount(), 0);
}

// A sync that finds nothing to do keeps what the memory knows, whichever tab it is started on:
// a file deleted afterwards is still a deletion, not a file new in the other folder.
TEST_F(RememberWindowTest, ASyncThatFindsNothingToDoKeepsTheMemory) {
    const struct {
        const char* name;
        const char* tab;  // the tab shown when the second sync is started; "" for none clicked
    } cases[] = {{"nothing in its direction", ""}, {"an empty tab", "LabelNewFile"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(memoryFile());
        one.file("a.txt", "alpha");
        one.file("b.txt", "beta");
        turnOn("mnuRememberLastSync");
        setFolders(one.root(), two.root());
        compareAndSync();
        compareAndSync();  // the same files: nothing to do
        if (*c.tab != '\0') {
            click(label(c.tab));
            doubleSync();
        }

        std::filesystem::remove(one.path("a.txt"));
        clickCompare();
        ASSERT_EQ(window->store().NewChgCount(), 1);
        EXPECT_EQ(window->store().NewChgList[0].SyncCode(), SyncCode::DeleteFolder2);
        std::filesystem::remove(two.path("a.txt"));
    }
}

// Reads the trees folder by folder and fails an allocation on the failAt-th look into a folder
// named sub (0: never).
class FailingWalk : public PosixFileSystem {
  public:
    std::unique_ptr<TreeListing> listTree(const std::string&,
                                          const std::function<bool(std::string_view)>&, int,
                                          const HashCache*) override {
        return nullptr;
    }
    bool enumerate(const std::string& folder, const Visitor& visit) override {
        if (folder.find("/sub") != std::string::npos && ++looks == failAt)
            throw std::bad_alloc();
        return PosixFileSystem::enumerate(folder, visit);
    }
    int failAt = 0;
    int looks = 0;
};

// An error in the count or the walk is said, gives the Compare button back and leaves no lists:
// a sync started then writes no memory, and the next comparison runs as ever.
TEST_F(RememberWindowTest, AComparisonEndedByAnErrorLeavesTheWindowAndTheMemoryAsTheyWere) {
    FailingWalk failing;
    fileSystem = &failing;
    makeWindow();
    one.file("a.txt", "alpha");
    one.file("sub/b.txt", "beta");
    turnOn("mnuRememberLastSync");
    setFolders(one.root(), two.root());
    compareAndSync();
    ASSERT_EQ(TempTree::read(two.path("sub/b.txt")), "beta");
    std::filesystem::remove(one.path("a.txt"));
    const int looks = failing.looks;

    const struct {
        const char* name;
        int look;  // the look into sub/ that fails, counted from this comparison's first
    } cases[] = {{"in the count", 1}, {"in the walk", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failing.looks = 0;
        failing.failAt = c.look;
        dialogs.shown.clear();
        clickCompare();
        ASSERT_EQ(failing.looks, c.look);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].text, "The comparison could not finish: not enough memory.");
        EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Critical);
        EXPECT_EQ(find<QPushButton>("Command3")->text(), "Compare");
        EXPECT_EQ(window->store().NewChgCount() + window->store().SameCount(), 0);

        failing.failAt = 0;
        click(label("LabelNewFile"));
        doubleSync();
        EXPECT_TRUE(Exists(two.path("a.txt")));
    }
    ASSERT_GT(looks, 0);
    // The memory still knows a.txt: its absence from Folder 1 is a deletion.
    clickCompare();
    ASSERT_EQ(window->store().NewChgCount(), 1);
    EXPECT_EQ(window->store().NewChgList[0].SyncCode(), SyncCode::DeleteFolder2);
    EXPECT_EQ(window->store().SameCount(), 1);
}

TEST_F(RememberWindowTest, TheDirectionPanelCopiesADeletedFileBack) {
    one.file("a.txt", "alpha");
    one.file("b.txt", "beta");
    turnOn("mnuRememberLastSync");
    setFolders(one.root(), two.root());
    compareAndSync();
    std::filesystem::remove(two.path("a.txt"));
    clickCompare();
    ASSERT_EQ(text("sMAC_0"), "<-- Delete");

    click(cell("sMAC", 0));
    auto* option1 = find<QRadioButton>("Option1");
    auto* option2 = find<QRadioButton>("Option2");
    EXPECT_EQ(option1->text(), "Copy back to Folder 2 -->");
    EXPECT_EQ(option2->text(), "Delete File 1 (to trash) <--");
    EXPECT_TRUE(option1->isEnabled() && option2->isChecked());
    click(option1);
    click(find<QPushButton>("Command2"));
    EXPECT_EQ(text("sMAC_0"), "Copy -->");
    doubleSync();
    EXPECT_EQ(TempTree::read(one.path("a.txt")), "alpha");
    EXPECT_EQ(TempTree::read(two.path("a.txt")), "alpha");
    EXPECT_FALSE(Exists(trashed("a.txt")));
}

TEST_F(RememberWindowTest, DeletionAndConflictRowsHaveTheirOwnColours) {
    one.file("d.txt", "delta");
    one.file("c.txt", "gamma");
    turnOn("mnuRememberLastSync");
    setFolders(one.root(), two.root());
    compareAndSync();
    // Makes one row of each kind. d.txt is remembered and now missing from folder 2, c.txt differs
    // from the remembered "gamma" on both sides, and n.txt is unknown to the memory and therefore
    // simply new.
    std::filesystem::remove(two.path("d.txt"));
    one.file("c.txt", "gamma one", 1'700'000'000);
    two.file("c.txt", "gamma two!", 1'700'000'100);
    one.file("n.txt", "new");
    clickCompare();
    const struct {
        const char* file;
        const char* direction;
        QColor background;
    } rows[] = {
        {"d.txt", "<-- Delete", colors::kDeletionCell},
        {"n.txt", "Copy -->", colors::kCell},
        {"c.txt", "Conflict", colors::kConflictCell},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        // Looks the row up by file name, so the order of the grid does not matter. With three
        // changed files, row reaches 3 when the name is not shown, and the assertion then stops
        // the test before a wrong cell is read.
        int row = 0;
        while (row < 3 && text(("sFile1_" + std::to_string(row)).c_str()) != r.file)
            ++row;
        ASSERT_LT(row, 3);
        EXPECT_EQ(cell("sMAC", row)->text().toStdString(), r.direction);
        for (const char* column : {"sTYPE", "sFile2", "sMAC"})
            EXPECT_EQ(cell(column, row)->background(), r.background) << column;
    }
}

// A comparison with memory says so under the status line, and each row's panel says what the
// memory found; the sync's result reads deletions as deletions, counts them apart from the
// copies and names the conflicts it kept and the files it copied back.
TEST_F(RememberWindowTest, MemoryStatesReadAsWhatTheyAreBeforeAndAfterTheSync) {
    one.file("d.txt", "delta");
    one.file("c.txt", "gamma");
    one.file("b.txt", "beta");
    turnOn("mnuRememberLastSync");
    setFolders(one.root(), two.root());
    compareAndSync();
    EXPECT_EQ(text("LabelMemory"), "Memory on: no earlier sync to judge by");

    std::filesystem::remove(two.path("d.txt"));
    one.file("c.txt", "gamma one", 1'700'000'000);
    two.file("c.txt", "gamma two!", 1'700'000'100);
    one.file("b.txt", "beta, changed", 1'700'000'200);
    std::filesystem::remove(two.path("b.txt"));
    one.file("n.txt", "new");
    clickCompare();
    EXPECT_TRUE(label("LabelMemory")->isVisibleTo(window.get()));
    EXPECT_EQ(text("LabelMemory"), "Memory on; among them 1 deletion, 2 conflicts");

    const struct {
        const char* file;
        const char* direction;
        const char* status1;  // LabelN11
        const char* state;
    } rows[] = {
        {"d.txt", "<-- Delete", "", "Deleted in Folder 2 since the last sync"},
        {"b.txt", "Copy -->", "", "Changed in Folder 1, deleted in Folder 2 since the last sync"},
        {"c.txt", "Conflict", "Older", "Changed in both folders since the last sync"},
        {"n.txt", "Copy -->", "New", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        int row = 0;
        while (row < 4 && text(("sFile1_" + std::to_string(row)).c_str()) != r.file)
            ++row;
        ASSERT_LT(row, 4);
        EXPECT_EQ(cell("sMAC", row)->text().toStdString(), r.direction);
        click(cell("sMAC", row));
        ASSERT_TRUE(find<QWidget>("Picture3")->isVisibleTo(window.get()));
        EXPECT_EQ(text("LabelN11"), r.status1);
        EXPECT_EQ(text("LabelState"), r.state);
        click(find<QPushButton>("Command7"));
    }

    dialogs.shown.clear();
    doubleSync();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "Synchronization  'New and Modified Files'  completed.      \r\n\r\nSucceed:   2  "
              "Files.\r\nDeleted:   1  Files.\r\n\r\nConflicts left as they are:   1  "
              "Files.\r\n    c.txt\r\n\r\nCopied back, changed on one side and deleted on the "
              "other:   1  Files.\r\n    b.txt");
    EXPECT_FALSE(Exists(one.path("d.txt")));
    EXPECT_EQ(TempTree::read(two.path("b.txt")), "beta, changed");

    // The copies count in their direction's tab, the deletion in the total only.
    EXPECT_EQ(text("LabelNewFile"), "Sync --> ( 2 ) ");
    EXPECT_EQ(text("LabelChgFile"), " ( 0 ) <-- Sync");
    EXPECT_EQ(text("LabelAllFile"), "Sync Total ( 3 ) ");
    EXPECT_EQ(text("LabelMemory"), "Memory on; among them 1 deletion");
    int row = 0;
    while (row < 3 && cell("sMAC", row)->text() != "Deleted in 1")
        ++row;
    ASSERT_LT(row, 3) << "no deletion row";
    EXPECT_EQ(text(("sFile1_" + std::to_string(row)).c_str()), "d.txt");
    EXPECT_EQ(text(("sFile2_" + std::to_string(row)).c_str()), "");
}

TEST_F(RememberWindowTest, EmptyingOneSideDeletesOnlyWhenTheUserSaysYes) {
    const struct {
        bool yes;
        bool keptInFolder2;
    } cases[] = {{false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yes ? "yes" : "no");
        // The round before leaves a memory that lists a.txt. If it stayed, a.txt in folder 1 alone
        // would look like a deletion in folder 2 and not like a new file to copy. Where there is
        // no such file, remove just returns false.
        std::filesystem::remove(memoryFile());
        one.file("a.txt", "alpha");
        turnOn("mnuRememberLastSync");
        setFolders(one.root(), two.root());
        compareAndSync();
        ASSERT_TRUE(Exists(two.path("a.txt")));

        std::filesystem::remove(one.path("a.txt"));  // as an unmounted disk would leave it
        clickCompare();
        // Cleared after the comparison, so that shown[0] is the question asked by the sync, which
        // gets the answer queued below.
        dialogs.shown.clear();
        dialogs.answers = {c.yes};
        doubleSync();
        ASSERT_FALSE(dialogs.shown.empty());
        EXPECT_NE(dialogs.shown[0].text.find("nothing deleted.\r\n\r\nSynchronize and delete them "
                                             "anyway?"),
                  std::string::npos)
            << dialogs.shown[0].text;
        EXPECT_EQ(dialogs.shown[0].style, MessageStyle::Exclamation);
        EXPECT_EQ(Exists(two.path("a.txt")), c.keptInFolder2);
        // No: no sync ran, so no result either.
        EXPECT_EQ(dialogs.shown.size(), c.yes ? 2u : 1u);
        // After a no the file is still there and must go, so that the next round starts with a.txt
        // in folder 1 alone. After a yes it is already gone and this does nothing.
        std::filesystem::remove(two.path("a.txt"));
    }
}

TEST_F(RememberWindowTest, APairHeldByAnotherSyncIsNotSynchronised) {
    one.file("a.txt", "alpha");
    turnOn("mnuRememberLastSync");
    setFolders(one.root(), two.root());
    clickCompare();
    // Plays the other sync: same state folder and same resolved pair of folders. It takes hold
    // after the comparison, so the refusal must come from the sync command, and it lives until the
    // end of the test, past doubleSync.
    SyncMemory other(state.path("pairwell"), fs.resolvedFolder(one.root()),
                     fs.resolvedFolder(two.root()));
    RememberedFiles records;
    ASSERT_NE(other.beginSync(records).state, MemoryState::HeldByAnotherSync);
    dialogs.shown.clear();
    doubleSync();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              "Another sync of these two folders is running and holds their memory.\r\n\r\nNothing "
              "synchronized.");
    EXPECT_FALSE(Exists(two.path("a.txt")));
}

TEST_F(RememberWindowTest, ADamagedMemoryIsSaidOnceAndNothingIsDeleted) {
    one.file("a.txt", "alpha");
    std::filesystem::create_directories(state.path("pairwell"));
    // The folder had to be created first, since ofstream makes no directories. The temporary
    // stream closes at the end of this statement, so the comparison finds the whole text on disk.
    std::ofstream(memoryFile()) << "not a database, only words";
    turnOn("mnuRememberLastSync");
    setFolders(one.root(), two.root());
    clickCompare();
    EXPECT_NE(text("LabelTip").find("; going on without it: nothing is deleted"), std::string::npos)
        << text("LabelTip");
    doubleSync();
    EXPECT_EQ(TempTree::read(two.path("a.txt")), "alpha");  // copied, as without memory
}

TEST_F(RememberWindowTest, KeepReplacedAloneSendsTheOverwrittenCopyToTheTrash) {
    // The copy in folder 1 is 100 seconds newer and overwrites the other. The option for
    // remembering stays off here, so the trash is filled by the replacement alone.
    one.file("m.txt", "newer", 1'700'000'100);
    two.file("m.txt", "older", 1'700'000'000);
    turnOn("mnuKeepReplacedInTrash");
    setFolders(one.root(), two.root());
    compareAndSync();
    EXPECT_EQ(TempTree::read(two.path("m.txt")), "newer");
    EXPECT_EQ(TempTree::read(trashed("m.txt")), "older");
    EXPECT_FALSE(Exists(memoryFile()));  // without memory nothing is remembered
}

// Stop pressed during the walk, then Synchronize: the paths the walk never reached keep their
// records, so the next whole comparison still knows the files deleted meanwhile.
TEST_F(RememberWindowTest, AStoppedComparisonKeepsTheRecordsOfWhatItDidNotReach) {
    // Files at the top come before any subfolder's, so a Stop among them leaves later/ unseen.
    for (int i = 0; i < 20; ++i)
        one.file("f" + std::to_string(i), "top");
    for (int i = 0; i < 4; ++i)
        one.file("later/g" + std::to_string(i), "later");
    turnOn("mnuRememberLastSync");
    setFolders(one.root(), two.root());
    compareAndSync();
    ASSERT_EQ(TempTree::read(two.path("later/g0")), "later");
    for (int i = 0; i < 4; ++i)
        std::filesystem::remove(two.path("later/g" + std::to_string(i)));

    bool pressed = false;
    window->yielder().setOnYield([&] {
        if (!pressed && window->store().SameCount() == 5) {
            pressed = true;
            clickCompare();
        }
    });
    clickCompare();
    window->yielder().setOnYield({});
    ASSERT_TRUE(pressed);
    ASSERT_LT(window->store().SameCount(), 20);
    doubleSync();
    RememberedFiles records;
    SyncMemory memory(state.path("pairwell"), fs.resolvedFolder(one.root()),
                      fs.resolvedFolder(two.root()));
    ASSERT_EQ(memory.read(records).state, MemoryState::Loaded);
    EXPECT_EQ(records.size(), 24u);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Exists(one.path("later/g" + std::to_string(i))));

    // The whole comparison then deletes them, rather than copying them back.
    compareAndSync();
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(Exists(one.path("later/g" + std::to_string(i))));
        EXPECT_FALSE(Exists(two.path("later/g" + std::to_string(i))));
    }
    EXPECT_EQ(TempTree::read(trashed("g0")), "later");
}

}  // namespace
}  // namespace pairwell::testing
