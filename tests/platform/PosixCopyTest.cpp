// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/ScratchMount.h"
#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"

namespace pairwell::testing {
namespace {

namespace stdfs = std::filesystem;

// Runs PosixFileSystem's copyFile and createFolder against real temporary folders and judges them
// by the result code and by what is left on disk. A test puts a source in one tree, prepares the
// target side in another, and passes an expectation saying whether the target must be absent or
// must still carry a given time. After the call it reads the target back. Listing the target
// folder also shows that no temporary file stayed behind, since a leftover would appear as an
// extra name.
const CopyExpectation kAbsent{.targetMustBeAbsent = true, .targetModified = {}};
// Takes the target's modification time as it is at this moment, to the nanosecond, so call it
// before the test changes the file: a later call would simply accept the change.
CopyExpectation Unchanged(const std::string& path) {
    struct stat st = TempTree::linkStatus(path);
    return {.targetMustBeAbsent = false,
            .targetModified =
                FileTime{st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec), true}};
}

// GoogleTest builds a new fixture object for each test, so files made in one test never show up in
// another.
class PosixCopyTest : public ::testing::Test {
  protected:
    TempTree src;
    TempTree dst;
    PosixFileSystem fs;
};

TEST_F(PosixCopyTest, NewFileGetsBytesNanosecondTimeAndPermissionsWithoutSetuid) {
    // The length is passed explicitly because the bytes start with a NUL; built from the bare
    // literal, the string would be empty.
    std::string source = src.file("a.bin", std::string("\0\x01zz", 4), 1'500'000'000, 123'456'789);
    chmod(source.c_str(), 04751);
    ASSERT_EQ(fs.copyFile(source, dst.path("a.bin"), dst.root(), kAbsent), CopyResult::Copied);

    struct stat st = TempTree::linkStatus(dst.path("a.bin"));
    EXPECT_EQ(TempTree::read(dst.path("a.bin")), std::string("\0\x01zz", 4));
    EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789);
    // The mask 07777 keeps the setuid bit in view: had it been carried over, this would read 04751
    // instead of 0751.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(TempTree::names(dst.root()), std::vector<std::string>{"a.bin"});
}

TEST_F(PosixCopyTest, ReplacementOverwritesOnlyTheTargetTheComparisonSaw) {
    std::string source = src.file("f.txt", "new", 1'700'000'000);
    std::string target = dst.file("f.txt", "old", 1'600'000'000);
    // Read while the target's time is 1'600'000'000; the object keeps that value when the file's
    // time moves on below.
    CopyExpectation seen = Unchanged(target);

    TempTree::setTime(target, 1'650'000'000);  // someone saved it since
    EXPECT_EQ(fs.copyFile(source, target, dst.root(), seen), CopyResult::TargetChanged);
    EXPECT_EQ(TempTree::read(target), "old");

    // With the old time back, the same expectation matches again, so the refusal above came from
    // the time alone.
    TempTree::setTime(target, 1'600'000'000);
    EXPECT_EQ(fs.copyFile(source, target, dst.root(), seen), CopyResult::Copied);
    EXPECT_EQ(TempTree::read(target), "new");
    EXPECT_EQ(TempTree::names(dst.root()), std::vector<std::string>{"f.txt"});
}

TEST_F(PosixCopyTest, NewFileNeverReplacesAFileThatAppeared) {
    std::string source = src.file("f.txt", "mine");
    std::string target = dst.file("f.txt", "theirs");
    EXPECT_EQ(fs.copyFile(source, target, dst.root(), kAbsent), CopyResult::TargetChanged);
    EXPECT_EQ(TempTree::read(target), "theirs");
    EXPECT_EQ(TempTree::names(dst.root()), std::vector<std::string>{"f.txt"});
}

// A link standing where a new file is to go is neither written through nor replaced: the
// user made it, and the row fails.
TEST_F(PosixCopyTest, TargetThatIsALinkIsKeptAndNeverWrittenThrough) {
    TempTree outside;
    std::string victim = outside.file("victim.txt", "keep");
    std::string source = src.file("f.txt", "copied");
    dst.symlink(victim, "f.txt");
    EXPECT_EQ(fs.copyFile(source, dst.path("f.txt"), dst.root(), kAbsent),
              CopyResult::TargetChanged);
    EXPECT_TRUE(S_ISLNK(TempTree::linkStatus(dst.path("f.txt")).st_mode));
    EXPECT_EQ(TempTree::read(victim), "keep");
    EXPECT_EQ(TempTree::names(dst.root()), std::vector<std::string>{"f.txt"});
}

TEST_F(PosixCopyTest, LinkedFolderBelowTheRootIsNeverCrossed) {
    TempTree outside;
    std::string source = src.file("sub/f.txt", "x");
    dst.folder("real");
    dst.symlink(outside.root(), "sub");
    // A second link one level down, behind a real folder: checking just the first folder below the
    // root would miss it.
    dst.symlink(outside.root(), "real/deeper");
    EXPECT_EQ(fs.copyFile(source, dst.path("sub/f.txt"), dst.root(), kAbsent), CopyResult::Failed);
    EXPECT_EQ(fs.copyFile(source, dst.path("real/deeper/f.txt"), dst.root(), kAbsent),
              CopyResult::Failed);
    EXPECT_FALSE(fs.createFolder(dst.path("sub/new"), dst.root(), ""));
    EXPECT_FALSE(fs.createFolder(dst.path("real/deeper/new"), dst.root(), ""));
    EXPECT_TRUE(TempTree::names(outside.root()).empty());
    // A real folder below the root works, and the root itself may be reached through a link.
    EXPECT_TRUE(fs.createFolder(dst.path("real/new"), dst.root(), ""));
    // Here the link is part of the root path itself; below it lie only the real folders real/new.
    TempTree links;
    links.symlink(dst.root(), "root");
    EXPECT_EQ(fs.copyFile(source, links.path("root/real/new/f.txt"), links.path("root/"), kAbsent),
              CopyResult::Copied);
}

TEST_F(PosixCopyTest, MissingSourceOrFolderFailsAndKeepsTheTarget) {
    std::string target = dst.file("f.txt", "old");
    // The expectation fits the target, which leaves the missing source as the reason for the
    // failure.
    EXPECT_EQ(fs.copyFile(src.path("gone.txt"), target, dst.root(), Unchanged(target)),
              CopyResult::Failed);
    std::string source = src.file("f.txt", "x");
    EXPECT_EQ(fs.copyFile(source, dst.path("no/such/f.txt"), dst.root(), kAbsent),
              CopyResult::Failed);
    // This target does not lie below the root passed with it.
    EXPECT_EQ(fs.copyFile(source, "/elsewhere/f.txt", dst.root(), kAbsent), CopyResult::Failed);
    EXPECT_EQ(TempTree::read(target), "old");
    EXPECT_EQ(TempTree::names(dst.root()), std::vector<std::string>{"f.txt"});
}

TEST_F(PosixCopyTest, ReadOnlyTargetFolderFailsAndLeavesNoTemporaryFile) {
    std::string source = src.file("f.txt", "new", 1'700'000'000);
    std::string folder = dst.folder("ro");
    std::string target = dst.file("ro/f.txt", "old", 1'600'000'000);
    CopyExpectation seen = Unchanged(target);
    // Declared in the test's own scope so that a mount placed in it lasts through the checks
    // below.
    std::optional<ScratchMount> mount;
    if (!MakeReadOnly(folder, mount))
        GTEST_SKIP() << "the folder cannot be made read-only here (a mount was refused)";
    EXPECT_EQ(fs.copyFile(source, target, dst.root(), seen), CopyResult::Failed);
    EXPECT_EQ(TempTree::read(target), "old");
    EXPECT_EQ(TempTree::names(folder), std::vector<std::string>{"f.txt"});
}

// A disk that fills up part-way through the copy: a small tmpfs as root, else a file-size limit.
TEST_F(PosixCopyTest, FullDiskPartWayKeepsTheOldTarget) {
    std::string source = src.file("big.bin", std::string(2 << 20, 'b'), 1'700'000'000);
    std::string folder = dst.folder("small");
    std::optional<ScratchMount> mount;
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    bool limited = false;
    if (geteuid() == 0) {
        mount.emplace(ScratchMount::Tmpfs(folder, 512));
        if (!mount->ok())
            GTEST_SKIP() << "running as root and mounting a tmpfs was refused";
    }
    // Written after the mount, because a tmpfs mounted over the folder later would hide it.
    std::string target = dst.file("small/big.bin", "old", 1'600'000'000);
    CopyExpectation seen = Unchanged(target);
    if (!mount) {
        // By default SIGXFSZ ends the process; ignored, it lets the write over the limit fail with
        // EFBIG, an error the copy can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit drops, to 1 MiB against a 2 MiB source. The hard limit stays, so an
        // unprivileged process can raise the soft one again.
        rlimit small{1 << 20, saved.rlim_max};
        limited = setrlimit(RLIMIT_FSIZE, &small) == 0;
        if (!limited)
            GTEST_SKIP() << "no way to fill a disk here";
    }
    CopyResult result = fs.copyFile(source, target, dst.root(), seen);
    // Restored before the checks, so that a failing one cannot leave the limit on the rest of the
    // test program.
    if (limited)
        setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(result, CopyResult::Failed);
    EXPECT_EQ(TempTree::read(target), "old");
    EXPECT_EQ(TempTree::names(folder), std::vector<std::string>{"big.bin"});
}

// The temporary file, caught by watching the folder: a name the walk leaves out, short enough
// beside a target name of the longest length.
TEST_F(PosixCopyTest, TemporaryNameIsRecognisedAndFitsBesideA255ByteName) {
    // 251 letters and the 4 of ".txt" make 255 bytes, the longest name Linux file systems usually
    // take, so a temporary name formed by adding to the target's would not fit.
    std::string longName(251, 'n');
    longName += ".txt";
    std::string source = src.file(longName, "x");
    // Non-blocking, so that if no event came the read below fails at once instead of hanging the
    // test.
    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // The watch has to be in place before the copy, as inotify reports nothing that happened
    // earlier.
    inotify_add_watch(watch, dst.root().c_str(), IN_CREATE);
    ASSERT_EQ(fs.copyFile(source, dst.path(longName), dst.root(), kAbsent), CopyResult::Copied);

    alignas(inotify_event) char buffer[4096];
    ssize_t length = read(watch, buffer, sizeof buffer);
    close(watch);
    ASSERT_GT(length, 0);
    // The first event in the buffer is the first name created in the folder, which must be the
    // temporary and not the target.
    auto* event = reinterpret_cast<inotify_event*>(buffer);
    std::string created = event->name;
    EXPECT_TRUE(FileSystemServices::isTemporaryCopyName(created)) << created;
    EXPECT_LE(created.size(), 255u);
    EXPECT_EQ(TempTree::names(dst.root()), std::vector<std::string>{longName});
}

TEST_F(PosixCopyTest, NameThatIsNotUtf8IsCopiedUnderItsExactName) {
    // The bytes ff and fe occur nowhere in valid UTF-8, so any conversion of the name on the way
    // would alter or reject it.
    const std::string name = "caf\xe9-\xff\xfe.txt";
    std::string source = src.file(name, "latin-1");
    ASSERT_EQ(fs.copyFile(source, dst.path(name), dst.root(), kAbsent), CopyResult::Copied);
    EXPECT_EQ(TempTree::names(dst.root()), std::vector<std::string>{name});
}

TEST_F(PosixCopyTest, SparseFileOver2GiBKeepsItsSizeAndHoles) {
    // 2,147,483,648 + 12,288 = 2,147,495,936 bytes, past the largest signed 32-bit value, so a
    // size or offset cut to 32 bits would show.
    const off_t size = (off_t{2} << 30) + 4096 * 3;
    std::string source = src.path("sparse.img");
    {
        int fd = open(source.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
        // Ends exactly at the file's size; everything between the two short writes is a hole.
        ASSERT_EQ(pwrite(fd, "tail", 4, size - 4), 4);
        close(fd);
    }
    ASSERT_EQ(fs.copyFile(source, dst.path("sparse.img"), dst.root(), kAbsent), CopyResult::Copied);
    struct stat st = TempTree::linkStatus(dst.path("sparse.img"));
    EXPECT_EQ(st.st_size, size);
    // st_blocks counts units of 512 bytes. A copy that wrote the hole out as zeros would take
    // about 2 GiB, far over this 64 MiB bound.
    EXPECT_LT(st.st_blocks * 512, off_t{64} << 20);
    int fd = open(dst.path("sparse.img").c_str(), O_RDONLY);
    // One byte more than is read, zeroed, so the text is terminated for the string comparison.
    char tail[5] = {};
    ASSERT_EQ(pread(fd, tail, 4, size - 4), 4);
    close(fd);
    EXPECT_STREQ(tail, "tail");
}

}  // namespace
}  // namespace pairwell::testing
