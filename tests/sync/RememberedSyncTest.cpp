// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "fixtures/ScratchMount.h"
#include "platform/SafeCopy.h"
#include "platform/Trash.h"
#include "sync/SyncDeletion.h"
#include "sync/SyncFixture.h"

namespace pairwell::testing {
namespace {

constexpr std::int64_t T = 1'600'000'000;

enum class Copy { Absent, Unchanged, Changed, ChangedOlder };

FileTime At(std::int64_t seconds) {
    return FileTime{seconds, 0, true};
}

// A pair whose last sync left "base" (4 bytes, time T) on both sides, and the trash of the
// home file system in a scratch folder.
class RememberedSyncTest : public SyncFixture {
  protected:
    TempTree share;
    RememberedFiles before;
    SyncRemembering remembering;

    void SetUp() override {
        setenv("XDG_DATA_HOME", share.root().c_str(), 1);
        ctx.remembering = &remembering;
        remembering.before = &before;
        options.remembered = &before;
    }
    void TearDown() override { unsetenv("XDG_DATA_HOME"); }

    static void put(TempTree& tree, const std::string& name, Copy copy) {
        switch (copy) {
            case Copy::Absent:
                break;
            case Copy::Unchanged:
                tree.file(name, "base", T);
                break;
            case Copy::Changed:
                tree.file(name, "changed!", T + 100);
                break;
            case Copy::ChangedOlder:
                tree.file(name, "restored", T - 100);
                break;
        }
    }
    void remember(const std::string& name) { before.add(name, {4, At(T), At(T)}); }
    // A comparison of a and b through files, judged by last when given.
    CompareStore compared(FileSystemServices& files, const TempTree& a, const TempTree& b,
                          const RememberedFiles* last) {
        CompareStore s;
        s.Folder1 = a.root();
        s.Folder2 = b.root();
        CompareOptions o;
        o.remembered = last;
        CompareObserver quiet;
        CompareEngine(files, yielder, s, o, quiet).Run();
        return s;
    }
    std::string trashed(const std::string& name) const { return share.path("Trash/files/" + name); }
    // The row of a path and the list it is in; nothing where no list holds it.
    std::optional<std::pair<View, CompareEntry>> rowOf(const std::string& name) const {
        std::optional<std::pair<View, CompareEntry>> found;
        for (View view : {View::New, View::Chg, View::Same})
            (store.*InfoOf(view).list).forEach([&](const CompareEntry& e) {
                if (RelativePath(e, store) == name)
                    found.emplace(view, e);
            });
        return found;
    }
};

TEST_F(RememberedSyncTest, EveryCaseOfTheMemoryIsProposedAndSyncedWithoutLosingAFile) {
    struct Case {
        const char* name;
        Copy one;
        Copy two;
        bool remembered;
        std::optional<View> list;  // nothing: the file is forgotten
        SyncCode code;
        bool conflict;
        Copy afterOne;  // each side once the double sync is verified
        Copy afterTwo;
    };
    using enum Copy;
    const Case cases[] = {
        {"deleted-in-2", Unchanged, Absent, true, View::New, SyncCode::DeleteFolder1, false, Absent,
         Absent},
        {"deleted-in-1", Absent, Unchanged, true, View::New, SyncCode::DeleteFolder2, false, Absent,
         Absent},
        {"changed-1-deleted-2", Changed, Absent, true, View::New, SyncCode::CopyToFolder2, true,
         Changed, Changed},
        {"changed-2-deleted-1", Absent, Changed, true, View::New, SyncCode::CopyToFolder1, true,
         Changed, Changed},
        {"restored-in-1", ChangedOlder, Unchanged, true, View::Chg, SyncCode::ReplaceFolder2, false,
         ChangedOlder, ChangedOlder},
        {"changed-in-2", Unchanged, Changed, true, View::Chg, SyncCode::ReplaceFolder1, false,
         Changed, Changed},
        {"changed-in-both", Changed, ChangedOlder, true, View::Chg, SyncCode::Conflict, true,
         Changed, ChangedOlder},
        {"same", Unchanged, Unchanged, true, View::Same, SyncCode::Nothing, false, Unchanged,
         Unchanged},
        {"gone-from-both", Absent, Absent, true, std::nullopt, SyncCode::Nothing, false, Absent,
         Absent},
        {"new-unremembered", Unchanged, Absent, false, View::New, SyncCode::CopyToFolder2, false,
         Unchanged, Unchanged},
        // Made on both sides since the last sync: other sizes are the user's to settle, the
        // same size is taken as one file touched, the newer winning as without memory.
        {"made-on-both-other-sizes", ChangedOlder, Unchanged, false, View::Chg, SyncCode::Conflict,
         true, ChangedOlder, Unchanged},
        {"made-on-both-same-size", Changed, ChangedOlder, false, View::Chg,
         SyncCode::ReplaceFolder2, false, Changed, Changed},
    };
    for (const Case& c : cases) {
        put(one, c.name, c.one);
        put(two, c.name, c.two);
        if (c.remembered)
            remember(c.name);
    }
    before.add("never-seen", {4, At(T), At(T)});
    compare();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = rowOf(c.name);
        ASSERT_EQ(row.has_value(), c.list.has_value());
        if (!row)
            continue;
        EXPECT_EQ(row->first, *c.list);
        EXPECT_EQ(row->second.SyncCode(), c.code);
        EXPECT_EQ(row->second.Conflict(), c.conflict);
    }

    ASSERT_EQ(sync(), SyncCommandOutcome::Synchronized);
    EXPECT_EQ(report.deleted, 2);
    EXPECT_EQ(report.failed, 0);
    std::vector<std::string> conflicts = report.conflicts;
    std::sort(conflicts.begin(), conflicts.end());
    EXPECT_EQ(conflicts, (std::vector<std::string>{"changed-in-both", "made-on-both-other-sizes"}));
    EXPECT_NE(SyncEndMessage(report).text.find("Succeed:   6  Files.\r\nDeleted:   2  Files."),
              std::string::npos)
        << SyncEndMessage(report).text;
    // Every row of the list synced counts once: copied, deleted or a conflict kept.
    EXPECT_EQ(report.rows.size(), 10u);
    EXPECT_EQ(report.succeeded + report.deleted + static_cast<std::int32_t>(conflicts.size()) +
                  report.failed + report.notStarted + report.left,
              static_cast<std::int32_t>(report.rows.size()));

    const std::map<Copy, std::string> content{
        {Unchanged, "base"}, {Changed, "changed!"}, {ChangedOlder, "restored"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [tree, after, was] :
             {std::tuple{&one, c.afterOne, c.one}, std::tuple{&two, c.afterTwo, c.two}}) {
            const std::string path = tree->path(c.name);
            if (after == Absent) {
                EXPECT_FALSE(exists(path));
                // A copy that existed is never unlinked: it waits in the trash.
                if (was != Absent) {
                    EXPECT_EQ(TempTree::read(trashed(c.name)), content.at(was));
                }
            } else {
                EXPECT_EQ(TempTree::read(path), content.at(after));
            }
        }
    }
    EXPECT_TRUE(exists(share.path("Trash/info/deleted-in-2.trashinfo")));

    // What the next comparison starts from: the files identical now, and the conflict as the
    // last sync left it; nothing of the deleted or forgotten files.
    const RememberedFiles& after = remembering.after;
    for (const char* name : {"changed-1-deleted-2", "changed-2-deleted-1", "restored-in-1",
                             "changed-in-2", "same", "new-unremembered", "made-on-both-same-size"})
        EXPECT_NE(after.find(name), nullptr) << name;
    for (const char* name : {"deleted-in-2", "deleted-in-1", "gone-from-both", "never-seen",
                             "made-on-both-other-sizes"})
        EXPECT_EQ(after.find(name), nullptr) << name;
    EXPECT_EQ(after.size(), 8u);  // each once, the same file filed during the pass included
    ASSERT_NE(after.find("changed-in-both"), nullptr);
    EXPECT_EQ(*after.find("changed-in-both"), (RememberedFile{4, At(T), At(T)}));
    const RememberedFile* restored = after.find("restored-in-1");
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(*restored, (RememberedFile{8, At(T - 100), At(T - 100)}));
}

// Records the comparison reads itself, beside the listing of the trees or, where there is no
// listing, before the walks, judge every row as the same records given before the comparison,
// and are read once.
TEST_F(RememberedSyncTest, RecordsReadByTheComparisonJudgeAsRecordsGiven) {
    struct Unlisted : PosixFileSystem {
        std::unique_ptr<TreeListing> listTree(const std::string&,
                                              const std::function<bool(std::string_view)>&, int,
                                              const HashCache*) override {
            return nullptr;
        }
    };
    put(one, "deleted-in-2", Copy::Unchanged);
    put(two, "deleted-in-1", Copy::Unchanged);
    put(one, "both", Copy::Changed);
    put(two, "both", Copy::ChangedOlder);
    put(one, "restored", Copy::ChangedOlder);
    put(two, "restored", Copy::Unchanged);
    put(one, "new", Copy::Unchanged);
    for (const char* name : {"deleted-in-2", "deleted-in-1", "both", "restored"})
        remember(name);
    auto rows = [](const CompareStore& s) {
        std::vector<std::tuple<View, std::string, SyncCode, bool>> found;
        for (View view : {View::New, View::Chg, View::Same})
            (s.*InfoOf(view).list).forEach([&](const CompareEntry& e) {
                found.emplace_back(view, RelativePath(e, s), e.SyncCode(), e.Conflict());
            });
        return found;
    };
    PosixFileSystem listed;
    Unlisted unlisted;
    for (FileSystemServices* files :
         {static_cast<FileSystemServices*>(&listed), static_cast<FileSystemServices*>(&unlisted)}) {
        SCOPED_TRACE(files == &listed ? "listed" : "unlisted");
        const CompareStore given = compared(*files, one, two, &before);
        CompareStore read;
        read.Folder1 = one.root();
        read.Folder2 = two.root();
        CompareOptions o;
        int reads = 0;
        o.readRemembered = [&] {
            ++reads;
            return &before;
        };
        CompareObserver quiet;
        CompareEngine(*files, yielder, read, o, quiet).Run();
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(rows(read), rows(given));
        const auto deletion =
            std::tuple{View::New, std::string("deleted-in-2"), SyncCode::DeleteFolder1, false};
        EXPECT_NE(std::find(rows(read).begin(), rows(read).end(), deletion), rows(read).end());
    }
}

// Folder 2 on a file system of its own: its deletions go to the trash at that file system's
// top, not to the home trash on another one.
TEST_F(RememberedSyncTest, ADeletionOnAnotherFileSystemGoesToTheTrashAtItsTop) {
    ScratchMount disk = ScratchMount::Tmpfs(two.root(), 1024);
    if (!disk.ok())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // As a run with memory does: the trash a first round fills takes no part in the next.
    options.leaveOutTrash = true;
    // One deletion goes alone; several have their room in the trash made together first.
    for (const int count : {1, 5}) {
        SCOPED_TRACE(count);
        before = RememberedFiles();
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back("gone" + std::to_string(count) + "-" + std::to_string(i) + ".txt");
            two.file(names.back(), "base", T);
            remember(names.back());
        }
        compare();
        ASSERT_EQ(store.NewCount(), count);
        for (std::int32_t i = 0; i < count; ++i)
            ASSERT_EQ(store.NewList[i].SyncCode(), SyncCode::DeleteFolder2);
        ASSERT_EQ(sync(), SyncCommandOutcome::Synchronized);
        EXPECT_EQ(report.deleted, count);
        const std::string trash = two.path(".Trash-" + std::to_string(getuid()));
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(exists(two.path(name)));
            EXPECT_EQ(TempTree::read(trash + "/files/" + name), "base");
            EXPECT_TRUE(exists(trash + "/info/" + name + ".trashinfo"));
            EXPECT_FALSE(exists(trashed(name)));
        }
    }
}

// A file that cannot go to the trash stays, and its row fails.
class NoTrashFileSystem : public FaultyFileSystem {
  public:
    TrashResult moveToTrash(const std::string&) override { return {}; }
};

TEST_F(RememberedSyncTest, ADeletionThatCannotBeTrashedOrMeetsAChangedFileLeavesItInPlace) {
    struct Case {
        const char* name;
        bool trashRefused;
        bool editedAfterCompare;
    };
    const Case cases[] = {{"no trash", true, false}, {"edited since", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree a;
        TempTree b;
        NoTrashFileSystem refusing;
        FileSystemServices& files = c.trashRefused ? static_cast<FileSystemServices&>(refusing)
                                                   : static_cast<FileSystemServices&>(fs);
        RememberedFiles last;
        last.add("kept", {4, At(T), At(T)});
        a.file("kept", "base", T);
        CompareStore s = compared(files, a, b, &last);
        ASSERT_EQ(s.NewCount(), 1);
        ASSERT_EQ(s.NewList[0].SyncCode(), SyncCode::DeleteFolder1);
        if (c.editedAfterCompare)
            a.file("kept", "edited", T + 5);
        SyncState st;
        SyncRemembering memory{&last, {}};
        CompareOptions o;
        o.remembered = &last;
        SyncContext c2{s, o, files, yielder, st, ui, &memory};
        const SyncReport r = RunSyncCommand(c2, SyncMode::All, View::NewChg);
        EXPECT_EQ(r.failed, 1);
        EXPECT_EQ(r.deleted, 0);
        EXPECT_TRUE(exists(a.path("kept")));
        EXPECT_FALSE(exists(trashed("kept")));
        // The next comparison proposes the deletion again instead of copying the file back.
        EXPECT_NE(memory.after.find("kept"), nullptr);
    }
}

// A deletion is done only once the trash's flush covering its move answered: one deletion
// flushed alone, and several moved into room made ahead and flushed together at the end.
TEST_F(RememberedSyncTest, ADeletionCountsOnlyOnceTheTrashFlushCoveringItAnswered) {
    for (const int count : {1, 5}) {
        SCOPED_TRACE(count);
        before = RememberedFiles();
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back("gone" + std::to_string(count) + "-" + std::to_string(i) + ".txt");
            one.file(names.back(), "base", T);
            remember(names.back());
        }
        compare();
        ASSERT_EQ(store.NewCount(), count);
        // The trash's files/ folder cannot be flushed: the disk went away under it.
        CopyCalls().fsync = [&](int fd) {
            struct stat held;
            struct stat files;
            if (fstat(fd, &held) == 0 && stat(share.path("Trash/files").c_str(), &files) == 0 &&
                held.st_dev == files.st_dev && held.st_ino == files.st_ino)
                return errno = EIO, -1;
            return ::fsync(fd);
        };
        const SyncCommandOutcome outcome = sync();
        CopyCalls() = CopySystemCalls::real();
        EXPECT_EQ(outcome, SyncCommandOutcome::Synchronized);
        EXPECT_EQ(report.deleted, 0);
        EXPECT_EQ(report.failed, count);
        ASSERT_EQ(store.FailReasons.size(), static_cast<std::size_t>(count));
        for (const FailReason& kept : store.FailReasons)
            EXPECT_EQ(kept.action + ": " + kept.reason,
                      "could not delete: flushing the trash to the disk failed: Input/output "
                      "error");
        // Not known to be gone: the next comparison judges them again from the same records.
        for (const std::string& name : names)
            EXPECT_NE(remembering.after.find(name), nullptr) << name;
    }
}

// A file system whose trash makes no hard links, or none at all.
class LinklessFileSystem : public FaultyFileSystem {
  public:
    bool copies = true;
    std::atomic<int> copied = 0;  // also asked on the copy workers
    TrashResult keepInTrash(const std::string&) override {
        TrashResult refused;
        refused.outcome = TrashOutcome::LinkRefused;
        return refused;
    }
    TrashResult copyToTrash(const std::string& path) override {
        ++copied;
        return copies ? PosixFileSystem::copyToTrash(path) : TrashResult{};
    }
    TrashResult keepInTrashAt(int dir, const std::string& leaf, bool flush,
                              TrashFolders&) override {
        ++copied;
        return copies ? TrashEntry(dir, leaf, TrashMode::Copy, {}, flush) : TrashResult{};
    }
};

TEST_F(RememberedSyncTest, AReplacedCopyIsKeptInTheTrashOnlyWhenTheReplacementHappens) {
    struct Case {
        const char* name;
        bool links;             // else the trash takes a copy of the bytes
        bool trashTakesCopies;  // without links
        bool editedAfterCompare;
        const char* inTarget;  // the target after the sync
        const char* inTrash;   // "" for nothing kept
        // Copies of the bytes asked of the trash: a keeping that fails with the copy written
        // ahead is tried once more with the copy made alone.
        int copiesAsked;
    };
    const Case cases[] = {
        {"kept by a link", true, true, false, "new!", "old", 0},
        {"kept by a copy", false, true, false, "new!", "old", 1},
        {"a failed replacement keeps nothing", true, true, true, "edited", "", 0},
        {"cannot be kept: not replaced", false, false, false, "old", "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree a;
        TempTree b;
        TempTree dataHome;
        setenv("XDG_DATA_HOME", dataHome.root().c_str(), 1);
        a.file("f.txt", "new!", T + 100);
        b.file("f.txt", "old", T);
        LinklessFileSystem linkless;
        linkless.copies = c.trashTakesCopies;
        FileSystemServices& files = c.links ? static_cast<FileSystemServices&>(fs)
                                            : static_cast<FileSystemServices&>(linkless);
        CompareStore s = compared(files, a, b, nullptr);
        ASSERT_EQ(s.ChgCount(), 1);
        if (c.editedAfterCompare)
            b.file("f.txt", "edited", T + 5);
        SyncState st;
        CompareOptions o;
        SyncContext keeping{s, o, files, yielder, st, ui, nullptr, true};
        RunSyncCommand(keeping, SyncMode::All, View::NewChg);
        EXPECT_EQ(TempTree::read(b.path("f.txt")), c.inTarget);
        const std::string kept = dataHome.path("Trash/files/f.txt");
        EXPECT_EQ(exists(kept), *c.inTrash != '\0');
        if (*c.inTrash != '\0') {
            EXPECT_EQ(TempTree::read(kept), c.inTrash);
            EXPECT_TRUE(exists(dataHome.path("Trash/info/f.txt.trashinfo")));
        }
        EXPECT_EQ(linkless.copied, c.copiesAsked);
    }
    setenv("XDG_DATA_HOME", share.root().c_str(), 1);
}

// The run ends at each step of keeping a replaced copy, as a crash would: the copy stays in its
// place, so the next comparison proposes the replacement again and never a deletion.
TEST_F(RememberedSyncTest, AnEndBetweenTheStepsOfKeepingAReplacedCopyNeverReadsAsADeletion) {
    struct Crash {};
    for (const TrashStep step : {TrashStep::InfoWritten, TrashStep::EntryPlaced}) {
        SCOPED_TRACE(static_cast<int>(step));
        TempTree a;
        TempTree b;
        a.file("f.txt", "new!", T + 100);
        b.file("f.txt", "base", T);
        RememberedFiles last;
        last.add("f.txt", {4, At(T), At(T)});
        auto judged = [&] { return compared(fs, a, b, &last); };
        CompareStore s = judged();
        ASSERT_EQ(s.ChgCount(), 1);
        TrashStepHook() = [step](TrashStep reached) {
            if (reached == step)
                throw Crash{};
        };
        CompareOptions o;
        SyncState st;
        SyncRemembering memory{&last, {}};
        SyncContext keeping{s, o, fs, yielder, st, ui, &memory, true};
        RunSyncCommand(keeping, SyncMode::All, View::NewChg);
        TrashStepHook() = nullptr;
        EXPECT_EQ(TempTree::read(b.path("f.txt")), "base");

        const CompareStore again = judged();
        EXPECT_EQ(again.NewCount(), 0);
        ASSERT_EQ(again.ChgCount(), 1);
        EXPECT_EQ(again.ChgList[0].SyncCode(), SyncCode::ReplaceFolder2);
    }
}

TEST(MassDeletionTest, HalfOfASideOrAnEmptyRootIsRefused) {
    RememberedFiles some;
    some.add("a", {1, At(T), At(T)});
    const RememberedFiles none;
    struct Case {
        const char* name;
        DeletionCount count;
        const RememberedFiles* remembered;
        bool refused;
    };
    const Case cases[] = {
        {"a few deletions", {100, 97, 3, 0}, &some, false},
        {"more than half of Folder 1", {40, 29, 21, 0}, &some, true},
        {"more than half of Folder 2", {40, 29, 0, 21}, &some, true},
        {"exactly half", {44, 22, 22, 0}, &some, false},
        {"half, but only ten", {20, 10, 10, 0}, &some, false},
        {"Folder 2 empty", {5, 0, 1, 0}, &some, true},
        {"Folder 1 empty", {0, 5, 0, 1}, &some, true},
        {"an empty root and nothing remembered", {5, 0, 1, 0}, &none, false},
        {"no deletion", {5, 0, 0, 0}, &some, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!MassDeletionReason(c.count, c.remembered).empty(), c.refused);
    }
}

TEST_F(RememberedSyncTest, DeletionsAreCountedPerSideForTheCommandsDirection) {
    for (const char* name : {"a", "b", "c"}) {
        one.file(name, "base", T);
        remember(name);
    }
    two.file("a", "base", T);
    two.file("d", "base", T);
    remember("d");
    compare();
    const DeletionCount all = CountDeletions(store, View::NewChg, SyncMode::All);
    EXPECT_EQ(all.files1, 3);
    EXPECT_EQ(all.files2, 2);
    EXPECT_EQ(all.deletions1, 2);  // b and c, gone from Folder 2
    EXPECT_EQ(all.deletions2, 1);  // d, gone from Folder 1
    const DeletionCount left = CountDeletions(store, View::NewChg, SyncMode::Left_to_Right);
    EXPECT_EQ(left.deletions1, 0);
    EXPECT_EQ(left.deletions2, 1);
}

// A Stop amid many deletions, whose room in the trash was made ahead: the rows passed are in the
// trash, every later file stays in place, and the trash keeps no info file for them.
TEST_F(RememberedSyncTest, AStopAmidManyDeletionsLeavesTheRestInPlaceAndNoRoomBehind) {
    for (int i = 0; i < 10; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        put(one, name, Copy::Unchanged);
        remember(name);
    }
    compare();
    ASSERT_EQ(store.NewCount(), 10);
    int moved = 0;
    TrashStepHook() = [&](TrashStep step) {
        if (step == TrashStep::EntryPlaced && ++moved == 3)
            PressSyncStop(state);
    };
    EXPECT_EQ(sync(), SyncCommandOutcome::Canceled);
    TrashStepHook() = nullptr;
    std::vector<std::string> inTrash;
    for (const auto& e : std::filesystem::directory_iterator(share.path("Trash/files")))
        inTrash.push_back(e.path().filename().string());
    std::vector<std::string> infos;
    for (const auto& e : std::filesystem::directory_iterator(share.path("Trash/info")))
        infos.push_back(e.path().filename().string());
    std::sort(inTrash.begin(), inTrash.end());
    std::sort(infos.begin(), infos.end());
    ASSERT_EQ(inTrash.size(), 3u);
    std::vector<std::string> expectedInfos;
    for (const std::string& name : inTrash) {
        EXPECT_FALSE(exists(one.path(name)));
        expectedInfos.push_back(name + ".trashinfo");
    }
    EXPECT_EQ(infos, expectedInfos);
    int inPlace = 0;
    for (int i = 0; i < 10; ++i)
        inPlace += exists(one.path("f" + std::to_string(i) + ".txt"));
    EXPECT_EQ(inPlace, 7);
}

}  // namespace
}  // namespace pairwell::testing
