// SPDX-License-Identifier: GPL-3.0-or-later
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"
#include "platform/SafeCopy.h"
#include "platform/StagedWrites.h"

namespace pairwell::testing {
namespace {

namespace stdfs = std::filesystem;

// True only when the command ran and exited with 0, so a missing tool and a refused step look the
// same to the caller.
bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// An exFAT image on a loop device through the FUSE driver: no no-replace rename (EINVAL) and
// no hard links (EPERM), so a new file goes in through a placeholder. Mounted in a private
// namespace; skipped where the machine refuses any step.
class ExfatCopyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting an image needs root";
        if (!Shell("command -v mkfs.exfat") || !Shell("command -v mount.exfat-fuse"))
            GTEST_SKIP() << "exfatprogs or exfat-fuse is not installed";
        // A new mount namespace starts with the sharing mode of its parent, so "/" is made private
        // all the way down; otherwise the mount below could spread to the rest of the machine.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
            GTEST_SKIP() << "no private mount namespace here";
        image_ = work_.path("disk.img");
        mountPoint_ = work_.folder("mnt");
        if (!Shell("truncate -s 16M " + image_) || !Shell("mkfs.exfat " + image_))
            GTEST_SKIP() << "the exFAT image could not be made";
        FILE* pipe = popen(("losetup -f --show " + image_ + " 2>/dev/null").c_str(), "r");
        char device[64] = {};
        // With no output from losetup the buffer is emptied, and an empty loop_ then stands for
        // "no device" here and in TearDown.
        if (pipe) {
            if (!fgets(device, sizeof device, pipe))
                device[0] = '\0';
            pclose(pipe);
        }
        loop_ = device;
        // The printed name ends in a newline, which would split the mount command built from it.
        if (!loop_.empty() && loop_.back() == '\n')
            loop_.pop_back();
        if (loop_.empty())
            GTEST_SKIP() << "no loop device";
        if (!Shell("mount.exfat-fuse " + loop_ + " " + mountPoint_))
            GTEST_SKIP() << "the FUSE exFAT mount was refused";
        mounted_ = true;
        root_ = mountPoint_ + "/";
    }
    // Googletest calls this even after SetUp skipped, so each step is undone only if it was done.
    // The disk is unmounted before its loop device is detached, and MNT_DETACH takes it out of the
    // tree even if something still has it open.
    void TearDown() override {
        if (mounted_)
            umount2(mountPoint_.c_str(), MNT_DETACH);
        if (!loop_.empty())
            Shell("losetup -d " + loop_);
    }

    TempTree work_;
    TempTree src_;
    std::string image_, mountPoint_, loop_, root_;
    bool mounted_ = false;
    PosixFileSystem fs_;
};

// A file held in memory; short claims a byte more than it gives, so that its copy fails.
class BytesReader final : public FileReader {
  public:
    BytesReader(std::string bytes, bool short_) : bytes_(std::move(bytes)), short_(short_) {}
    std::int64_t size() const override {
        return static_cast<std::int64_t>(bytes_.size()) + (short_ ? 1 : 0);
    }
    FileTime modified() const override { return FileTime{1'600'000'000, 0, true}; }
    std::uint32_t permissions() const override { return 0644; }
    std::int64_t read(char* data, std::size_t size) override {
        const std::size_t n = std::min(size, bytes_.size() - at_);
        std::copy_n(bytes_.data() + at_, n, data);
        at_ += n;
        return static_cast<std::int64_t>(n);
    }
    bool unchanged() override { return true; }

  private:
    std::string bytes_;
    bool short_;
    std::size_t at_ = 0;
};

// Folders made for a staged copy that failed are removed again; a later flush of the batch,
// folder by folder on this file system, must not fail on their absence (nor fail the copies
// it covers).
TEST_F(ExfatCopyTest, StagedCopiesFlushAfterAFailedOneRemovedTheFoldersMadeForIt) {
    const CopyExpectation absent{.targetMustBeAbsent = true, .targetModified = {}};
    const std::vector<std::optional<std::uint32_t>> bits{0755, 0755};
    fs_.bindRoots(root_, std::string());
    StagedWrites staged(fs_, root_);
    BytesReader broken("cut short", true);
    EXPECT_NE(staged.stage(1, broken, "gone/deep/a.txt", absent, bits, {}), CopyResult::Copied);
    EXPECT_EQ(TempTree::names(mountPoint_), std::vector<std::string>{});

    BytesReader good("whole", false);
    ASSERT_EQ(staged.stage(2, good, "kept/deep/b.txt", absent, bits, {}), CopyResult::Copied);
    ASSERT_EQ(staged.flush({2}), 0);
    ASSERT_EQ(staged.commit(2), CopyResult::Copied);
    EXPECT_EQ(staged.flush({}), 0);
    EXPECT_EQ(TempTree::read(root_ + "kept/deep/b.txt"), "whole");
    EXPECT_EQ(TempTree::names(mountPoint_), std::vector<std::string>{"kept"});
}

TEST_F(ExfatCopyTest, NewFilesGoInWithoutTemporariesAndNeverOverAFileThere) {
    const CopyExpectation absent{.targetMustBeAbsent = true, .targetModified = {}};
    std::string source = src_.file("a.txt", "fresh", 1'600'000'000, 0);
    // exFAT stores no Unix permission bits, so a mode that cannot be carried over must not turn
    // the copy into a failure.
    chmod(source.c_str(), 0600);
    ASSERT_EQ(fs_.copyFile(source, root_ + "a.txt", root_, absent), CopyResult::Copied);
    EXPECT_EQ(TempTree::read(root_ + "a.txt"), "fresh");
    struct stat st {};
    ASSERT_EQ(lstat((root_ + "a.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);

    // A file already there (as if it appeared since the comparison) is kept.
    std::string other = src_.file("b.txt", "other");
    TempTree::setTime(root_ + "a.txt", 1'600'000'000);
    EXPECT_EQ(fs_.copyFile(other, root_ + "a.txt", root_, absent), CopyResult::TargetChanged);
    EXPECT_EQ(TempTree::read(root_ + "a.txt"), "fresh");

    ASSERT_TRUE(fs_.createFolder(root_ + "sub", root_, src_.folder("sub")));
    ASSERT_EQ(fs_.copyFile(other, root_ + "sub/b.txt", root_, absent), CopyResult::Copied);
    // The exact listing shows that neither a temporary file nor a placeholder under another name
    // stays behind.
    EXPECT_EQ(TempTree::names(mountPoint_), (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_EQ(TempTree::names(root_ + "sub"), std::vector<std::string>{"b.txt"});
}

// A flush of the whole file system never reaches a driver in user space: copies put in place
// by a batch there, into several folders, are made durable by a flush of each folder, and
// every copy is told on the disk.
TEST_F(ExfatCopyTest, BatchCopiesAreFlushedFolderByFolderNeverByAWholeFlush) {
    std::atomic<int> wholeFlushes{0};
    std::atomic<int> folderFlushes{0};
    CopySystemCalls& calls = CopyCalls();
    calls.syncfs = [&](int fd) {
        ++wholeFlushes;
        return ::syncfs(fd);
    };
    calls.fsync = [&](int fd) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
            ++folderFlushes;
        return ::fsync(fd);
    };
    fs_.bindRoots(src_.root(), root_);
    std::vector<CopyRequest> requests;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt";
        CopyRequest r;
        r.slot = static_cast<std::size_t>(i);
        r.source = src_.file(name, "copy " + std::to_string(i), 1'600'000'000 + i);
        r.target = root_ + name;
        r.targetRoot = root_;
        r.expectation.targetMustBeAbsent = true;
        stdfs::create_directories(root_ + "d" + std::to_string(i % 4));
        requests.push_back(std::move(r));
    }
    std::vector<SettledCopy> told;
    {
        std::unique_ptr<CopyBatch> batch = fs_.beginCopyBatch();
        ASSERT_TRUE(batch);
        std::vector<bool> staged;
        batch->stageAhead(requests, staged);
        for (const CopyRequest& r : requests) {
            ASSERT_TRUE(batch->ready(r.slot)) << r.target;
            EXPECT_EQ(batch->commit(r.slot), CopyResult::Copied) << r.target;
            for (const SettledCopy& copy : batch->settled())
                told.push_back(copy);
        }
        for (const SettledCopy& copy : batch->settle())
            told.push_back(copy);
    }
    CopyCalls() = CopySystemCalls::real();
    EXPECT_EQ(wholeFlushes.load(), 0);
    EXPECT_GE(folderFlushes.load(), 4);
    ASSERT_EQ(told.size(), requests.size());
    for (const SettledCopy& copy : told)
        EXPECT_EQ(copy.error, 0) << copy.slot;
    for (const CopyRequest& r : requests)
        EXPECT_EQ(TempTree::read(r.target), TempTree::read(r.source));
}

// Folders a pass made ahead for rows a Stop left are removed again without a copy in them; the
// next copies into new folders on this file system, flushed folder by folder, must not fail on
// the removed folders' absence.
TEST_F(ExfatCopyTest, BatchCopiesFlushAfterFoldersMadeAheadWereRemovedUnused) {
    fs_.bindRoots(src_.root(), root_);
    ASSERT_TRUE(fs_.createFolder(root_ + "new", root_, src_.folder("new")));
    ASSERT_TRUE(fs_.createFolder(root_ + "new/sub", root_, src_.folder("new/sub")));
    {
        std::unique_ptr<CopyBatch> stopped = fs_.beginCopyBatch();
        ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->settle().size(), 0u);
        stopped->removeEmptyFolder(root_ + "new/sub", root_);
        stopped->removeEmptyFolder(root_ + "new", root_);
    }
    EXPECT_EQ(TempTree::names(mountPoint_), std::vector<std::string>{});

    ASSERT_TRUE(fs_.createFolder(root_ + "later", root_, src_.folder("later")));
    CopyRequest r;
    r.slot = 0;
    r.source = src_.file("later/f.txt", "copied later", 1'600'000'000);
    r.target = root_ + "later/f.txt";
    r.targetRoot = root_;
    r.expectation.targetMustBeAbsent = true;
    std::vector<SettledCopy> told;
    {
        std::unique_ptr<CopyBatch> batch = fs_.beginCopyBatch();
        ASSERT_TRUE(batch);
        std::vector<bool> staged;
        batch->stageAhead({r}, staged);
        ASSERT_TRUE(batch->ready(0));
        EXPECT_EQ(batch->commit(0), CopyResult::Copied);
        for (const SettledCopy& copy : batch->settled())
            told.push_back(copy);
        for (const SettledCopy& copy : batch->settle())
            told.push_back(copy);
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].error, 0) << std::strerror(told[0].error);
    EXPECT_EQ(TempTree::read(r.target), "copied later");
}

}  // namespace
}  // namespace pairwell::testing
