// SPDX-License-Identifier: GPL-3.0-or-later
#include <filesystem>
#include <map>

#include "fixtures/CaseFreeFileSystem.h"
#include "sync/CaseCollisions.h"
#include "sync/SyncFixture.h"

namespace pairwell::testing {
namespace {

using Tree = std::map<std::string, std::string>;  // path below the root -> content

// Every file below root with its content.
Tree Snapshot(const std::string& root) {
    Tree out;
    // Only regular files get an entry, so an empty folder leaves no trace in the result. Cutting
    // root off the front gives keys such as "docs/Guide.txt", which lets trees under different
    // roots be compared.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[e.path().string().substr(root.size())] = TempTree::read(e.path().string());
    return out;
}

// Folder 2 takes names case-free, as a FAT or exFAT disk does; Folder 1 is the usual tree.
class CaseCollisionsTest : public ::testing::Test {
  protected:
    TempTree one;
    TempTree two;
    // Members are built in the order they are declared: two must stand before fs, which takes its
    // root, and everything handed to ctx must stand before ctx.
    CaseFreeFileSystem fs{two.root()};
    CompareStore store;
    CompareOptions options;
    SyncState state;
    RecordingSyncCallback ui;
    ScriptedYielder yielder;
    SyncContext ctx{store, options, fs, yielder, state, ui};

    void compare() {
        // One test compares many times with the same store, so the lists are reset before each
        // run.
        store.ResetLists();
        store.Folder1 = one.root();
        store.Folder2 = two.root();
        CompareObserver quiet;
        CompareEngine(fs, yielder, store, options, quiet).Run();
    }
    void compareAndSync() {
        compare();
        // The view is worked out from the store, so this has to follow the comparison.
        RunSyncCommand(ctx, SyncMode::All, ViewAfterCompare(store));
    }
};

// The two times lie 100,000,000 seconds apart, so a file at kOld + 5 is still older than one at
// kNew.
constexpr std::int64_t kOld = 1'600'000'000;
constexpr std::int64_t kNew = 1'700'000'000;

TEST_F(CaseCollisionsTest, VariantsLandingOnOneFileAreRefusedAndTheRestSynced) {
    one.file("Readme.txt", "A", kNew);
    one.file("README.txt", "B", kNew);
    one.file("docs/Guide.txt", "guide", kNew);
    one.file("docs/GUIDE.txt", "GUIDE", kNew);
    one.file("plain.txt", "plain", kNew);
    compare();
    // The pass is run directly here, so the rows are counted first; the pass then takes that count
    // down to 0.
    CountPending(ctx, View::NewChg);
    RunSyncPass(ctx, SyncPassFor(View::NewChg, SyncMode::All));

    EXPECT_EQ(Snapshot(two.root()), (Tree{{"plain.txt", "plain"}}));
    // Refused rows are still counted off: the progress ends at 0.
    EXPECT_EQ(state.PendingOf(View::NewChg, SyncMode::All), 0);
    // Snapshot shows files only, so a docs folder created for two refused files would go unnoticed
    // without this check.
    EXPECT_FALSE(std::filesystem::exists(two.path("docs")));
    std::vector<std::string> refused;
    for (const FailReason& kept : store.FailReasons) {
        refused.push_back(kept.path.substr(one.root().size()));
        EXPECT_EQ(kept.reason, kCaseCollisionReason);
        EXPECT_EQ(kept.action + " " + kept.where, "did not copy to folder 2");
    }
    // Sorting makes the check independent of the order of refusal. Capitals sort before small
    // letters, hence README.txt before Readme.txt, and both before docs/.
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(refused, (std::vector<std::string>{"README.txt", "Readme.txt", "docs/GUIDE.txt",
                                                 "docs/Guide.txt"}));
}

TEST_F(CaseCollisionsTest, TheSameSyncTwiceLeavesBothTreesAsTheFirstLeftThem) {
    struct File {
        int side;
        std::string name, content;
        std::int64_t seconds;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        Tree two;  // Folder 2 after the first run
    };
    // In the first three cases a variant in Folder 1 would have to be written to a name it shares
    // with another, so Folder 2 stays as it was: with A and B both newer than C, C remains. In the
    // fourth the copy goes toward Folder 1, where both names can exist. The last two have one
    // variant a side, so nothing collides and the newer content wins under the target's own
    // spelling.
    const Case cases[] = {
        {"two new variants, nothing there",
         {{1, "Readme.txt", "A", kNew}, {1, "README.txt", "B", kNew}},
         {}},
        {"two newer variants over one older file",
         {{1, "Readme.txt", "A", kNew},
          {1, "README.txt", "B", kNew + 5},
          {2, "readme.txt", "C", kOld}},
         {{"readme.txt", "C"}}},
        {"one variant the same as the file, the other newer",
         {{1, "Readme.txt", "A", kOld}, {1, "README.txt", "B", kNew}, {2, "readme.txt", "A", kOld}},
         {{"readme.txt", "A"}}},
        {"the file is newer than both variants: both take it",
         {{1, "Readme.txt", "A", kOld},
          {1, "README.txt", "B", kOld + 5},
          {2, "readme.txt", "C", kNew}},
         {{"readme.txt", "C"}}},
        {"a name differing only in case is replaced under its own name",
         {{1, "Notes.txt", "new", kNew}, {2, "NOTES.TXT", "old", kOld}},
         {{"NOTES.TXT", "new"}}},
        {"and copied back the other way",
         {{1, "sub/Notes.txt", "old", kOld}, {2, "sub/notes.txt", "new", kNew}},
         {{"sub/notes.txt", "new"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one fixture, so files of the previous case must go. remove_all takes the
        // root folder too, which is why both are created again.
        std::filesystem::remove_all(one.root());
        std::filesystem::remove_all(two.root());
        std::filesystem::create_directories(one.root());
        std::filesystem::create_directories(two.root());
        for (const File& f : c.files)
            (f.side == 1 ? one : two).file(f.name, f.content, f.seconds);

        compareAndSync();
        const Tree first1 = Snapshot(one.root());
        const Tree first2 = Snapshot(two.root());
        EXPECT_EQ(first2, c.two);
        // The counter runs on through all cases, so the second run is measured against its value
        // here, not against 0. It also reveals a copy that rewrites identical bytes, which the
        // snapshots cannot show.
        const int copies = fs.copies;
        compareAndSync();
        EXPECT_EQ(Snapshot(one.root()), first1);
        EXPECT_EQ(Snapshot(two.root()), first2);
        EXPECT_EQ(fs.copies, copies) << "the second run copied again";
    }
}

TEST_F(CaseCollisionsTest, NothingIsRefusedWithoutACaseFreeTargetRoot) {
    one.file("Readme.txt", "A", kNew);
    one.file("README.txt", "B", kNew);
    compare();
    // Folder 2 is the case-free root here: the same rows are refused only toward it.
    const CaseCollisions collisions = FindCaseCollisions(ctx, store.NewChgList);
    // A row is asked for by its position in the list the collisions were found in.
    for (std::int32_t i = 0; i < store.NewChgList.count(); ++i) {
        EXPECT_TRUE(collisions.refuses(i, SyncCode::CopyToFolder2));
        EXPECT_FALSE(collisions.refuses(i, SyncCode::CopyToFolder1));
        EXPECT_FALSE(collisions.refuses(i, SyncCode::Excluded));
    }
    // With neither root marked case-free, the same two names collide nowhere.
    EXPECT_TRUE(CaseCollisions::Find(store, store.NewChgList, false, false).none());
}

}  // namespace
}  // namespace pairwell::testing
