// SPDX-License-Identifier: GPL-3.0-or-later
// A stop raised while a big file copies: the copy gives up within a block, its temporary is
// removed and the old target stays as it was, whether it copies alone or in a batch.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"
#include "platform/SafeCopy.h"

namespace pairwell::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr off_t kBig = off_t{192} << 20;
// Far below what the slowed copies take unstopped (seconds), far above a block or two.
constexpr milliseconds kStopWithin{1000};

// A file of kBig bytes whose blocks all differ, written fast.
void WriteBig(const std::string& path, char seed) {
    std::vector<char> block(1 << 20);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    for (off_t at = 0; at < kBig; at += static_cast<off_t>(block.size())) {
        std::fill(block.begin(), block.end(), static_cast<char>(seed + at / block.size()));
        ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    }
    close(fd);
    TempTree::setTime(path, 1'700'000'000);
}

bool HasTemporary(const std::string& folder) {
    for (const std::string& name : TempTree::names(folder))
        if (FileSystemServices::isTemporaryCopyName(name))
            return true;
    return false;
}

// Raises stop from its own thread once a temporary file shows in folder, as a Stop button or a
// signal would in the middle of the copy; remembers when.
class StopWhenCopying {
  public:
    StopWhenCopying(std::atomic<bool>& stop, const std::string& folder)
        : thread_([this, &stop, folder] {
              const auto until = Clock::now() + std::chrono::seconds(20);
              while (!HasTemporary(folder) && Clock::now() < until)
                  std::this_thread::sleep_for(milliseconds(1));
              // A little way into the copy, not at its very start.
              std::this_thread::sleep_for(milliseconds(50));
              raisedAt = Clock::now();
              stop.store(true);
          }) {}
    ~StopWhenCopying() { join(); }
    void join() {
        if (thread_.joinable())
            thread_.join();
    }
    Clock::time_point raisedAt;

  private:
    std::thread thread_;
};

class CopyStopTest : public ::testing::Test {
  protected:
    void TearDown() override { CopyCalls() = CopySystemCalls::real(); }

    // The in-kernel copy as a slow disk gives it: each call's bytes take a while.
    void slowCopies() {
        calls = 0;
        largest = 0;
        CopyCalls().copyFileRange = [this](int in, loff_t* inOffset, int out, loff_t* outOffset,
                                           size_t length, unsigned flags) {
            ++calls;
            largest = std::max<std::size_t>(largest, length);
            std::this_thread::sleep_for(milliseconds(20));
            return ::copy_file_range(in, inOffset, out, outOffset, length, flags);
        };
    }
    // The calls of the slowed copy, and the most bytes one asked for.
    std::atomic<int> calls{0};
    std::atomic<std::size_t> largest{0};

    TempTree src;
    TempTree dst;
    PosixFileSystem fs;
};

TEST_F(CopyStopTest, CopyAloneGivesUpWithinABlockAndKeepsTheOldTarget) {
    struct Case {
        const char* name;
        bool replacement;
        bool readWrite;  // the file systems offer no in-kernel copy
    };
    const Case cases[] = {
        {"a replacement by the in-kernel copy", true, false},
        {"a new file by reads and writes", false, true},
    };
    const std::string source = src.path("big.bin");
    WriteBig(source, 'a');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = dst.path(c.name);
        CopyExpectation expectation{.targetMustBeAbsent = true, .targetModified = {}};
        if (c.replacement) {
            dst.file(c.name, "the old copy", 1'600'000'000);
            expectation = {.targetMustBeAbsent = false,
                           .targetModified = FileTime{1'600'000'000, 0, true}};
        }
        slowCopies();
        if (c.readWrite)
            CopyCalls().copyFileRange = [](int, loff_t*, int, loff_t*, size_t, unsigned) {
                errno = EXDEV;
                return ssize_t{-1};
            };
        std::atomic<bool> stop{false};
        long betweenBlocks = 0;
        // The caller's yield, slowed as a slow disk would pace the reads and writes.
        fs.watchCopies({&stop, [&] {
                            ++betweenBlocks;
                            std::this_thread::sleep_for(milliseconds(20));
                        }});
        StopWhenCopying stopper(stop, dst.root());
        const CopyResult result = fs.copyFile(source, target, dst.root(), expectation);
        const auto returnedAt = Clock::now();
        stopper.join();
        fs.watchCopies({});
        CopyCalls() = CopySystemCalls::real();

        EXPECT_EQ(result, CopyResult::Stopped);
        EXPECT_LT(returnedAt - stopper.raisedAt, kStopWithin);
        EXPECT_GT(betweenBlocks, 0) << "the caller never ran between the blocks";
        EXPECT_FALSE(HasTemporary(dst.root()));
        if (c.replacement) {
            EXPECT_EQ(TempTree::read(target), "the old copy");
            EXPECT_EQ(TempTree::linkStatus(target).st_mtim.tv_sec, 1'600'000'000);
        } else {
            EXPECT_EQ(TempTree::linkStatus(target).st_nlink, 0u) << "a new file was left";
        }
        if (!c.readWrite) {
            EXPECT_GT(calls, 0);
            EXPECT_LE(largest, std::size_t{8} << 20) << "a block too big to stop within";
        }
    }
    // Unwatched again, the same copy goes through whole.
    EXPECT_EQ(fs.copyFile(source, dst.path("whole.bin"), dst.root(),
                          {.targetMustBeAbsent = true, .targetModified = {}}),
              CopyResult::Copied);
    EXPECT_EQ(TempTree::read(dst.path("whole.bin")), TempTree::read(source));
}

// A big file written by a batch in the background: the caller's user interface runs while it
// waits, and a stop pressed there ends the copy on the worker.
TEST_F(CopyStopTest, BatchWaitLetsTheCallerStopABigCopyOnItsWorker) {
    const std::string source = src.path("big.bin");
    WriteBig(source, 'b');
    const std::string target = dst.file("big.bin", "the old copy", 1'600'000'000);
    slowCopies();
    std::atomic<bool> stop{false};
    Clock::time_point raisedAt{};
    long waits = 0;
    fs.bindRoots(src.root(), dst.root());
    // The user presses Stop during one of the caller's yields, once the copy is under way.
    fs.watchCopies({&stop, [&] {
                        ++waits;
                        if (!stop.load() && HasTemporary(dst.root()) && calls >= 3) {
                            raisedAt = Clock::now();
                            stop.store(true);
                        }
                    }});
    std::unique_ptr<CopyBatch> batch = fs.beginCopyBatch();
    ASSERT_TRUE(batch);
    CopyRequest request;
    request.source = source;
    request.target = target;
    request.targetRoot = dst.root();
    request.expectation = {.targetMustBeAbsent = false,
                           .targetModified = FileTime{1'600'000'000, 0, true}};
    request.size = kBig;
    std::vector<bool> staged;
    ASSERT_EQ(batch->stageAhead({request}, staged), 1u);
    const bool ready = batch->ready(0);
    const auto returnedAt = Clock::now();
    batch.reset();
    fs.watchCopies({});

    EXPECT_FALSE(ready);
    ASSERT_TRUE(stop.load()) << "the caller never ran while the batch was written";
    EXPECT_LT(returnedAt - raisedAt, kStopWithin);
    EXPECT_GT(waits, 1);
    EXPECT_FALSE(HasTemporary(dst.root()));
    EXPECT_EQ(TempTree::read(target), "the old copy");
}

// A stop removes the temporary of a big copy, and the kernel frees every page of it still held
// before that returns: a copy that drops its pages once they are written leaves it a few
// blocks' worth, so the stop of a 2 GiB copy costs no more than that of a small one.
TEST_F(CopyStopTest, BigCopyHoldsOnlyItsLastBlocksInThePageCache) {
    struct statfs disk;
    ASSERT_EQ(statfs(dst.root().c_str(), &disk), 0);
    if (disk.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "a tmpfs keeps every page it holds: the temporary folder is one here";
    const std::string source = src.path("big.bin");
    WriteBig(source, 'c');
    const std::string target = dst.path("copy.bin");
    ASSERT_EQ(
        fs.copyFile(source, target, dst.root(), {.targetMustBeAbsent = true, .targetModified = {}}),
        CopyResult::Copied);
    const int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* mapped = mmap(nullptr, kBig, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(mapped, MAP_FAILED);
    const long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(static_cast<std::size_t>((kBig + page - 1) / page));
    ASSERT_EQ(mincore(mapped, kBig, resident.data()), 0);
    munmap(mapped, kBig);
    const auto held = std::count_if(resident.begin(), resident.end(),
                                    [](unsigned char r) { return (r & 1) != 0; }) *
                      page;
    // Two blocks under way at the most, and the last ones the flush wrote.
    EXPECT_LE(held, off_t{40} << 20) << held / (1 << 20) << " MiB of " << kBig / (1 << 20);
    EXPECT_EQ(TempTree::read(target), TempTree::read(source));
}

}  // namespace
}  // namespace pairwell::testing
