// SPDX-License-Identifier: GPL-3.0-or-later
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "compare/CompareFixture.h"
#include "platform/TreeListing.h"

namespace pairwell::testing {
namespace {

// The real file system read folder by folder: a file system built on it keeps the walk that
// asks it one question at a time, the reference the listing must match.
struct FolderByFolder : PosixFileSystem {};

// Everything a comparison leaves behind that the user can see.
struct Outcome {
    std::vector<CompareEntry> newList, chgList, sameList, newChgList;
    std::vector<std::string> unreadable;
    std::int32_t counted = 0;
    std::vector<std::int32_t> countdown;
    bool operator==(const Outcome&) const = default;
};

std::vector<CompareEntry> Entries(const CompareTable& table) {
    std::vector<CompareEntry> out;
    table.forEach([&](const CompareEntry& e) { out.push_back(e); });
    return out;
}

Outcome Compare(FileSystemServices& fs, const std::string& root1, const std::string& root2,
                int threads) {
    CompareStore store;
    store.Folder1 = root1;
    store.Folder2 = root2;
    CompareOptions options;
    options.threads = threads;
    RecordingObserver observer;
    ScriptedYielder yielder;
    CompareEngine engine(fs, yielder, store, options, observer);
    engine.CountFiles();
    Outcome out;
    out.counted = store.FilesLeft;
    store.ResetLists();
    engine.WalkAndJoin();
    out.newList = Entries(store.NewList);
    out.chgList = Entries(store.ChgList);
    out.sameList = Entries(store.SameList);
    out.newChgList = Entries(store.NewChgList);
    out.unreadable = store.UnreadableFolders;
    out.countdown = observer.filesLeft;
    return out;
}

// Threads of this process, the test's own included.
// The threads of this process still running. A thread joined may stay listed for a moment
// while the kernel finishes its exit; it is marked exiting (PF_EXITING) before the join returns.
int ThreadsNow() {
    constexpr unsigned long kExiting = 0x4;
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/stat");
            std::string stat((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            // After the name in parentheses: state, ppid, pgrp, session, tty, tpgid, flags.
            std::istringstream fields(stat.substr(std::min(stat.rfind(')') + 1, stat.size())));
            std::string skip;
            unsigned long flags = 0;
            for (int i = 0; i < 6; ++i)
                fields >> skip;
            count += !(fields >> flags) || (flags & kExiting) == 0;
        }
        closedir(dir);
    }
    return count;
}

// A pair with every kind of difference, spread over enough folders for the workers to finish
// them out of order: wide and deep, odd names, links, a folder facing a file, temporary names.
void BuildMixedPair(TempTree& one, TempTree& two) {
    for (int d = 0; d < 24; ++d) {
        const std::string top = "d" + std::to_string(d) + "/";
        for (int f = 0; f < 6; ++f) {
            const std::string name = top + "f" + std::to_string(f) + (f % 2 ? " x.txt" : ".bin");
            one.file(name, "a", 1'600'000'000 + f);
            if (f != 3)                                                    // new in Folder 1
                two.file(name, "bb", 1'600'000'000 + (f == 1 ? 100 : f));  // f1 modified
        }
        two.file(top + "only-two-" + std::to_string(d), "z");
        for (int level = 0; level < 4; ++level) {
            std::string deep = top;
            for (int k = 0; k <= level; ++k)
                deep += "L" + std::to_string(k) + "/";
            one.file(deep + "deep.txt", "q", 1'600'000'000 + d);
            if ((d + level) % 3)
                two.file(deep + "deep.txt", "q", 1'600'000'000 + d + level % 2);
        }
    }
    one.file("tab\tname.txt");
    one.file(std::string("bytes-\xff\xfe.bin"));
    one.file("sub dir/blank .txt", "y", 1'600'000'001);
    two.file("sub dir/blank .txt", "y", 1'600'000'000);
    one.file("clash/inner.txt");  // a folder in Folder 1, a file in Folder 2
    two.file("clash", "file");
    one.file("clash2", "file");  // and the other way round
    two.file("clash2/inner.txt");
    two.file("fresh/deeper/still/n.txt");  // levels below a folder Folder 1 lacks
    two.file("fresh/deeper/m.txt");
    one.file("linked/kept.txt");  // a folder in Folder 1, a link to a folder in Folder 2
    two.folder("elsewhere");
    two.file("elsewhere/kept.txt");
    two.symlink(two.path("elsewhere"), "linked");
    one.file("to-link.txt");
    two.symlink(two.path("elsewhere/kept.txt"), "to-link.txt");
    one.symlink("/", "escape");
    two.file("escape/x.txt");  // a folder in Folder 2 facing a link in Folder 1
    // A copy under way in each tree.
    one.file(".pairwell-00000001-0000000000000002-00000003.part", "half");
    two.file("d0/.pairwell-00000001-0000000000000002-00000004.part", "half");
}

TEST(ParallelWalkTest, ListingGivesTheSameListsInTheSameOrderAsFolderByFolder) {
    TempTree one;
    TempTree two;
    BuildMixedPair(one, two);
    FolderByFolder reference;
    const Outcome expected = Compare(reference, one.root(), two.root(), 0);
    ASSERT_GT(expected.newList.size(), 50u);
    ASSERT_FALSE(expected.chgList.empty());
    ASSERT_FALSE(expected.sameList.empty());
    for (int threads : {1, 2, 7, 32}) {
        SCOPED_TRACE(threads);
        PosixFileSystem posix;
        const Outcome got = Compare(posix, one.root(), two.root(), threads);
        EXPECT_EQ(got.counted, expected.counted);
        EXPECT_EQ(got.countdown, expected.countdown);
        EXPECT_EQ(got.unreadable, expected.unreadable);
        // Entry by entry, so that a difference says where.
        for (auto [mine, theirs] : {std::pair{&got.newList, &expected.newList},
                                    {&got.chgList, &expected.chgList},
                                    {&got.sameList, &expected.sameList},
                                    {&got.newChgList, &expected.newChgList}}) {
            ASSERT_EQ(mine->size(), theirs->size());
            for (std::size_t i = 0; i < mine->size(); ++i)
                ASSERT_EQ((*mine)[i], (*theirs)[i]) << "row " << i << " " << (*theirs)[i].File1();
        }
    }
}

// Past its budget of open handles the listing takes a folder's stats with its names instead of
// after the count; with few handles to spare, or none, the lists stay the same.
TEST(ParallelWalkTest, FewHandlesToSpareGiveTheSameLists) {
    TempTree one;
    TempTree two;
    BuildMixedPair(one, two);
    for (rlim_t handles : {rlim_t{200}, rlim_t{140}}) {
        SCOPED_TRACE(handles);
        // The reference is taken in the child: a thread the parent started is not there.
        EXPECT_EXIT(
            {
                FolderByFolder reference;
                const Outcome expected = Compare(reference, one.root(), two.root(), 0);
                rlimit limit{};
                limit.rlim_cur = limit.rlim_max = handles;
                if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                    _exit(3);
                PosixFileSystem posix;
                _exit(Compare(posix, one.root(), two.root(), 4) == expected ? 0 : 4);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// How long a walk over a listing of the two trees takes when nothing stops it.
std::chrono::steady_clock::duration WholeWalkTime(const std::string& root1,
                                                  const std::string& root2) {
    PosixFileSystem posix;
    CompareStore store;
    store.Folder1 = root1;
    store.Folder2 = root2;
    CompareOptions options;
    options.threads = 1;
    RecordingObserver observer;
    ScriptedYielder yielder;
    CompareEngine engine(posix, yielder, store, options, observer);
    engine.CountFiles();
    store.ResetLists();
    const auto start = std::chrono::steady_clock::now();
    engine.WalkAndJoin();
    return std::chrono::steady_clock::now() - start;
}

// One folder of many files: its names are in long before its stats, so the walk waits at
// the root, and a Stop pressed while it waits ends it at once with the same entries as ever.
TEST(ParallelWalkTest, StopWhileTheWalkWaitsForStats) {
    TempTree one;
    TempTree two;
    const int dir = open(one.root().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    for (int i = 0; i < 40000; ++i) {
        const int file = openat(dir, ("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
        if (file >= 0)
            close(file);
    }
    close(dir);
    two.file("g.txt");
    std::vector<CompareEntry> expected;
    for (bool listing : {false, true}) {
        SCOPED_TRACE(listing);
        PosixFileSystem posix;
        FolderByFolder reference;
        CompareStore store;
        store.Folder1 = one.root();
        store.Folder2 = two.root();
        CompareOptions options;
        options.threads = 1;
        RecordingObserver observer;
        ScriptedYielder yielder;
        CompareEngine engine(listing ? static_cast<FileSystemServices&>(posix) : reference, yielder,
                             store, options, observer);
        engine.CountFiles();
        store.ResetLists();
        yielder.count = 0;
        bool waiting = false;
        std::chrono::steady_clock::time_point pressed;
        yielder.atYield = 1;
        yielder.action = [&] {
            waiting = observer.filesLeft.empty();  // no file classified yet
            store.StopCompare = true;
            pressed = std::chrono::steady_clock::now();
        };
        engine.WalkAndJoin();
        const auto took = std::chrono::steady_clock::now() - pressed;
        if (!listing) {
            expected = Entries(store.NewList);
            continue;
        }
        if (!waiting)
            GTEST_SKIP() << "the stats were in before the walk reached the folder";
        // Held against the whole walk measured here and now, so a loaded machine slows both.
        const auto whole = WholeWalkTime(one.root(), two.root());
        if (whole < std::chrono::milliseconds(20))
            GTEST_SKIP() << "the whole walk is too quick here to tell a stop from its end";
        EXPECT_LT(took, whole / 2);
        EXPECT_EQ(Entries(store.NewList), expected);
    }
}

// A chain of nested folders, a file in each: its levels can only be read one after another,
// so the listing is sure to be under way at the first yield.
int BuildChain(const std::string& root, int depth) {
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < depth && dir >= 0; ++level) {
        const int file = openat(dir, "f.txt", O_WRONLY | O_CREAT, 0644);
        if (file >= 0)
            close(file);
        mkdirat(dir, "d", 0755);
        const int next = openat(dir, "d", O_RDONLY | O_DIRECTORY);
        close(dir);
        dir = next;
    }
    if (dir >= 0)
        close(dir);
    return depth;
}

// The time to wake and join `count` threads parked on a condition variable: what any stop of
// that many workers costs on this machine under its present load (the slowest of a few).
std::chrono::steady_clock::duration ParkedThreadsJoin(int count) {
    std::chrono::steady_clock::duration slowest{};
    for (int trial = 0; trial < 3; ++trial) {
        std::mutex mutex;
        std::condition_variable wake;
        bool go = false;
        int parked = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&] {
                std::unique_lock lock(mutex);
                ++parked;
                wake.notify_all();
                wake.wait(lock, [&] { return go; });
            });
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return parked == count; });
        }
        const auto started = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(mutex);
            go = true;
        }
        wake.notify_all();
        for (std::thread& thread : threads)
            thread.join();
        slowest = std::max(slowest, std::chrono::steady_clock::now() - started);
    }
    return slowest;
}

TEST(ParallelWalkTest, StopDuringTheListingEndsItAndLeavesNoWorkerRunning) {
    TempTree one;
    TempTree two;
    const int files = BuildChain(one.root(), 1000) + BuildChain(two.root(), 1000);
    const int before = ThreadsNow();
    PosixFileSystem posix;
    CompareStore store;
    store.Folder1 = one.root();
    store.Folder2 = two.root();
    CompareOptions options;
    options.threads = 8;
    // Each side's listing is held at the 20th level until Stop is pressed, so that every worker
    // of both sides is still reading at the first yield however slowly this thread gets there;
    // let through then, a listing that missed the Stop would run to its end.
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool pressedYet = false;
    options.admit = [&](std::string_view below) {
        if (below.size() < 2 * 20)
            return true;
        std::unique_lock lock(gateMutex);
        gateOpened.wait(lock, [&] { return pressedYet; });
        return true;
    };
    RecordingObserver observer;
    ScriptedYielder yielder;
    std::chrono::steady_clock::time_point pressed;
    int workersSeen = 0;
    yielder.atYield = 1;  // the first yield while the workers read
    yielder.action = [&] {
        workersSeen = ThreadsNow() - before;
        store.StopCompare = true;
        pressed = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(gateMutex);
            pressedYet = true;
        }
        gateOpened.notify_all();
    };
    CompareEngine engine(posix, yielder, store, options, observer);
    engine.CountFiles();
    const auto took = std::chrono::steady_clock::now() - pressed;
    ASSERT_GT(yielder.count, 0);
    EXPECT_EQ(workersSeen, 8);
    EXPECT_EQ(ThreadsNow(), before) << "a worker outlived the count";
    // As quick as waking and joining as many parked threads, measured now under the same load;
    // on an idle machine that is well under a millisecond.
    const auto floor = ParkedThreadsJoin(8);
    EXPECT_LT(took, std::chrono::milliseconds(50) + 10 * floor)
        << "the join of 8 parked threads took "
        << std::chrono::duration_cast<std::chrono::microseconds>(floor).count() << " us";
    EXPECT_LT(store.FilesLeft, files) << "the listing ran to its end";
    store.ResetLists();
    engine.WalkAndJoin();
    // The walk that follows a Stop takes no more than it did reading folder by folder.
    EXPECT_LE(store.NewCount(), 2);
    EXPECT_EQ(ThreadsNow(), before);
}

// A worker goes down a chain of single folders without the queue; a Stop still ends it within
// the folder it is reading. The worker is held at the 20th level until the listing is stopped.
TEST(ParallelWalkTest, StopEndsAWorkerGoingDownAChainWithinOneFolder) {
    TempTree tree;
    BuildChain(tree.root(), 1000);
    std::atomic<TreeListing*> listing{nullptr};
    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    std::atomic<int> askedAfter{0};
    auto admit = [&](std::string_view below) {
        if (released.load())
            ++askedAfter;
        if (below.size() == 2 * 20 && below.back() == '/') {
            holding = true;
            TreeListing* stopping = nullptr;
            while (!(stopping = listing.load()))
                std::this_thread::yield();
            while (!stopping->waitFor(std::chrono::milliseconds(1))) {
            }
            released = true;
        }
        return true;
    };
    auto owned = std::make_unique<TreeListing>(
        open(tree.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 1, admit);
    listing = owned.get();
    while (!holding.load())
        std::this_thread::yield();
    owned->stop();
    EXPECT_TRUE(released.load());
    // At most the rest of the folder being read: its file.
    EXPECT_LE(askedAfter.load(), 1) << "the worker went on down the chain after the Stop";
}

TEST(ParallelWalkTest, StopDuringTheWalkAfterTheListing) {
    TempTree one;
    TempTree two;
    one.fileGrid(20, 10);
    for (int stopAt : {1, 40, 400}) {
        SCOPED_TRACE(stopAt);
        std::vector<CompareEntry> expected;
        for (bool listing : {false, true}) {
            PosixFileSystem posix;
            FolderByFolder reference;
            CompareStore store;
            store.Folder1 = one.root();
            store.Folder2 = two.root();
            CompareOptions options;
            options.threads = 4;
            RecordingObserver observer;
            ScriptedYielder yielder;
            CompareEngine engine(listing ? static_cast<FileSystemServices&>(posix) : reference,
                                 yielder, store, options, observer);
            engine.CountFiles();
            store.ResetLists();
            yielder.count = 0;
            yielder.atYield = stopAt;
            yielder.action = [&] { store.StopCompare = true; };
            engine.WalkAndJoin();
            if (!listing)
                expected = Entries(store.NewList);
            else
                EXPECT_EQ(Entries(store.NewList), expected);
        }
    }
}

// The listing is freed, and the rows' next block filled, on threads of their own; after a
// comparison large enough for both, none of them stays for long.
TEST(ParallelWalkTest, NoThreadOutlivesAComparisonForLong) {
    TempTree one;
    TempTree two;
    one.fileGrid(30, 400);
    const int before = ThreadsNow();
    PosixFileSystem posix;
    const Outcome got = Compare(posix, one.root(), two.root(), 4);
    EXPECT_EQ(got.newList.size(), 12000u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ThreadsNow() > before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ThreadsNow(), before);
}

// Root reads every folder, so the refusal is the kernel's for a user without rights: the
// comparison runs in a child that has given them up.
TEST(ParallelWalkTest, FoldersAWorkerCannotReadAreReportedOnceInWalkOrder) {
    TempTree one;
    TempTree two;
    one.file("a.txt");
    one.file("shut/secret.txt");
    one.file("shut/deeper/more.txt");
    one.file("blind/seen.txt", "a", 1'600'000'100);  // counterpart in a folder listed by none
    one.file("open/b.txt");
    two.file("open/c.txt");
    two.file("closed/d.txt");
    two.file("blind/seen.txt", "b", 1'600'000'000);
    two.file("blind/other.txt");
    chmod(one.path("shut").c_str(), 0);
    chmod(two.path("closed").c_str(), 0);
    chmod(two.path("blind").c_str(), 0311);  // names can be looked up, not listed
    for (const TempTree* tree : {&one, &two})
        chmod(tree->root().c_str(), 0755);
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the rights up";

    EXPECT_EXIT(
        {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(3);
            FolderByFolder reference;
            PosixFileSystem posix;
            const Outcome expected = Compare(reference, one.root(), two.root(), 0);
            const Outcome got = Compare(posix, one.root(), two.root(), 4);
            // Folder 1's first; Folder 2's in the order its root lists them.
            std::vector<std::string> unreadable = expected.unreadable;
            if (unreadable.size() != 3 || unreadable[0] != one.path("shut/"))
                _exit(4);
            std::sort(unreadable.begin() + 1, unreadable.end());
            if (unreadable[1] != two.path("blind/") || unreadable[2] != two.path("closed/"))
                _exit(4);
            if (expected.chgList.size() != 1)  // blind/seen.txt found by its name
                _exit(5);
            _exit(got == expected ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pairwell::testing
