// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "fixtures/ScratchMount.h"
#include "platform/SafeCopy.h"
#include "sync/SyncFixture.h"

namespace pairwell::testing {
namespace {

using Names = std::vector<std::string>;

// The tests put files into one (folder 1) and two (folder 2), compare them, and disturb the sync
// through the files, the hooks of fs and yielder, or the system calls behind CopyCalls(). What
// counts afterwards is the disk, the result lists of store and the reason kept for each failed
// row.
class SyncReliabilityTest : public SyncFixture {};

// One row replaces a file and one creates a file, so both ways of writing into the folder meet the
// refusal.
TEST_F(SyncReliabilityTest, ReadOnlyTargetFolderFailsTheRowsAndKeepsTheOldTarget) {
    one.file("ro/m.txt", "new", 1'700'000'000);
    one.file("ro/n.txt", "new file", 1'700'000'000);
    std::string folder = two.folder("ro");
    std::string target = two.file("ro/m.txt", "old", 1'600'000'000);
    compare();
    // Declared outside the if, so that a mount put into it lasts through the sync and the checks
    // and is released when the test ends.
    std::optional<ScratchMount> mount;
    if (!MakeReadOnly(folder, mount))
        GTEST_SKIP() << "the folder cannot be made read-only here (a mount was refused)";
    // The outcome says that the pass ran to its end, not that the rows succeeded; failures are
    // told by the lists and the message.
    EXPECT_EQ(sync(), SyncCommandOutcome::Synchronized);
    EXPECT_EQ(store.FailCount(), 2);
    EXPECT_EQ(store.SyncAllCount(), 2);
    EXPECT_EQ(TempTree::read(target), "old");
    // The listing also proves that no temporary copy was left beside the old target.
    EXPECT_EQ(everything(folder), Names{"m.txt"});
    EXPECT_EQ(lastMessage().style, 48);
    // Root is not held back by permission bits, so for root the folder has to be read-only by a
    // mount, and the system then gives another error text.
    const std::string why = geteuid() == 0 ? "Read-only file system" : "Permission denied";
    EXPECT_EQ(reasonOf(one.path("ro/m.txt")), "could not copy to folder 2: " + why);
    EXPECT_EQ(reasonOf(one.path("ro/n.txt")), "could not copy to folder 2: " + why);
}

// A new file whose folder cannot be made says why the folder could not be made, not that it
// is missing.
TEST_F(SyncReliabilityTest, NewFileWhoseFolderCannotBeMadeFailsWithWhyNot) {
    // The missing folders are one and two levels deep. The deeper row must also report why the top
    // folder could not be made, not the follow-up error of a subfolder whose parent does not
    // exist.
    one.file("made/n.txt", "new", 1'700'000'000);
    one.file("made/deeper/m.txt", "new", 1'700'000'000);
    std::optional<ScratchMount> mount;
    // The root itself is made read-only, so the very first folder to be created below it is
    // refused. Comparing afterwards works, because it only has to read.
    if (!MakeReadOnly(two.root(), mount))
        GTEST_SKIP() << "the folder cannot be made read-only here (a mount was refused)";
    compare();
    EXPECT_EQ(sync(), SyncCommandOutcome::Synchronized);
    EXPECT_EQ(store.FailCount(), 2);
    const std::string why = geteuid() == 0 ? "Read-only file system" : "Permission denied";
    EXPECT_EQ(reasonOf(one.path("made/n.txt")), "could not copy to folder 2: " + why);
    EXPECT_EQ(reasonOf(one.path("made/deeper/m.txt")), "could not copy to folder 2: " + why);
}

// The old target must survive a copy that runs out of room, which requires the new data to go
// somewhere other than over the old file.
TEST_F(SyncReliabilityTest, DiskFullPartWayKeepsTheOldTarget) {
    std::string folder = two.folder("small");
    std::optional<ScratchMount> mount;
    // Mounting needs root. The mount comes before any file is written to folder 2, because a mount
    // hides what its folder held before; the old target below thus lies on the small disk itself.
    if (geteuid() == 0)
        mount.emplace(ScratchMount::Tmpfs(folder, 256));
    if (!mount || !mount->ok()) {
        // No small disk to fill here: the platform answers as a full disk would.
        fs.beforeCopy = [](const std::string&, const std::string&) { return CopyResult::Failed; };
    }
    // On the small mount 1 MiB does not fit, while the 4 bytes of the other file do.
    one.file("small/big.bin", std::string(1 << 20, 'b'), 1'700'000'000);
    one.file("small/tiny.txt", "fits", 1'700'000'000);
    std::string target = two.file("small/big.bin", "old", 1'600'000'000);
    compare();
    sync();
    EXPECT_EQ(TempTree::read(target), "old");
    EXPECT_EQ(relative(store.FailList), Names{"small/big.bin"});
    if (mount && mount->ok()) {
        EXPECT_EQ(relative(store.SyncLRList), Names{"small/tiny.txt"});
        // Two names and no third: the copy given up part-way removed its temporary file.
        EXPECT_EQ(everything(folder), (Names{"big.bin", "tiny.txt"}));
    }
}

// Covers a new file and a replacement whose sources vanish, next to a row that is still fine: the
// failures must not keep stays.txt from being copied.
TEST_F(SyncReliabilityTest, SourceDeletedBetweenCompareAndSyncFailsTheRow) {
    std::string gone = one.file("gone.txt", "x", 1'700'000'000);
    std::string goneChanged = one.file("chg.txt", "new", 1'700'000'000);
    std::string target = two.file("chg.txt", "old", 1'600'000'000);
    one.file("stays.txt", "y", 1'700'000'000);
    compare();
    // Deleted after the comparison, so the rows are still in the list and the pass finds out only
    // when it tries to copy.
    unlink(gone.c_str());
    unlink(goneChanged.c_str());
    sync();
    EXPECT_EQ(relative(store.FailList), (Names{"chg.txt", "gone.txt"}));
    EXPECT_EQ(relative(store.SyncLRList), Names{"stays.txt"});
    EXPECT_EQ(TempTree::read(target), "old");
    // A failed new file must not leave an empty or partial target under its final name.
    EXPECT_FALSE(exists(two.path("gone.txt")));
    for (const std::string& source : {gone, goneChanged})
        EXPECT_EQ(reasonOf(source), "could not copy to folder 2: No such file or directory");
}

// The copy takes what the source holds at that moment, but the verification measures the target
// against the size and time from the comparison. Here 5 bytes became 12 and the time moved on by
// 500 s, so the row fails although the new content arrived.
TEST_F(SyncReliabilityTest, SourceEditedAfterCompareIsCopiedButVerifiedFailed) {
    std::string source = one.file("m.txt", "first", 1'700'000'000);
    two.file("m.txt", "old", 1'600'000'000);
    compare();
    one.file("m.txt", "edited again", 1'700'000'500);
    sync();
    EXPECT_EQ(TempTree::read(two.path("m.txt")), "edited again");
    // An ASSERT, because the next line reads the first entry of the list.
    ASSERT_EQ(relative(store.FailList), Names{"m.txt"});
    EXPECT_EQ(store.FailList[0].SyncCode(), SyncCode::FailedToFolder2);
    EXPECT_EQ(reasonOf(source),
              "could not copy to folder 2: afterwards the copy does not match the source as "
              "compared (its size or time differs)");
}

// Before putting a copy in place the sync checks the target against what the comparison saw. For
// m.txt that was an older file, for n.txt no file at all, and each departure has its own reason.
TEST_F(SyncReliabilityTest, TargetEditedAfterCompareIsNotOverwritten) {
    one.file("m.txt", "mine", 1'700'000'000);
    two.file("m.txt", "old", 1'600'000'000);
    one.file("n.txt", "mine too", 1'700'000'000);
    compare();
    // Written between compare() and sync(), so the list still describes the earlier state of
    // folder 2.
    two.file("m.txt", "saved meanwhile", 1'650'000'000);
    two.file("n.txt", "created meanwhile", 1'650'000'000);
    sync();
    EXPECT_EQ(TempTree::read(two.path("m.txt")), "saved meanwhile");
    EXPECT_EQ(TempTree::read(two.path("n.txt")), "created meanwhile");
    EXPECT_EQ(relative(store.FailList), (Names{"m.txt", "n.txt"}));
    // Neither the refused copies nor any temporary files remain beside the two files saved
    // meanwhile.
    EXPECT_EQ(everything(two.root()), (Names{"m.txt", "n.txt"}));
    EXPECT_EQ(reasonOf(one.path("m.txt")),
              "could not copy to folder 2: the file it would replace changed since the comparison");
    EXPECT_EQ(reasonOf(one.path("n.txt")),
              "could not copy to folder 2: a file appeared in its place since the comparison");
}

// A Stop takes effect between rows: the one being copied is finished, and the later ones are filed
// as failed with a reason that says they were not begun.
TEST_F(SyncReliabilityTest, StopOnTheThirdOfTenRowsFinishesItAndTouchesNoOther) {
    for (int i = 0; i < 10; ++i)
        one.file("f" + std::to_string(i) + ".txt", "x", 1'700'000'000);
    compare();
    // The copy is recorded in fs.copies before this hook runs, so a size of 3 means that the third
    // copy is under way. Returning no result lets the real copy go ahead.
    fs.beforeCopy = [this](const std::string&, const std::string&) -> std::optional<CopyResult> {
        if (fs.copies.size() == 3)
            PressSyncStop(state);
        return std::nullopt;
    };
    EXPECT_EQ(sync(), SyncCommandOutcome::Canceled);

    ASSERT_EQ(fs.copies.size(), 3u);
    // The rows are checked by their place in the list, so the copied ones must be the first three
    // and not just any three.
    for (std::int32_t i = 0; i < store.SyncAllCount(); ++i) {
        const CompareEntry& e = store.SyncAllList[i];
        SCOPED_TRACE(e.File1());
        EXPECT_EQ(exists(two.path(e.File1().substr(one.root().size()))), i < 3);
        EXPECT_EQ(e.SyncCode(), i < 3 ? SyncCode::CopyToFolder2 : SyncCode::FailedToFolder2);
        EXPECT_EQ(reasonOf(e.File1()),
                  i < 3 ? "" : "did not copy to folder 2: the sync was stopped before it");
    }
    EXPECT_EQ(store.SyncAllCount(), 10);
    EXPECT_EQ(store.FailCount(), 7);
    // The count-down shows the rows still to go, 10 - 1 = 9 after the first, and jumps from 7 to
    // the closing text because of the Stop.
    EXPECT_EQ(ui.progress, (Names{"Sync ...", "9", "8", "7", "OK"}));
    EXPECT_EQ(
        lastMessage().text,
        "Synchronization User Canceled.      \r\n\r\nSucceed:   3  Files.\r\nNot started:   7 "
        " Files.");
    EXPECT_EQ(lastMessage().style, 48);
    EXPECT_EQ(ui.tabs[View::Fail], "Sync Fail ( 7 ) ");
    // The end must be announced last and the Stop button hidden, also when the pass was cut short.
    EXPECT_EQ(ui.events.back(), "finished");
    EXPECT_FALSE(ui.stopShown);
    EXPECT_EQ(report.succeeded, 3);
    // Filed as failures, the rows never reached are counted apart: nothing went wrong with them.
    EXPECT_EQ(report.failed, 0);
    EXPECT_EQ(report.notStarted, 7);
}

// A Stop while a big file copies, pressed in the window (during a yield, which the copy gives
// it between its blocks) or raised by a signal (from elsewhere): the copy gives up at once, its
// row fails as stopped, and the old target stays as it was. So does the copy of the old target
// into the trash that a disk without hard links makes before the replacement.
TEST_F(SyncReliabilityTest, StopDuringABigCopyAbandonsItAndFailsItsRowAsStopped) {
    using Clock = std::chrono::steady_clock;
    // Writes 48 blocks of 4 MiB, 192 MiB in all, so a slowed copy runs long enough to be
    // interrupted. The time is set after closing, since writing would change it again. A failed
    // ASSERT in here leaves the lambda, not the test.
    auto writeBig = [](const std::string& path, char fill, std::int64_t seconds) {
        std::string content(std::size_t{4} << 20, fill);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        for (int block = 0; block < 48; ++block)
            ASSERT_EQ(write(fd, content.data(), content.size()),
                      static_cast<ssize_t>(content.size()));
        close(fd);
        TempTree::setTime(path, seconds);
    };
    const std::string big = one.path("big.bin");
    writeBig(big, 'n', 1'700'000'000);
    TempTree data;
    // Sends the trash into a temporary tree, so the test can look inside it and the user's own
    // trash stays untouched.
    const std::string share = data.path("share");
    setenv("XDG_DATA_HOME", share.c_str(), 1);
    // A slow disk: each block of a copy takes a while.
    std::atomic<int> calls{0};
    CopyCalls().copyFileRange = [&calls](int in, loff_t* inOffset, int out, loff_t* outOffset,
                                         size_t length, unsigned flags) {
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ::copy_file_range(in, inOffset, out, outOffset, length, flags);
    };
    // The temporary copy shows up in folder 2 for a plain replacement, and in the trash while the
    // old target is being kept.
    const std::vector<std::string> written = {two.root(), share + "/Trash/files"};
    // True once a temporary copy is visible and at least three copy calls were made in this case,
    // so the Stop lands inside the copy and not before it.
    auto copying = [&] {
        for (const std::string& folder : written)
            for (const std::string& name : TempTree::names(folder))
                if (FileSystemServices::isTemporaryCopyName(name))
                    return calls >= 3;
        return false;
    };
    struct Case {
        const char* name;
        bool fromElsewhere;
        bool keepOld;  // the old copy goes to the trash first, by a copy: no hard links
    };
    const Case cases[] = {
        {"pressed during a yield", false, false},
        {"raised from another thread", true, false},
        {"pressed while the old copy goes to the trash", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string oldCopy = "the old copy";
        // The old target has to be big here too, since copying it into the trash is the step to be
        // interrupted. Refusing linkat with EPERM imitates a disk without hard links and forces
        // that copy.
        if (c.keepOld) {
            writeBig(two.path("big.bin"), 'o', 1'600'000'000);
            oldCopy = TempTree::read(two.path("big.bin"));
            CopyCalls().linkat = [](int, const char*, int, const char*, int) {
                errno = EPERM;
                return -1;
            };
        } else {
            two.file("big.bin", oldCopy, 1'600'000'000);
        }
        ctx.keepReplaced = c.keepOld;
        compare();
        // Stays at the epoch until the Stop is raised, which lets the check below tell a missed
        // Stop from a slow one.
        Clock::time_point raisedAt{};
        std::thread signal;
        // Drops the hook of the case before, so that in the thread case nothing but the thread
        // raises the Stop.
        yielder.everyYield = {};
        if (c.fromElsewhere) {
            signal = std::thread([&] {
                // The wait is bounded, so a copy that never appears makes the test fail instead of
                // hanging in join().
                const auto until = Clock::now() + std::chrono::seconds(20);
                while (!copying() && Clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                raisedAt = Clock::now();
                // Sets the flag directly without going through PressSyncStop(), as a request that
                // does not come from the window would.
                state.StopSync.store(true);
            });
        } else {
            // Looks at each yield whether the copy is under way. The test of StopSync keeps it to
            // a single press, so raisedAt holds the time of the first one.
            yielder.everyYield = [&](long) {
                if (!state.StopSync && copying()) {
                    raisedAt = Clock::now();
                    PressSyncStop(state);
                }
            };
        }
        // Reset for each case; otherwise copying() would count the calls of earlier cases and fire
        // too soon.
        calls = 0;
        const SyncCommandOutcome outcome = sync(SyncMode::Left_to_Right);
        // Taken before the join, so that waiting for the thread does not count as time the sync
        // needed.
        const auto returnedAt = Clock::now();
        // Joined before any ASSERT can leave the loop, because destroying a joinable thread ends
        // the program. The join also makes the thread's write to raisedAt visible here.
        if (signal.joinable())
            signal.join();

        EXPECT_EQ(outcome, SyncCommandOutcome::Canceled);
        ASSERT_NE(raisedAt, Clock::time_point{}) << "the copy was never seen under way";
        // A block or two of 20 ms; unstopped, the copy takes seconds.
        EXPECT_LT(returnedAt - raisedAt, std::chrono::seconds(1));
        // Compared inside EXPECT_TRUE, so that a failure does not print two contents of up to 192
        // MiB.
        EXPECT_TRUE(TempTree::read(two.path("big.bin")) == oldCopy) << "big.bin was replaced";
        EXPECT_EQ(TempTree::names(two.root()), Names{"big.bin"});
        // A trash entry consists of the file and its info record; an abandoned copy must leave
        // neither.
        EXPECT_TRUE(TempTree::names(share + "/Trash/files").empty());
        EXPECT_TRUE(TempTree::names(share + "/Trash/info").empty());
        EXPECT_EQ(relative(store.FailList), Names{"big.bin"});
        // Exactly one reason for the one row, and it is the Stop, not the error of a broken-off
        // copy.
        EXPECT_EQ(store.FailReasons,
                  (std::vector<FailReason>{{big, "did not copy", "to folder 2", "stopped"}}));
        CopyCalls().linkat = CopySystemCalls::real().linkat;
    }
    // The context, the environment and the system calls outlive the loop and are put back for
    // whatever runs next.
    ctx.keepReplaced = false;
    unsetenv("XDG_DATA_HOME");
    CopyCalls() = CopySystemCalls::real();
}

// Copies written ahead on workers into folders made ahead: a Stop part-way still leaves the
// rows copied a prefix of the list, no temporary file, and no folder made for rows not reached.
TEST_F(SyncReliabilityTest, StopWithCopiesWrittenAheadOnWorkersLeavesAPrefix) {
    // Every file gets its own content, folder * 100 + i, so a copy that ended up under the wrong
    // name would be noticed.
    for (int folder = 0; folder < 3; ++folder)
        for (int i = 0; i < 100; ++i)
            one.file("d" + std::to_string(folder) + "/deeper/f" + std::to_string(i) + ".txt",
                     std::to_string(folder * 100 + i), 1'700'000'000 + i);
    compare();
    // Several workers, so that copies are written ahead of the row the pass has reached. The
    // variable must be set before the sync starts.
    setenv("PAIRWELL_THREADS", "4", 1);
    int putInPlace = 0;
    // Counts the copies as the pass puts them in place, not as workers write them. The 150th
    // raises the Stop and still completes, so rows 0 to 149 exist and the other 150 do not, even
    // if their data had already been written.
    fs.beforeCopy = [&](const std::string&, const std::string&) -> std::optional<CopyResult> {
        if (++putInPlace == 150)
            PressSyncStop(state);
        return std::nullopt;
    };
    EXPECT_EQ(sync(), SyncCommandOutcome::Canceled);
    unsetenv("PAIRWELL_THREADS");

    ASSERT_EQ(store.SyncAllCount(), 300);
    std::set<std::string> folders;
    for (std::int32_t i = 0; i < store.SyncAllCount(); ++i) {
        const CompareEntry& e = store.SyncAllList[i];
        const std::string below = e.File1().substr(one.root().size());
        EXPECT_EQ(exists(two.path(below)), i < 150) << below;
        if (i < 150) {
            EXPECT_EQ(TempTree::read(two.path(below)), TempTree::read(e.File1()));
            // Collects the top folder of each copied row; these are the only folders allowed to
            // remain in folder 2.
            folders.insert(below.substr(0, below.find('/')));
        }
    }
    EXPECT_EQ(store.FailCount(), 150);
    // Only the last part of the path is tested for a temporary name. The entry's top folder must
    // then belong to a copied row, which catches folders made ahead and not removed after the
    // Stop.
    for (const std::string& entry : everything(two.root())) {
        EXPECT_FALSE(FileSystemServices::isTemporaryCopyName(
            entry.substr(entry.rfind('/') == std::string::npos ? 0 : entry.rfind('/') + 1)))
            << entry;
        EXPECT_TRUE(folders.count(entry.substr(0, entry.find('/')))) << entry;
    }
}

// A flush of the disk that fails while copies are written ahead in the background: each of
// those rows is copied alone when the pass reaches it, flushed before its rename like any copy
// alone, and the run verifies them all and leaves no temporary file.
TEST_F(SyncReliabilityTest, FailedFlushOfCopiesWrittenAheadFallsBackToCopiesMadeAlone) {
    // 40 new files in one folder plus g.txt one way and h.txt the other make 42 copies, 41 of them
    // into folder 2.
    for (int i = 0; i < 40; ++i)
        one.file("d/f" + std::to_string(i) + ".txt", std::to_string(i), 1'700'000'000 + i);
    one.file("e/g.txt", "g", 1'700'000'000);
    two.file("e/h.txt", "h", 1'700'000'000);
    compare();
    // Both counters are atomic, since flushes may be called from worker threads.
    std::atomic<int> failedFlushes{0};
    std::atomic<int> fileFlushes{0};
    // The flush of the whole disk fails at every call, so no batch can rely on it.
    CopyCalls().syncfs = [&](int) {
        ++failedFlushes;
        errno = EIO;
        return -1;
    };
    // Counts the flushes of single descriptors and then makes them for real, so the fallback can
    // succeed.
    CopyCalls().fsync = [&](int fd) {
        ++fileFlushes;
        return ::fsync(fd);
    };
    setenv("PAIRWELL_THREADS", "4", 1);
    const SyncCommandOutcome outcome = sync();
    unsetenv("PAIRWELL_THREADS");
    CopyCalls() = CopySystemCalls::real();

    EXPECT_EQ(outcome, SyncCommandOutcome::Synchronized);
    // Without this the test would also pass if no copy had been written ahead and the failing
    // flush never been tried.
    EXPECT_GT(failedFlushes.load(), 0);
    EXPECT_GE(fileFlushes.load(), 42);  // every copy, made alone, flushed on its own
    EXPECT_EQ(store.FailCount(), 0);
    EXPECT_EQ(relative(store.SyncLRList).size(), 41u);
    EXPECT_EQ(relative(store.SyncRLList), Names{"e/h.txt"});
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(TempTree::read(two.path("d/f" + std::to_string(i) + ".txt")), std::to_string(i));
    // Searches both folders, because one of the copies went into folder 1.
    for (const TempTree* tree : {&one, &two})
        for (const std::string& entry : everything(tree->root()))
            EXPECT_FALSE(FileSystemServices::isTemporaryCopyName(
                entry.substr(entry.rfind('/') == std::string::npos ? 0 : entry.rfind('/') + 1)))
                << entry;
}

// A copy is synchronised only once the flush that covers it answered: a file's flush, its
// folder's, or the closing flush of the disk failing fails every row it covers, each with the
// system's reason, whatever the files look like afterwards.
TEST_F(SyncReliabilityTest, AFailedFlushFailsEveryRowItCoversWithItsReason) {
    // Names the flush that is made to fail: that of a file, that of a folder, or that of the whole
    // disk once renames have begun.
    enum class Fails { FileFlush, FolderFlush, WholeFlushAfterRenames };
    const struct {
        const char* name;
        int files;
        int folders;
        Fails fails;
        const char* reason;
    } cases[] = {
        {"a file's flush", 2, 1, Fails::FileFlush, "Input/output error"},
        {"the folder's flush after copies flushed alone", 2, 1, Fails::FolderFlush,
         "flushing it to the disk failed: Input/output error"},
        {"the closing flush of the one folder", 12, 1, Fails::FolderFlush,
         "flushing it to the disk failed: Input/output error"},
        {"the closing flush of the disk", 12, 4, Fails::WholeFlushAfterRenames,
         "flushing it to the disk failed: Input/output error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both roots start empty in each case, or files of the case before would add rows to the
        // list.
        std::filesystem::remove_all(one.root());
        std::filesystem::remove_all(two.root());
        std::filesystem::create_directories(one.root());
        std::filesystem::create_directories(two.root());
        Names names;
        for (int i = 0; i < c.files; ++i) {
            // Spreads the files in turn: with four folders d0 gets f0, f4 and f8.
            const std::string folder = "d" + std::to_string(i % c.folders);
            names.push_back(folder + "/f" + std::to_string(i) + ".txt");
            one.file(names.back(), "copy " + std::to_string(i), 1'700'000'000 + i);
            // The target folders exist beforehand, so no flush for a newly made folder mixes into
            // the case.
            two.folder(folder);
        }
        // Sorted as text, where f10 comes before f2, because the lists are compared in that order.
        std::sort(names.begin(), names.end());
        compare();
        // Tells the closing flush of the disk from an earlier one: before the first rename syncfs
        // works normally, afterwards it fails.
        std::atomic<int> renames{0};
        CopySystemCalls& calls = CopyCalls();
        // The call gets only a descriptor, so fstat decides whether it is a folder or a file. The
        // comma expression sets errno and returns -1, which is how the real call reports an error.
        calls.fsync = [&](int fd) {
            struct stat st;
            const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
            if ((c.fails == Fails::FolderFlush && folder) ||
                (c.fails == Fails::FileFlush && !folder))
                return errno = EIO, -1;
            return ::fsync(fd);
        };
        calls.syncfs = [&](int fd) {
            if (c.fails == Fails::WholeFlushAfterRenames && renames.load() > 0)
                return errno = EIO, -1;
            return ::syncfs(fd);
        };
        // Passes the rename through after counting it, so the copies really are in place when the
        // closing flush fails.
        calls.renameat2 = [&](int from, const char* old, int to, const char* name, unsigned f) {
            ++renames;
            return ::renameat2(from, old, to, name, f);
        };
        const SyncCommandOutcome outcome = sync(SyncMode::Left_to_Right);
        CopyCalls() = CopySystemCalls::real();

        EXPECT_EQ(outcome, SyncCommandOutcome::Synchronized);
        // The files may all be in folder 2 by now, yet no row may be listed as synchronised.
        EXPECT_EQ(relative(store.SyncLRList), Names{});
        EXPECT_EQ(relative(store.FailList), names);
        Names reasoned;
        for (const FailReason& kept : store.FailReasons) {
            // The root's text ends with a slash, so cutting off its length leaves a name such as
            // d0/f0.txt, in the same form as names.
            reasoned.push_back(kept.path.substr(one.root().size()));
            EXPECT_EQ(kept.action + " " + kept.where + ": " + kept.reason,
                      std::string("could not copy to folder 2: ") + c.reason);
        }
        std::sort(reasoned.begin(), reasoned.end());
        EXPECT_EQ(reasoned, names);
    }
}

// A folder made for new files is on the disk only once the folder it was made in is flushed
// (or the whole disk, after it was made): its copies count after that flush, and fail with its
// error when it fails.
TEST_F(SyncReliabilityTest, AFolderMadeForCopiesIsFlushedInItsParentBeforeTheyCount) {
    const struct {
        const char* name;
        int files;
        bool parentFlushFails;
        bool coveredWhole;  // the disk's flush of the batch came after the folder was made
    } cases[] = {
        {"copies flushed alone", 2, false, false},
        {"copies flushed alone, the parent's flush fails", 2, true, false},
        {"copies flushed by the disk's flush, which covers the folder", 12, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(one.root());
        std::filesystem::remove_all(two.root());
        std::filesystem::create_directories(one.root());
        std::filesystem::create_directories(two.root());
        Names names;
        for (int i = 0; i < c.files; ++i) {
            names.push_back("new/f" + std::to_string(i) + ".txt");
            one.file(names.back(), "copy " + std::to_string(i), 1'700'000'000 + i);
        }
        std::sort(names.begin(), names.end());
        compare();
        // The parent is recognised by inode and device, since the hook sees a descriptor and no
        // path.
        struct stat root;
        ASSERT_EQ(stat(two.root().c_str(), &root), 0);
        std::atomic<int> parentFlushes{0};
        CopyCalls().fsync = [&](int fd) {
            struct stat st;
            if (fstat(fd, &st) == 0 && st.st_ino == root.st_ino && st.st_dev == root.st_dev) {
                ++parentFlushes;
                if (c.parentFlushFails)
                    return errno = EIO, -1;
            }
            return ::fsync(fd);
        };
        sync(SyncMode::Left_to_Right);
        CopyCalls() = CopySystemCalls::real();

        // In the last case the parent's flush is set to fail but is never called, so the copies
        // succeed. If it were called after all, both this and the count of parent flushes would
        // show it.
        const bool fails = c.parentFlushFails && !c.coveredWhole;
        EXPECT_EQ(parentFlushes.load() > 0, !c.coveredWhole);
        EXPECT_EQ(relative(store.SyncLRList), fails ? Names{} : names);
        EXPECT_EQ(relative(store.FailList), fails ? names : Names{});
        if (fails) {
            for (const std::string& name : names)
                EXPECT_EQ(reasonOf(one.path(name)),
                          "could not copy to folder 2: flushing it to the disk failed: "
                          "Input/output error");
        }
    }
}

// A batch whose windows wait for a far answer has as many written ahead as it asks for, each
// staged before the pass puts the copies of the window before it in place.
TEST_F(SyncReliabilityTest, TheWindowsABatchAsksForAreWrittenAheadOfThePass) {
    for (int i = 0; i < 8; ++i)
        one.file("f" + std::to_string(i) + ".txt", "x", 1'700'000'000);
    compare();
    // Eight files in windows of two make four windows, starting at rows 0, 2, 4 and 6.
    fs.windowFiles = 2;
    struct Case {
        int ahead;
        Names steps;
    };
    // A stage step names the first row of its window, a commit step the row put in place. With one
    // window ahead, 0 and 2 are staged before the first commit, and 4 follows once rows 0 and 1
    // are in place. With two ahead, window 4 is staged before the first commit as well.
    const std::vector<Case> cases = {
        {1,
         {"stage 0", "stage 2", "commit 0", "commit 1", "stage 4", "commit 2", "commit 3",
          "stage 6", "commit 4", "commit 5", "commit 6", "commit 7"}},
        {2,
         {"stage 0", "stage 2", "stage 4", "commit 0", "commit 1", "stage 6", "commit 2",
          "commit 3", "commit 4", "commit 5", "commit 6", "commit 7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ahead);
        std::filesystem::remove_all(two.root());
        std::filesystem::create_directory(two.root());
        // Compared anew in each case, because folder 2 was emptied and the last sync changed the
        // lists.
        compare();
        fs.windowsAhead = c.ahead;
        // Cleared just before the sync, so the record holds the steps of this pass alone.
        fs.batchSteps.clear();
        EXPECT_EQ(sync(), SyncCommandOutcome::Synchronized);
        EXPECT_EQ(fs.batchSteps, c.steps);
        EXPECT_EQ(relative(store.SyncLRList).size(), 8u);
    }
}

// The first attempt fails because the folder is missing; the folders are then made from the top
// down, as each needs its parent, and the copy is tried a second time. Hence two recorded copies
// for one file.
TEST_F(SyncReliabilityTest, NewFileThreeFoldersDeepCreatesThemTopDownAndRetriesOnce) {
    one.file("a/b/c/f.txt", "deep", 1'700'000'000);
    compare();
    fs.folders.clear();
    sync();
    EXPECT_EQ(fs.folders, (Names{two.path("a"), two.path("a/b"), two.path("a/b/c")}));
    EXPECT_EQ(fs.copies.size(), 2u);
    EXPECT_EQ(relative(store.SyncLRList), Names{"a/b/c/f.txt"});
    EXPECT_EQ(TempTree::read(two.path("a/b/c/f.txt")), "deep");
}

// The single retry of a new file is also the last: two attempts, one failed row, and no endless
// loop when the cause is not a missing folder.
TEST_F(SyncReliabilityTest, SecondFailureOfANewFileIsNotRetriedAgain) {
    one.file("a/f.txt", "x", 1'700'000'000);
    compare();
    fs.beforeCopy = [](const std::string&, const std::string&) { return CopyResult::Failed; };
    sync();
    EXPECT_EQ(fs.copies.size(), 2u);
    EXPECT_EQ(store.FailCount(), 1);
}

// A file to be replaced already has its folder, so a failure cannot come from a missing one. There
// is no second attempt and no folder is made.
TEST_F(SyncReliabilityTest, ReplacementIsAttemptedOnceAndCreatesNoFolder) {
    one.file("a/m.txt", "new", 1'700'000'000);
    two.file("a/m.txt", "old", 1'600'000'000);
    compare();
    fs.beforeCopy = [](const std::string&, const std::string&) { return CopyResult::Failed; };
    fs.folders.clear();
    sync();
    EXPECT_EQ(fs.copies.size(), 1u);
    EXPECT_TRUE(fs.folders.empty());
}

TEST_F(SyncReliabilityTest, NameThatIsNotUtf8IsCopiedAndVerifiedUnderItsExactName) {
    // Bytes such as ff and fe never occur in UTF-8, but Linux accepts them in a name. A conversion
    // on the way would change the name or lose the file, so the exact bytes must come back from
    // the lists and from the disk.
    const std::string name = "d\xe9j\xe0/\xff\xfe-caf\xe9.txt";
    one.file(name, "bytes", 1'700'000'000);
    two.file("back/\xc3\x28.txt", "other way", 1'700'000'000);
    compare();
    sync();
    ASSERT_EQ(relative(store.SyncLRList), Names{name});
    EXPECT_EQ(relative(store.SyncRLList), Names{"back/\xc3\x28.txt"});
    // The row was new and had no file in folder 2; the path filled in after the copy must carry
    // the same bytes.
    EXPECT_EQ(store.SyncLRList[0].File2(), two.path(name));
    EXPECT_EQ(TempTree::read(two.path(name)), "bytes");
    EXPECT_EQ(store.FailCount(), 0);
}

TEST_F(SyncReliabilityTest, SymbolicLinkPlantedAsTargetFolderGetsNothingWrittenThrough) {
    TempTree outside;
    one.file("sub/f.txt", "x", 1'700'000'000);
    one.file("sub/deeper/g.txt", "y", 1'700'000'000);
    // In folder 2 the name sub is a link that leads out of the tree. Following it would put files
    // into a folder the user never chose, so both the direct row and the deeper one have to fail.
    two.symlink(outside.root(), "sub");
    compare();
    sync();
    EXPECT_TRUE(everything(outside.root()).empty());
    EXPECT_EQ(relative(store.FailList), (Names{"sub/deeper/g.txt", "sub/f.txt"}));
    // Just the link remains: it was neither replaced by a real folder nor joined by a temporary
    // file.
    EXPECT_EQ(everything(two.root()), Names{"sub"});
}

TEST_F(SyncReliabilityTest, FileOf2GiBAndMoreIsVerifiedAsSynchronised) {
    // 2147483649 bytes, two more than a signed 32-bit number can hold, so a size cut to 32 bits
    // anywhere on the way would fail the verification.
    const off_t size = (off_t{2} << 30) + 1;
    std::string source = one.path("big.img");
    int fd = open(source.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Writing the last byte alone gives the file its full length with a hole before it, so the
    // source takes almost no room on the disk.
    ASSERT_EQ(pwrite(fd, "z", 1, size - 1), 1);
    close(fd);
    TempTree::setTime(source, 1'700'000'000, 5);
    compare();
    sync();
    ASSERT_EQ(relative(store.SyncLRList), Names{"big.img"});
    EXPECT_EQ(store.SyncLRList[0].Size2(), std::to_string(size));
    EXPECT_EQ(store.FailCount(), 0);
}

TEST_F(SyncReliabilityTest, RootTextInsideThePathIsKeptBelowTheRoot) {
    // The source path holds both roots' texts again below Folder 1.
    const std::string inner = "d" + one.root() + "e" + two.root() + "f.txt";
    // The target path must be built by exchanging the root at the front. Replacing its text
    // wherever it occurs would also change the inner folders and put the file elsewhere.
    one.file(inner, "deep", 1'700'000'000);
    compare();
    sync();
    EXPECT_EQ(TempTree::read(two.path(inner)), "deep");
    EXPECT_EQ(relative(store.SyncLRList), Names{inner});
    EXPECT_EQ(everything(two.root()).front(), "d");
    EXPECT_EQ(store.FailCount(), 0);
}

TEST_F(SyncReliabilityTest, FilterChangedAfterCompareLeavesOtherRowsOutOfCopyAndVerification) {
    one.file("a.txt", "x", 1'700'000'000);
    one.file("b.jpg", "y", 1'700'000'000);
    compare();
    // The filter is applied again when the sync gathers its rows, so b.jpg is neither copied nor
    // reported as failed, although the comparison had listed it.
    filter.set("/txt", 1);
    sync();
    EXPECT_EQ(relative(store.SyncAllList), Names{"a.txt"});
    EXPECT_FALSE(exists(two.path("b.jpg")));
}

TEST_F(SyncReliabilityTest, SecondCommandDuringAPassIsRefusedAndTheSyncedListIsVerified) {
    one.file("a.txt", "x", 1'700'000'000);
    one.file("b.txt", "y", 1'700'000'000);
    two.file("same.txt", "s", 1'600'000'000);
    one.file("same.txt", "s", 1'600'000'000);
    compare();
    // Empty until the second command was tried. The hook runs for each copy, and this keeps the
    // nested command to the first one.
    std::optional<SyncCommandOutcome> second;
    fs.beforeCopy = [&](const std::string&, const std::string&) -> std::optional<CopyResult> {
        if (!second) {
            // Runs a command from inside the copy of another, on the same context. It has to
            // return at once as Busy and leave the lists of the running pass alone.
            second = RunSyncCommand(ctx, SyncMode::Right_to_Left, View::NewChg).outcome;
            show(View::Same);  // a view tab clicked during the pass
        }
        return std::nullopt;
    };
    EXPECT_EQ(sync(), SyncCommandOutcome::Synchronized);
    EXPECT_EQ(second, SyncCommandOutcome::Busy);
    // The pass keeps to the rows it started with: showing another view meanwhile neither adds
    // same.txt nor drops b.txt.
    EXPECT_EQ(relative(store.SyncLRList), (Names{"a.txt", "b.txt"}));
    EXPECT_EQ(
        lastMessage().text,
        "Synchronization  'New and Modified Files'  completed.      \r\n\r\nSucceed:   2  Files.");
    // The running pass releases the flag at its end; a refused command must not leave it set.
    EXPECT_FALSE(state.Busy);
}

// A copy that answered failure is a failure, even where the target ends up looking right.
TEST_F(SyncReliabilityTest, CopyAnsweringFailureIsAFailureWhateverTheTargetLooksLike) {
    const std::string source = one.file("m.txt", "abc", 1'700'000'005, 500'000'000);
    const std::string target = two.file("m.txt", "xyz", 1'700'000'000);
    compare();
    // The bytes and the time arrived, then the copy reported an error (a failed flush, say).
    fs.beforeCopy = [&](const std::string&, const std::string&) -> std::optional<CopyResult> {
        // Gives the target the very content and time of the source before reporting failure. A
        // check of size and time alone would then call the row synchronised.
        two.file("m.txt", "abc", 1'700'000'005, 500'000'000);
        return CopyResult::Failed;
    };
    EXPECT_EQ(sync(), SyncCommandOutcome::Synchronized);
    EXPECT_EQ(relative(store.FailList), Names{"m.txt"});
    EXPECT_EQ(store.SyncLRCount(), 0);
    EXPECT_EQ(lastMessage().style, 48);
}

// Same within the time window: a replacement chosen by hand that is refused (an immutable file,
// a read-only disk) leaves a target of the same size and time, and still fails.
TEST_F(SyncReliabilityTest, RefusedReplacementOfATargetWithinTheWindowIsAFailure) {
    // The window is one second and the times lie half a second apart with equal sizes, so the pair
    // counts as the same although the contents differ.
    options.timeWindowNs = 1'000'000'000;
    one.file("m.txt", "new", 1'700'000'000, 500'000'000);
    const std::string target = two.file("m.txt", "old", 1'700'000'000);
    compare();
    // An ASSERT, because the first entry of this list is changed below.
    ASSERT_EQ(store.SameCount(), 1);
    show(View::Same);
    store.SameList[0].setSyncCode(SyncCode::ReplaceFolder2);  // the direction panel's choice
    // The untouched target still matches the source within the window, so the answer of the copy
    // is the only sign that nothing was replaced.
    fs.beforeCopy = [](const std::string&, const std::string&) { return CopyResult::Failed; };
    EXPECT_EQ(sync(SyncMode::Left_to_Right), SyncCommandOutcome::Synchronized);
    EXPECT_EQ(relative(store.FailList), Names{"m.txt"});
    EXPECT_EQ(TempTree::read(target), "old");
}

// Rows a pass never reached (Stop, an error ending the pass) fail even when someone else put
// the very same files in place meanwhile.
TEST_F(SyncReliabilityTest, RowsNeverReachedFailEvenWithTargetsInPlace) {
    for (const bool byStop : {true, false}) {
        SCOPED_TRACE(byStop ? "Stop" : "error");
        std::filesystem::remove_all(two.root());
        std::filesystem::create_directories(two.root());
        // Recording, yield action and copies are reset for each round, because the checks below
        // look at the first message and count the copies from zero.
        ui = RecordingSyncCallback();
        yielder.action = nullptr;
        fs.copies.clear();
        for (const char* name : {"f0.txt", "f1.txt", "f2.txt"})
            one.file(name, name, 1'700'000'000, 250'000'000);
        compare();
        Names names{"f0.txt", "f1.txt", "f2.txt"};
        std::string first;
        fs.beforeCopy = [&](const std::string& source,
                            const std::string&) -> std::optional<CopyResult> {
            // Acts at the first copy only. Whichever row comes first is noted, and the other two
            // get targets equal to their sources, so a look at the disk alone would take them for
            // copied.
            if (fs.copies.size() != 1)
                return std::nullopt;
            first = source.substr(one.root().size());
            for (const std::string& name : names)
                if (name != first)
                    two.file(name, name, 1'700'000'000, 250'000'000);
            if (byStop) {
                PressSyncStop(state);
            } else {
                // The yield after this row's count-down ends the pass.
                yielder.atYield = yielder.count + 2;
                yielder.action = [] { throw std::runtime_error("Disk gone"); };
            }
            return std::nullopt;
        };
        // An error that ends the pass does not change the outcome to Error; it shows in the
        // message and in the rows filed as failed.
        EXPECT_EQ(sync(), byStop ? SyncCommandOutcome::Canceled : SyncCommandOutcome::Synchronized);
        EXPECT_EQ(fs.copies.size(), 1u);
        EXPECT_EQ(relative(store.SyncLRList), Names{first});
        // Takes out the one row that was copied, which leaves the rows never reached as the
        // expected failures.
        std::erase(names, first);
        EXPECT_EQ(relative(store.FailList), names);
        if (!byStop) {
            EXPECT_EQ(ui.messages.front().text, "Disk gone (13)");
        }
    }
}

}  // namespace
}  // namespace pairwell::testing
