// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "fixtures/CaseFreeFileSystem.h"
#include "sync/CaseCollisions.h"
#include "sync/SyncFixture.h"

namespace pairwell::testing {
namespace {

using Tree = std::map<std::string, std::string>;  // path below the root -> content

// é precomposed (as Linux programs write it) and decomposed (as macOS writes it).
const std::string kNfc = "caf\xC3\xA9";
// Six bytes against the five of kNfc, so the two differ as strings and as names on a file system
// that compares bytes.
const std::string kNfd = "cafe\xCC\x81";

constexpr std::int64_t kOld = 1'600'000'000;
constexpr std::int64_t kNew = 1'700'000'000;

// Maps each regular file to its content, with the root cut off the front of the key. Keys keep the
// exact bytes of the name, so a file under the other spelling makes two trees differ. Empty
// folders do not show.
Tree Snapshot(const std::string& root) {
    Tree out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[e.path().string().substr(root.size())] = TempTree::read(e.path().string());
    return out;
}

// Whole seconds of the modification time, or -1 if the path cannot be read.
std::int64_t Seconds(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : -1;
}

// Runs the same compare and sync over the file system given as parameter, so that tests differ
// just in how Folder 2 treats names.
template <typename FileSystem>
class UnicodeSync : public ::testing::Test {
  protected:
    TempTree one;
    TempTree two;
    // Make() reads two.root(), so fs must stay declared after two; ctx below in turn needs the
    // members before it.
    FileSystem fs = Make();
    CompareStore store;
    CompareOptions options;
    SyncState state;
    RecordingSyncCallback ui;
    ScriptedYielder yielder;
    SyncContext ctx{store, options, fs, yielder, state, ui};

    FileSystem Make() {
        // Settled at compile time: the branch not taken is dropped, as its return type would not
        // fit the other file system.
        if constexpr (std::is_same_v<FileSystem, CaseFreeFileSystem>)
            return CaseFreeFileSystem(two.root());
        else
            return FileSystem();
    }
    void compare() {
        // Clears the rows of the last comparison, so that a test can compare again after a sync
        // and count from zero.
        store.ResetLists();
        store.Folder1 = one.root();
        store.Folder2 = two.root();
        CompareObserver quiet;
        CompareEngine(fs, yielder, store, options, quiet).Run();
    }
    void compareAndSync() {
        compare();
        RunSyncCommand(ctx, SyncMode::All, ViewAfterCompare(store));
    }
    // Empties both trees but keeps their roots' paths, and starts a fresh store so that no fail
    // reasons carry over to the next case.
    void reset() {
        std::filesystem::remove_all(one.root());
        std::filesystem::remove_all(two.root());
        std::filesystem::create_directories(one.root());
        std::filesystem::create_directories(two.root());
        store = CompareStore{};
    }
};

using UnicodeNamesSyncTest = UnicodeSync<PosixFileSystem>;
using UnicodeNamesOnCaseFreeTargetTest = UnicodeSync<CaseFreeFileSystem>;

TEST_F(UnicodeNamesSyncTest, ACopyWritesToTheCounterpartsOwnSpellingAndTheNextCompareIsSame) {
    struct File {
        int side;
        std::string name, content;
        std::int64_t seconds;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        Tree one, two;  // after the sync
        // Pairs found Same by the comparison after the sync.
        std::int32_t same;
    };
    // The first case has equal contents on both sides, so the trees show the spelling was kept,
    // and the Same count after it shows the times now agree. In the second, folder and file are
    // spelt the opposite way on each side, so a path must be matched part by part.
    const Case cases[] = {
        {"Folder 1's newer file replaces Folder 2's under Folder 2's name",
         {{1, kNfc + ".txt", "same", kNew}, {2, kNfd + ".txt", "same", kOld}},
         {{kNfc + ".txt", "same"}},
         {{kNfd + ".txt", "same"}},
         1},
        {"and the other way round, with a new file into the folder as spelt there",
         {{1, kNfd + "/" + kNfc + ".txt", "old", kOld},
          {2, kNfc + "/" + kNfd + ".txt", "new", kNew},
          {1, kNfd + "/only1.txt", "1", kNew}},
         {{kNfd + "/" + kNfc + ".txt", "new"}, {kNfd + "/only1.txt", "1"}},
         {{kNfc + "/" + kNfd + ".txt", "new"}, {kNfc + "/only1.txt", "1"}},
         2},
        {"two spellings in Folder 1: the one without a counterpart is copied as it is spelt",
         {{1, kNfc, "A", kOld}, {1, kNfd, "B", kNew}, {2, kNfc, "A", kOld}},
         {{kNfc, "A"}, {kNfd, "B"}},
         {{kNfc, "A"}, {kNfd, "B"}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        for (const File& f : c.files)
            (f.side == 1 ? one : two).file(f.name, f.content, f.seconds);

        compareAndSync();
        EXPECT_TRUE(store.FailReasons.empty());
        EXPECT_EQ(Snapshot(one.root()), c.one);
        EXPECT_EQ(Snapshot(two.root()), c.two);
        // Compares without syncing, to judge what the first sync left behind.
        compare();
        EXPECT_EQ(store.NewChgList.count(), 0);
        EXPECT_EQ(store.SameList.count(), c.same);
    }
    // The copy took its source's time, so the pair stays Same at the rule's precision.
    EXPECT_EQ(Seconds(one.path(kNfd + "/" + kNfc + ".txt")),
              Seconds(two.path(kNfc + "/" + kNfd + ".txt")));
}

TEST_F(UnicodeNamesOnCaseFreeTargetTest, TwoSpellingsThatWouldLandOnOneFileAreRefusedWithAReason) {
    // Shares and disks written by macOS may take both spellings for one file: neither is
    // written, and the plain file beside them is.
    one.file(kNfc + ".txt", "A", kNew);
    // Folder 1 holds this beside the other spelling as a separate file; the clash arises in Folder
    // 2.
    one.file(kNfd + ".txt", "B", kNew);
    one.file("plain.txt", "plain", kNew);
    compareAndSync();
    EXPECT_EQ(Snapshot(two.root()), (Tree{{"plain.txt", "plain"}}));
    std::vector<std::string> refused;
    for (const FailReason& kept : store.FailReasons) {
        // Cuts the root off, leaving the name in the exact spelling that was refused.
        refused.push_back(kept.path.substr(one.root().size()));
        EXPECT_EQ(kept.reason, kUnicodeCollisionReason);
    }
    // The order of the refusals does not matter here. Sorted by bytes, kNfd comes first, since its
    // plain e (0x65) is below the 0xC3 in kNfc.
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(refused, (std::vector<std::string>{kNfd + ".txt", kNfc + ".txt"}));
}

}  // namespace
}  // namespace pairwell::testing
