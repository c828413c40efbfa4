// SPDX-License-Identifier: GPL-3.0-or-later
// The command line with the memory of the last sync, run for real: deletions carried over into
// the trash, the guard, and a memory that cannot be trusted.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <filesystem>
#include <fstream>

#include "fixtures/TempTree.h"
#include "memory/SyncMemory.h"
#include "platform/PosixFileSystem.h"
#include "realfs/RealFs.h"

namespace pairwell::realfs {
namespace {

// Hides the constant of the same name in RealFs.h for the code in this unnamed namespace. It is
// 2020-09-13 12:26:40 UTC; the tests add seconds to it to make later edits.
constexpr std::int64_t kSomeTime = 1'600'000'000;

using pairwell::testing::TempTree;

// Does not follow links, so a dangling link counts as existing. An entry that cannot be examined
// counts too, which keeps an expected absence from passing on a mere access error.
bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() !=
           std::filesystem::file_type::not_found;
}

// Two trees, the memory and the trash each in a scratch folder of their own.
class RememberTest : public ::testing::Test {
  protected:
    TempTree a;
    TempTree b;
    // state and data are passed as XDG_STATE_HOME and XDG_DATA_HOME, which keeps the user's real
    // memory and trash out of the test.
    TempTree state;
    TempTree data;

    // Adds a as folder 1 and b as folder 2, so messages that speak of folder 2 mean b.
    RunResult run(std::vector<std::string> args) {
        args.push_back(a.root());
        args.push_back(b.root());
        return RunCli(args,
                      {.env = {"XDG_STATE_HOME=" + state.root(), "XDG_DATA_HOME=" + data.root()}});
    }
    // The trash is flat: a file from sub/ is found here under its bare name.
    std::string trashed(const std::string& name) const { return data.path("Trash/files/" + name); }
    // Both trees synchronised once with memory: a.txt, b.txt and sub/c.txt on both sides.
    void syncedOnce() {
        // Files start on different sides, so a single double sync has to copy both ways and leaves
        // three equal pairs behind.
        WriteFile(a.path("a.txt"), "alpha", kSomeTime);
        WriteFile(a.path("sub/c.txt"), "gamma", kSomeTime);
        WriteFile(b.path("b.txt"), "beta", kSomeTime);
        RunResult first = run({"sync", "--mode", "double", "--remember", "--tsv"});
        ASSERT_EQ(first.status, 0) << first.describe();
        // Proves that the memory started out empty; the deletions tested later rest on what this
        // run recorded.
        ASSERT_NE(first.err.find("No earlier sync"), std::string::npos) << first.describe();
    }
};

// A pair spelt in two Unicode forms (or cases) is remembered under both spellings: a deletion
// on either side is carried over, never taken for a new file on the other.
TEST_F(RememberTest, APairSpeltOtherwiseOnTheTwoSidesCarriesItsDeletionEitherWay) {
    const std::string nfc = "caf\xC3\xA9.txt", nfd = "cafe\xCC\x81.txt";
    const std::string hanNfc = "\xED\x95\x9C", hanNfd = "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB";
    WriteFile(a.path(nfc), "cafe", kSomeTime);
    WriteFile(b.path(nfd), "cafe", kSomeTime);
    WriteFile(a.path(hanNfd), "han", kSomeTime);
    WriteFile(b.path(hanNfc), "han", kSomeTime);
    RunResult first = run({"sync", "--mode", "double", "--remember", "--tsv"});
    ASSERT_EQ(first.status, 0) << first.describe();
    ASSERT_TRUE(std::filesystem::remove(a.path(nfc)));
    ASSERT_TRUE(std::filesystem::remove(b.path(hanNfc)));

    RunResult sync = run({"sync", "--mode", "double", "--remember", "--tsv"});
    EXPECT_EQ(sync.status, 0) << sync.describe();
    for (const std::string& name : {nfc, nfd, hanNfc, hanNfd}) {
        EXPECT_FALSE(Exists(a.path(name))) << sync.describe();
        EXPECT_FALSE(Exists(b.path(name))) << sync.describe();
    }
    EXPECT_TRUE(Exists(trashed(nfd))) << sync.describe();
    EXPECT_TRUE(Exists(trashed(hanNfd))) << sync.describe();
}

// Takes one deletion in a and one edit in b through compare, dry run, real sync and a final
// compare. Each stage relies on the earlier ones having left the trees as they were.
TEST_F(RememberTest, AFileDeletedOnOneSideIsDeletedOnTheOtherIntoTheTrash) {
    syncedOnce();
    ASSERT_TRUE(std::filesystem::remove(a.path("a.txt")));
    // Changes the size as well as the time, so b.txt differs from both its remembered state and
    // the copy in a.
    WriteFile(b.path("b.txt"), "beta, edited", kSomeTime + 60);

    RunResult compare = run({"compare", "--remember", "--tsv"});
    // compare exits with 1 when it finds differences and with 0 when there are none, as the last
    // run of this test shows.
    EXPECT_EQ(compare.status, 1) << compare.describe();
    EXPECT_TRUE(compare.err.empty()) << compare.describe();
    const auto rows = compare.tsvRows("New");
    ASSERT_EQ(rows.size(), 1u) << compare.describe();
    // The same file gets 14 here and 12 in the run without memory below; the planned deletion
    // carries 14 as well.
    EXPECT_EQ(rows[0][1], "14");
    ASSERT_EQ(compare.tsvRows("Chg").size(), 1u) << compare.describe();
    EXPECT_EQ(compare.tsvRows("Chg")[0][1], "22");
    // Without the option the description's behaviour stands: the file would come back.
    RunResult plain = run({"compare", "--tsv"});
    ASSERT_EQ(plain.tsvRows("New").size(), 1u) << plain.describe();
    EXPECT_EQ(plain.tsvRows("New")[0][1], "12");

    RunResult plan = run({"sync", "--mode", "double", "--remember", "-n", "--tsv"});
    EXPECT_EQ(plan.status, 0) << plan.describe();
    ASSERT_EQ(plan.tsvRows("Plan_Del").size(), 1u) << plan.describe();
    EXPECT_EQ(plan.tsvRows("Plan_Del")[0][1], "14");
    EXPECT_EQ(plan.tsvRows("Plan_RL").size(), 1u) << plan.describe();
    // The dry run may only plan, so the file must still be there for the real sync to delete.
    EXPECT_TRUE(Exists(b.path("a.txt")));

    RunResult sync = run({"sync", "--mode", "double", "--remember"});
    EXPECT_EQ(sync.status, 0) << sync.describe();
    // Run without --tsv, so this checks the wording meant for people: one copy (b.txt) and one
    // deletion (a.txt).
    EXPECT_NE(sync.out.find("Deleted in folder 2 (in the trash):\n  a.txt"), std::string::npos)
        << sync.describe();
    EXPECT_NE(sync.out.find("Succeed:   1  Files.\nDeleted:   1  Files."), std::string::npos)
        << sync.describe();
    EXPECT_FALSE(Exists(a.path("a.txt")));
    EXPECT_FALSE(Exists(b.path("a.txt")));
    // The content is read back from the trash, which shows that the file was moved there whole and
    // not just unlinked.
    EXPECT_EQ(ReadFile(trashed("a.txt")), "alpha");
    EXPECT_TRUE(Exists(data.path("Trash/info/a.txt.trashinfo")));
    EXPECT_EQ(ReadFile(a.path("b.txt")), "beta, edited");

    RunResult after = run({"compare", "--remember", "--tsv"});
    EXPECT_EQ(after.status, 0) << after.describe();
    // Three files were synced and a.txt is gone on both sides, leaving b.txt and sub/c.txt.
    EXPECT_EQ(after.tsvRows("Same").size(), 2u) << after.describe();
}

// A sync of an empty list does nothing and keeps what the memory knows: a file deleted
// afterwards is still a deletion, not a file new in the other folder.
TEST_F(RememberTest, ASyncOfAnEmptyListKeepsTheMemory) {
    syncedOnce();
    RunResult empty = run({"sync", "--mode", "double", "--remember", "--view", "new"});
    EXPECT_EQ(empty.status, 0) << empty.describe();
    ASSERT_TRUE(std::filesystem::remove(a.path("a.txt")));

    RunResult compare = run({"compare", "--remember", "--tsv"});
    const auto rows = compare.tsvRows("New");
    ASSERT_EQ(rows.size(), 1u) << compare.describe();
    EXPECT_EQ(rows[0][1], "14");
}

// The window's direction tabs count copies only; the tab-separated lines still carry each
// deletion done under its direction, with both paths, in the order of the sync.
TEST_F(RememberTest, ADeletionDoneKeepsItsDirectionTagInTheTsv) {
    syncedOnce();
    ASSERT_TRUE(std::filesystem::remove(a.path("a.txt")));
    WriteFile(a.path("n.txt"), "new", kSomeTime + 60);
    RunResult sync = run({"sync", "--mode", "double", "--remember", "--tsv"});
    EXPECT_EQ(sync.status, 0) << sync.describe();
    const auto rows = sync.tsvRows("Sync_LR");
    ASSERT_EQ(rows.size(), 2u) << sync.describe();
    std::vector<std::string> codes = {rows[0][1], rows[1][1]};
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"11", "14"})) << sync.describe();
    EXPECT_TRUE(sync.tsvRows("Sync_RL").empty()) << sync.describe();
    EXPECT_FALSE(Exists(b.path("a.txt")));
}

TEST_F(RememberTest, ConflictsAreLeftAndNamedButNotFailures) {
    syncedOnce();
    // Both copies move away from the remembered state, with different sizes and times, so neither
    // side is simply the unchanged one.
    WriteFile(a.path("sub/c.txt"), "gamma in a", kSomeTime + 10);
    WriteFile(b.path("sub/c.txt"), "gamma in b, newer", kSomeTime + 20);
    RunResult sync = run({"sync", "--mode", "double", "--remember", "--tsv"});
    // A conflict that is left alone does not make the sync fail; it is reported on standard error
    // only.
    EXPECT_EQ(sync.status, 0) << sync.describe();
    EXPECT_NE(sync.err.find("both copies changed since the last sync:\n  sub/c.txt"),
              std::string::npos)
        << sync.describe();
    EXPECT_EQ(ReadFile(a.path("sub/c.txt")), "gamma in a");
    EXPECT_EQ(ReadFile(b.path("sub/c.txt")), "gamma in b, newer");
    // Still a conflict next time: the newer copy never wins unasked.
    RunResult again = run({"compare", "--remember", "--tsv"});
    ASSERT_EQ(again.tsvRows("Chg").size(), 1u) << again.describe();
    EXPECT_EQ(again.tsvRows("Chg")[0][1], "41");
}

// What the memory cannot settle is named the same way by the dry run and the sync: files
// changed on both sides, files made on both sides since with other sizes, and files changed on
// one side and deleted on the other, which are copied back.
TEST_F(RememberTest, ThePlanAndTheSyncNameTheSameConflictsAndCopiesBack) {
    syncedOnce();
    WriteFile(a.path("sub/c.txt"), "gamma in a", kSomeTime + 10);
    WriteFile(b.path("sub/c.txt"), "gamma in b, newer", kSomeTime + 20);
    WriteFile(a.path("made.txt"), "made in a, newer", kSomeTime + 90);
    WriteFile(b.path("made.txt"), "made in b", kSomeTime + 30);
    WriteFile(a.path("twin.txt"), "same size", kSomeTime + 90);
    WriteFile(b.path("twin.txt"), "same size", kSomeTime + 30);
    WriteFile(a.path("a.txt"), "alpha, edited", kSomeTime + 40);
    ASSERT_TRUE(std::filesystem::remove(b.path("a.txt")));
    const std::string conflicts =
        "both copies changed since the last sync:\n  made.txt\n  sub/c.txt\n";
    const std::string back =
        "copy back to folder 2 (changed in folder 1, deleted in folder 2):\n"
        "  a.txt\n";

    RunResult plan = run({"sync", "--mode", "double", "--remember", "-n"});
    EXPECT_EQ(plan.status, 0) << plan.describe();
    EXPECT_NE(plan.err.find(conflicts), std::string::npos) << plan.describe();
    EXPECT_NE(plan.out.find("Would " + back), std::string::npos) << plan.describe();
    EXPECT_NE(plan.out.find("Would copy to folder 2:\n  twin.txt\n"), std::string::npos)
        << plan.describe();

    RunResult sync = run({"sync", "--mode", "double", "--remember"});
    EXPECT_EQ(sync.status, 0) << sync.describe();
    EXPECT_NE(sync.err.find(conflicts), std::string::npos) << sync.describe();
    EXPECT_NE(sync.out.find("Copied " + back.substr(5)), std::string::npos) << sync.describe();
    EXPECT_NE(sync.out.find("Copied to folder 2:\n  twin.txt\n"), std::string::npos)
        << sync.describe();
    EXPECT_EQ(ReadFile(b.path("a.txt")), "alpha, edited");
    // Neither copy made on both sides overwrote the other, now or at the next sync.
    EXPECT_EQ(ReadFile(a.path("made.txt")), "made in a, newer");
    EXPECT_EQ(ReadFile(b.path("made.txt")), "made in b");
    RunResult again = run({"compare", "--remember", "--tsv"});
    const auto changed = again.tsvRows("Chg");
    ASSERT_EQ(changed.size(), 2u) << again.describe();
    for (const auto& row : changed)
        EXPECT_EQ(row[1], "41") << again.describe();
}

TEST_F(RememberTest, AnEmptiedRootDeletesNothingUnlessAllowed) {
    syncedOnce();
    // Empties b but keeps its root folder, so every remembered file looks deleted on that side.
    std::filesystem::remove_all(b.path("sub"));
    std::filesystem::remove(b.path("a.txt"));
    std::filesystem::remove(b.path("b.txt"));
    // Digest covers content, mode and time, so comparing with it later shows that a was not
    // touched at all.
    const auto before = Digest(a.root());

    // A dry run shows the deletions an allowed sync would make, and says the sync would not.
    RunResult planned = run({"sync", "--mode", "double", "--remember", "--dry-run", "--tsv"});
    EXPECT_EQ(planned.status, 0) << planned.describe();
    // One planned deletion for each synced file: a.txt, b.txt and sub/c.txt.
    EXPECT_EQ(planned.tsvRows("Plan_Del").size(), 3u) << planned.describe();
    EXPECT_NE(planned.err.find("--allow-mass-delete"), std::string::npos) << planned.describe();
    EXPECT_EQ(Digest(a.root()), before);

    RunResult refused = run({"sync", "--mode", "double", "--remember"});
    // Without permission the sync stops with status 2 and deletes nothing, not even part of the
    // plan.
    EXPECT_EQ(refused.status, 2) << refused.describe();
    EXPECT_NE(refused.err.find("--allow-mass-delete"), std::string::npos) << refused.describe();
    EXPECT_EQ(Digest(a.root()), before);

    RunResult allowed = run({"sync", "--mode", "double", "--remember", "--allow-mass-delete"});
    EXPECT_EQ(allowed.status, 0) << allowed.describe();
    EXPECT_FALSE(Exists(a.path("a.txt")));
    // The file was sub/c.txt in a; its folder is not part of the name in the trash.
    EXPECT_EQ(ReadFile(trashed("c.txt")), "gamma");
}

// Both cases delete a file on one side after a good sync, then spoil access to the memory. The
// other copy has to survive, whether the sync carries on (status 0) or refuses (status 2).
TEST_F(RememberTest, AMemoryThatCannotBeTrustedDeletesNothing) {
    struct Case {
        const char* name;
        bool corrupt;  // else held by another running sync
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"corrupt", true, 0, "damaged"},
        {"held by another sync", false, 2, "nothing synchronised"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The trees are new for each case, while state and data are shared by the loop. RunCli is
        // called directly because run() would add a and b.
        TempTree one;
        TempTree two;
        WriteFile(one.path("kept.txt"), "kept", kSomeTime);
        const std::vector<std::string> env{"XDG_STATE_HOME=" + state.root(),
                                           "XDG_DATA_HOME=" + data.root()};
        RunResult first = RunCli({"sync", "--mode", "double", "--remember", one.root(), two.root()},
                                 {.env = env});
        ASSERT_EQ(first.status, 0) << first.describe();
        // With a usable memory this deletion would be carried over to one, so a surviving copy
        // shows that the memory was not used.
        ASSERT_TRUE(std::filesystem::remove(two.path("kept.txt")));

        PosixFileSystem fs;
        std::unique_ptr<SyncMemory> holder;
        RememberedFiles held;
        if (c.corrupt) {
            // Overwrites the memory file that the first sync has just made, so the program meets a
            // damaged file and not a missing one.
            std::ofstream(state.path("pairwell/") + SyncMemory::kFileName, std::ios::trunc)
                << "not a database at all, just text that fills the header and more";
        } else {
            // Held open in the test process while the child runs, and released when holder goes
            // out of scope at the end of the case.
            holder =
                std::make_unique<SyncMemory>(state.path("pairwell"), fs.resolvedFolder(one.root()),
                                             fs.resolvedFolder(two.root()));
            // Loaded shows that the folders given here match the pair the first sync recorded, so
            // it is that pair's memory being held.
            ASSERT_EQ(holder->beginSync(held).state, MemoryState::Loaded);
        }
        RunResult sync = RunCli({"sync", "--mode", "double", "--remember", one.root(), two.root()},
                                {.env = env});
        EXPECT_EQ(sync.status, c.status) << sync.describe();
        EXPECT_NE(sync.err.find(c.said), std::string::npos) << sync.describe();
        EXPECT_EQ(ReadFile(one.path("kept.txt")), "kept");
        EXPECT_FALSE(Exists(data.path("Trash/files/kept.txt")));
        // Removes the memory so that the next case starts without a damaged file.
        std::filesystem::remove(state.path("pairwell/") + SyncMemory::kFileName);
    }
}

// A user's own disk, run as that user: the deletion lands in .Trash-UID at the top of the disk,
// made for that user alone, as the home trash lies on another file system.
class RememberAsUserTest : public RealFsTest {};

// The deletion and the replaced copy kept, both by a user without privileges, who can name an
// info file written unnamed only through its entry in /proc.
TEST_F(RememberAsUserTest, ADeletionGoesToTheUsersTrashAtTheTopOfTheDisk) {
    if (!HaveTool("setpriv"))
        GTEST_SKIP() << "setpriv is not installed (util-linux)";
    constexpr uid_t kUser = 65534;
    for (const std::string& folder : {at("A"), at("B"), onDisk("home"), onDisk("state")}) {
        MakeFolders(folder);
        ASSERT_EQ(chown(folder.c_str(), kUser, kUser), 0) << folder;
    }
    ASSERT_EQ(chown(root().c_str(), kUser, kUser), 0);  // the top of the disk is the user's
    WriteFile(at("A/a.txt"), "alpha", kSomeTime);
    WriteFile(at("A/b.txt"), "beta", kSomeTime);
    ASSERT_EQ(chown(at("A/a.txt").c_str(), kUser, kUser), 0);
    ASSERT_EQ(chown(at("A/b.txt").c_str(), kUser, kUser), 0);
    const RunOptions asUser{
        .asNobody = true,
        .env = {"XDG_STATE_HOME=" + onDisk("state"), "XDG_DATA_HOME=" + onDisk("home")}};
    auto run = [&](std::vector<std::string> args) {
        args.push_back(at("A"));
        args.push_back(at("B"));
        return RunCli(args, asUser);
    };
    RunResult first = run({"sync", "--mode", "double", "--remember"});
    if (first.status == 127 || first.status == 126)
        GTEST_SKIP() << "setpriv could not run the program as uid 65534: " << first.describe();
    ASSERT_EQ(first.status, 0) << first.describe();
    ASSERT_EQ(ReadFile(at("B/a.txt")), "alpha");

    ASSERT_TRUE(std::filesystem::remove(at("A/a.txt")));
    WriteFile(at("A/b.txt"), "beta, edited", kSomeTime + 100);
    RunResult sync = run({"sync", "--mode", "double", "--remember"});
    EXPECT_EQ(sync.status, 0) << sync.describe();
    EXPECT_FALSE(Exists(at("B/a.txt")));
    EXPECT_EQ(ReadFile(at("B/b.txt")), "beta, edited");
    EXPECT_EQ(ReadFile(at(".Trash-65534/files/b.txt")), "beta");
    EXPECT_NE(ReadFile(at(".Trash-65534/info/b.txt.trashinfo")).find("\nPath=B/b.txt\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(at(".Trash-65534/files/a.txt")), "alpha");
    const std::string info = ReadFile(at(".Trash-65534/info/a.txt.trashinfo"));
    // Relative to the top of the disk, as the trash of a disk holds it.
    EXPECT_NE(info.find("\nPath=B/a.txt\n"), std::string::npos) << info;
    struct stat trash {};
    ASSERT_EQ(stat(at(".Trash-65534").c_str(), &trash), 0);
    EXPECT_EQ(trash.st_uid, kUser);
    EXPECT_EQ(trash.st_mode & 07777, 0700u);
    EXPECT_FALSE(Exists(onDisk("home/Trash/files/a.txt")));

    RunResult after = run({"compare", "--remember", "--tsv"});
    EXPECT_EQ(after.status, 0) << after.describe();
    EXPECT_EQ(after.tsvRows("Same").size(), 1u) << after.describe();
}

// Run for real by a user who can no longer read one folder (or a whole root) of a
// pair it synced with memory: nothing is deleted, copied or forgotten there, the folder is
// named, and once it can be read again the next sync deletes what was deleted meanwhile.
TEST_F(RememberAsUserTest, AnUnreadableFolderIsNeitherJudgedNorForgotten) {
    if (!HaveTool("setpriv"))
        GTEST_SKIP() << "setpriv is not installed (util-linux)";
    constexpr uid_t kUser = 65534;
    struct Case {
        const char* name;
        const char* locked;  // below the case's folder: the folder that cannot be read
        const char* gone;    // deleted meanwhile where it cannot be seen
        const char* other;   // its counterpart, deleted once it is seen
        mode_t mode;         // what the user may do in the locked folder
    };
    const Case cases[] = {
        {"folder2", "B/sub", "B/sub/f3", "A/sub/f3", 0},
        {"folder1", "A/sub", "A/sub/f3", "B/sub/f3", 0},
        {"root2", "B", "B/sub/f3", "A/sub/f3", 0},
        {"root1", "A", "A/sub/f3", "B/sub/f3", 0},
        // Listed, but no file in it can be looked at.
        {"names2", "B/sub", "B/sub/f3", "A/sub/f3", 0444},
        {"names1", "A/sub", "A/sub/f3", "B/sub/f3", 0444},
    };
    ASSERT_EQ(chown(root().c_str(), kUser, kUser), 0);  // the top of the disk is the user's
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string top = std::string(c.name) + "/";
        auto in = [&](const std::string& path) { return at(top + path); };
        for (const std::string& folder :
             {in("A"), in("B"), onDisk(top + "home"), onDisk(top + "state"), at(c.name)}) {
            MakeFolders(folder);
            ASSERT_EQ(chown(folder.c_str(), kUser, kUser), 0) << folder;
        }
        std::vector<std::string> files = {"sub/f1", "sub/f2", "sub/f3"};
        for (int i = 1; i <= 5; ++i)
            files.push_back("top" + std::to_string(i));
        for (const std::string& name : files)
            WriteFile(in("A/" + name), name, kSomeTime);
        ASSERT_EQ(RunTool({"chown", "-R", "65534:65534", in("A")}), 0);
        const RunOptions asUser{.asNobody = true,
                                .env = {"XDG_STATE_HOME=" + onDisk(top + "state"),
                                        "XDG_DATA_HOME=" + onDisk(top + "home")}};
        auto sync = [&] {
            return RunCli({"sync", "--remember", "--mode", "double", in("A"), in("B")}, asUser);
        };
        RunResult first = sync();
        if (first.status == 127 || first.status == 126)
            GTEST_SKIP() << "setpriv could not run the program as uid 65534: " << first.describe();
        ASSERT_EQ(first.status, 0) << first.describe();
        ASSERT_EQ(ReadFile(in("B/sub/f3")), "sub/f3");

        ASSERT_TRUE(std::filesystem::remove(in(c.gone)));
        ASSERT_EQ(chmod(in(c.locked).c_str(), c.mode), 0);
        RunResult blind = sync();
        // A root that cannot be listed is refused before any list; a folder below is named.
        const std::string locked = c.locked;
        if (locked == "A" || locked == "B") {
            EXPECT_EQ(blind.status, 2) << blind.describe();
            EXPECT_NE(blind.err.find(std::string("Folder ") + (locked == "A" ? "1" : "2") +
                                     " could not be read!"),
                      std::string::npos)
                << blind.describe();
        } else {
            EXPECT_EQ(blind.status, 1) << blind.describe();
            EXPECT_NE(blind.err.find("could not be read"), std::string::npos) << blind.describe();
            EXPECT_NE(blind.err.find(in(c.locked) + "/"), std::string::npos) << blind.describe();
        }
        EXPECT_EQ(blind.out.find("Deleted"), std::string::npos) << blind.describe();
        EXPECT_TRUE(TempTree::names(at(".Trash-65534/files")).empty()) << blind.describe();
        EXPECT_EQ(ReadFile(in(c.other)), "sub/f3");
        for (const char* name : {"sub/f1", "sub/f2"})
            EXPECT_EQ(ReadFile(in(std::string(c.other).substr(0, 1) + "/" + name)), name);

        // What the memory holds now: every record of the last sync, the unseen ones as they were.
        ASSERT_EQ(chmod(in(c.locked).c_str(), 0755), 0);
        PosixFileSystem fs;
        RememberedFiles records;
        SyncMemory memory(onDisk(top + "state/pairwell"), fs.resolvedFolder(in("A")),
                          fs.resolvedFolder(in("B")));
        ASSERT_EQ(memory.read(records).state, MemoryState::Loaded);
        EXPECT_EQ(records.size(), files.size());
        for (const std::string& name : files)
            EXPECT_NE(records.find(name), nullptr) << name;

        RunResult seen = sync();
        EXPECT_EQ(seen.status, 0) << seen.describe();
        EXPECT_NE(seen.out.find("sub/f3"), std::string::npos) << seen.describe();
        EXPECT_FALSE(std::filesystem::exists(in(c.other)));
        EXPECT_EQ(TempTree::names(at(".Trash-65534/files")), std::vector<std::string>{"f3"});
        for (const std::string& name : std::vector<std::string>{"sub/f1", "sub/f2", "top1"}) {
            EXPECT_EQ(ReadFile(in("A/" + name)), name);
            EXPECT_EQ(ReadFile(in("B/" + name)), name);
        }
        std::filesystem::remove_all(at(".Trash-65534"));
    }
}

// A file a narrower filter or rule hides is neither copied nor deleted, and keeps its record of
// the last sync: deleted on one side while hidden, its deletion is carried over once it takes
// part again, and what stayed on both sides is judged the same as before.
TEST_F(RememberTest, AFileHiddenByTheFilterOrTheRulesKeepsItsRecordAndItsDeletion) {
    struct Case {
        const char* how;
        std::vector<std::string> narrow;
    };
    for (const Case& c : {Case{"extension filter", {"--exclude", "jpg"}},
                          Case{"ignore rule", {"--ignore", "*.jpg"}},
                          Case{"ignored folder", {"--ignore", "photos/"}}}) {
        SCOPED_TRACE(c.how);
        TempTree one;
        TempTree two;
        TempTree memory;
        TempTree trash;
        auto sync = [&](std::vector<std::string> options) {
            std::vector<std::string> args{"sync", "--mode", "double", "--remember", "--tsv"};
            args.insert(args.end(), options.begin(), options.end());
            args.push_back(one.root());
            args.push_back(two.root());
            return RunCli(args, {.env = {"XDG_STATE_HOME=" + memory.root(),
                                         "XDG_DATA_HOME=" + trash.root()}});
        };
        WriteFile(one.path("photos/kept.jpg"), "kept", kSomeTime);
        WriteFile(one.path("photos/gone.jpg"), "gone", kSomeTime);
        WriteFile(one.path("notes.txt"), "notes", kSomeTime);
        RunResult first = sync({});
        ASSERT_EQ(first.status, 0) << first.describe();
        ASSERT_TRUE(Exists(two.path("photos/gone.jpg"))) << first.describe();

        // Hidden, then deleted on one side: the narrower sync neither copies it back nor
        // deletes its twin.
        ASSERT_TRUE(std::filesystem::remove(two.path("photos/gone.jpg")));
        RunResult narrow = sync(c.narrow);
        ASSERT_EQ(narrow.status, 0) << narrow.describe();
        EXPECT_TRUE(Exists(one.path("photos/gone.jpg"))) << narrow.describe();
        EXPECT_FALSE(Exists(two.path("photos/gone.jpg"))) << narrow.describe();
        EXPECT_EQ(narrow.out.find(".jpg"), std::string::npos) << narrow.describe();

        // Widened again: the deletion made while it was hidden is carried over.
        RunResult wide = sync({});
        ASSERT_EQ(wide.status, 0) << wide.describe();
        EXPECT_FALSE(Exists(one.path("photos/gone.jpg"))) << wide.describe();
        EXPECT_TRUE(Exists(trash.path("Trash/files/gone.jpg"))) << wide.describe();
        EXPECT_TRUE(Exists(one.path("photos/kept.jpg")));
        EXPECT_TRUE(Exists(two.path("photos/kept.jpg")));
    }
}

}  // namespace
}  // namespace pairwell::realfs
