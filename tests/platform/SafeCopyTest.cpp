// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/TempTree.h"
#include "platform/AtomicFile.h"
#include "platform/PosixFileSystem.h"
#include "platform/SafeCopy.h"

namespace pairwell::testing {
namespace {

namespace stdfs = std::filesystem;

// Writes a user's file in the place of path, as someone saving it at that moment would.
void SaveUsersFile(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, "user's", 6), 6);
    close(fd);
}

const CopyExpectation kAbsent{.targetMustBeAbsent = true, .targetModified = {}};

// Every test starts and ends with the real system calls.
class SafeCopyTest : public ::testing::Test {
  protected:
    void TearDown() override { CopyCalls() = CopySystemCalls::real(); }

    // A file of 1 MiB whose data is 4 bytes at the start: the rest is a hole up to the end.
    std::string SparseTailSource() {
        std::string path = src.path("tail.img");
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(pwrite(fd, "head", 4, 0), 4);
        EXPECT_EQ(ftruncate(fd, 1 << 20), 0);
        close(fd);
        TempTree::setTime(path, 1'500'000'000);
        return path;
    }

    TempTree src;
    TempTree dst;
    PosixFileSystem fs;
};

// A file system that refuses what it cannot hold: the copy goes on where the data and the time
// still arrive, fails where they cannot, and never leaves its temporary file behind.
TEST_F(SafeCopyTest, RestrictedFileSystemRefusalsFailOnlyWhereTheCopyIsWrong) {
    struct Case {
        const char* name;
        bool sparseTail;
        std::function<void(CopySystemCalls&)> refuse;
        CopyResult expected;
    };
    auto fail = [](int error) {
        return [error](auto&&...) {
            errno = error;
            return -1;
        };
    };
    const Case cases[] = {
        {"fchmod EPERM", false, [&](CopySystemCalls& c) { c.fchmod = fail(EPERM); },
         CopyResult::Copied},
        {"fchmod ENOSYS", false, [&](CopySystemCalls& c) { c.fchmod = fail(ENOSYS); },
         CopyResult::Copied},
        {"fchmod EOPNOTSUPP", false, [&](CopySystemCalls& c) { c.fchmod = fail(EOPNOTSUPP); },
         CopyResult::Copied},
        {"fchmod EIO", false, [&](CopySystemCalls& c) { c.fchmod = fail(EIO); },
         CopyResult::Failed},
        {"ftruncate refused on a dense file", false,
         [&](CopySystemCalls& c) { c.ftruncate = fail(EPERM); }, CopyResult::Copied},
        {"ftruncate refused, size right", true,
         [](CopySystemCalls& c) {
             // The driver sets the size and still answers an error.
             c.ftruncate = [](int fd, off_t size) {
                 ::ftruncate(fd, size);
                 errno = EPERM;
                 return -1;
             };
         },
         CopyResult::Copied},
        {"ftruncate refused, size wrong", true,
         [&](CopySystemCalls& c) { c.ftruncate = fail(EPERM); }, CopyResult::Failed},
        {"copy_file_range EXDEV", false, [&](CopySystemCalls& c) { c.copyFileRange = fail(EXDEV); },
         CopyResult::Copied},
        {"copy_file_range EOPNOTSUPP", true,
         [&](CopySystemCalls& c) { c.copyFileRange = fail(EOPNOTSUPP); }, CopyResult::Copied},
        {"copy_file_range ENOSYS", false,
         [&](CopySystemCalls& c) { c.copyFileRange = fail(ENOSYS); }, CopyResult::Copied},
        {"copy_file_range EIO", false, [&](CopySystemCalls& c) { c.copyFileRange = fail(EIO); },
         CopyResult::Failed},
        {"futimens EPERM: the time stays required", false,
         [&](CopySystemCalls& c) { c.futimens = fail(EPERM); }, CopyResult::Failed},
    };
    const std::string dense(300'000, 'd');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree target;
        std::string source =
            c.sparseTail ? SparseTailSource() : src.file("dense.bin", dense, 1'500'000'000);
        if (c.sparseTail &&
            TempTree::linkStatus(source).st_blocks * 512 >= TempTree::linkStatus(source).st_size) {
            ADD_FAILURE() << "the test folder keeps no holes; the case shows nothing";
            continue;
        }
        CopyCalls() = CopySystemCalls::real();
        c.refuse(CopyCalls());
        CopyResult result = fs.copyFile(source, target.path("copy"), target.root(), kAbsent);
        CopyCalls() = CopySystemCalls::real();

        EXPECT_EQ(result, c.expected);
        if (c.expected == CopyResult::Copied) {
            EXPECT_EQ(TempTree::names(target.root()), std::vector<std::string>{"copy"});
            struct stat st = TempTree::linkStatus(target.path("copy"));
            EXPECT_EQ(st.st_size, TempTree::linkStatus(source).st_size);
            EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000);
            std::string bytes = TempTree::read(target.path("copy"));
            EXPECT_TRUE(bytes == TempTree::read(source)) << "the bytes differ";
        } else {
            EXPECT_EQ(TempTree::names(target.root()), std::vector<std::string>{});
        }
    }
}

// The source swapped for a FIFO (or a device) after the comparison: the row fails at once. The
// copy runs in a child so a blocking open shows as a timeout, not a hung test.
TEST_F(SafeCopyTest, SpecialFileAsSourceFailsAtOnceWithoutBlocking) {
    std::string fifo = src.path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Each way in, through the file system and through the open alone.
    struct Way {
        std::string source;
        bool openOnly;
    };
    for (const Way& way : {Way{fifo, false}, Way{"/dev/zero", false}, Way{fifo, true}}) {
        SCOPED_TRACE(way.source + (way.openOnly ? " (open)" : " (copy)"));
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (way.openOnly)
                _exit(OpenSourceFile(AT_FDCWD, way.source.c_str()) == -1 && errno == EINVAL ? 0
                                                                                            : 1);
            PosixFileSystem childFs;
            CopyResult r = childFs.copyFile(way.source, dst.path("copy"), dst.root(), kAbsent);
            _exit(r == CopyResult::Failed ? 0 : 1);
        }
        int status = 0;
        pid_t done = 0;
        for (int i = 0; i < 500 && done == 0; ++i) {
            done = waitpid(child, &status, WNOHANG);
            if (done == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (done == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "blocked on the special file";
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "did not fail";
        EXPECT_EQ(TempTree::names(dst.root()), std::vector<std::string>{});
    }
}

// The opened source reads as an ordinary blocking file.
TEST_F(SafeCopyTest, PlainSourceOpensBlockingAndLinksAreNotFollowed) {
    std::string file = src.file("a.txt", "abc");
    src.symlink(file, "link");
    int fd = OpenSourceFile(AT_FDCWD, file.c_str());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);
    EXPECT_EQ(OpenSourceFile(AT_FDCWD, src.path("link").c_str()), -1);
}

// Where the no-replace rename or the hard link is missing (FUSE exFAT, FAT), a new file still
// never overwrites a file that appeared meanwhile; each step can meet such a file.
TEST_F(SafeCopyTest, NoReplaceFallbacksNeverOverwriteAFileThatAppeared) {
    struct Case {
        const char* name;
        int renameError;      // renameat2 answers this (0: real call)
        int linkError;        // linkat answers this (0: real call)
        bool appearAtRename;  // the user's file appears as renameat2 is tried
        bool appearAtLink;
        bool swapPlaceholder;  // the placeholder is replaced by a user's file
        CopyResult expected;
    };
    const Case cases[] = {
        {"no renameat2, link works", EINVAL, 0, false, false, false, CopyResult::Copied},
        {"no renameat2, file appears", EINVAL, 0, true, false, false, CopyResult::TargetChanged},
        {"no renameat2 nor links", ENOSYS, EPERM, false, false, false, CopyResult::Copied},
        {"no renameat2 nor links, ENOTSUP", ENOTSUP, EOPNOTSUPP, false, false, false,
         CopyResult::Copied},
        {"no links, file appears", EINVAL, EPERM, false, true, false, CopyResult::TargetChanged},
        {"placeholder replaced by a user", EINVAL, EPERM, false, false, true,
         CopyResult::TargetChanged},
        {"renameat2 EIO", EIO, 0, false, false, false, CopyResult::Failed},
    };
    static std::string target;
    static const Case* now = nullptr;
    static bool placeholderWasOldest = false;
    std::string source = src.file("new.txt", "fresh", 1'600'000'000, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempTree folder;
        target = folder.path("new.txt");
        now = &c;
        placeholderWasOldest = false;
        CopySystemCalls& calls = CopyCalls();
        calls = CopySystemCalls::real();
        calls.renameat2 = [](int d1, const char* a, int d2, const char* b, unsigned flags) {
            if (now->appearAtRename)
                SaveUsersFile(target);
            if (now->renameError == 0)
                return ::renameat2(d1, a, d2, b, flags);
            errno = now->renameError;
            return -1;
        };
        calls.linkat = [](int d1, const char* a, int d2, const char* b, int flags) {
            if (now->appearAtLink)
                SaveUsersFile(target);
            if (now->linkError == 0)
                return ::linkat(d1, a, d2, b, flags);
            errno = now->linkError;
            return -1;
        };
        calls.utimensat = [](int dir, const char* name, const timespec* times, int flags) {
            int r = ::utimensat(dir, name, times, flags);
            // The placeholder takes the oldest time under the final name.
            if (now->swapPlaceholder && std::string_view(name) == "new.txt" &&
                times[1].tv_sec == 0) {
                unlink(target.c_str());
                SaveUsersFile(target);
            }
            return r;
        };
        calls.renameat = [](int d1, const char* a, int d2, const char* b) {
            struct stat st = TempTree::linkStatus(target);
            placeholderWasOldest = st.st_size == 0 && st.st_mtim.tv_sec == 0;
            return ::renameat(d1, a, d2, b);
        };
        CopyResult result = fs.copyFile(source, target, folder.root(), kAbsent);
        calls = CopySystemCalls::real();

        EXPECT_EQ(result, c.expected);
        if (c.expected == CopyResult::Failed)
            EXPECT_EQ(TempTree::names(folder.root()), std::vector<std::string>{});
        else
            EXPECT_EQ(TempTree::names(folder.root()), std::vector<std::string>{"new.txt"});
        if (c.expected == CopyResult::Copied) {
            EXPECT_EQ(TempTree::read(target), "fresh");
            EXPECT_EQ(TempTree::linkStatus(target).st_mtim.tv_nsec, 5);
            if (c.linkError != 0) {
                EXPECT_TRUE(placeholderWasOldest) << "the placeholder was not the oldest file";
            }
        } else if (c.expected == CopyResult::TargetChanged) {
            EXPECT_EQ(TempTree::read(target), "user's");
        }
    }
}

// A failure after the final name was reserved leaves neither the placeholder nor the temporary.
TEST_F(SafeCopyTest, FailedRenameOverThePlaceholderRemovesBoth) {
    std::string source = src.file("new.txt", "fresh");
    CopySystemCalls& calls = CopyCalls();
    calls.renameat2 = [](int, const char*, int, const char*, unsigned) {
        errno = EINVAL;
        return -1;
    };
    calls.linkat = [](int, const char*, int, const char*, int) {
        errno = EPERM;
        return -1;
    };
    calls.renameat = [](int, const char*, int, const char*) {
        errno = EIO;
        return -1;
    };
    EXPECT_EQ(fs.copyFile(source, dst.path("new.txt"), dst.root(), kAbsent), CopyResult::Failed);
    EXPECT_EQ(TempTree::names(dst.root()), std::vector<std::string>{});
}

// New folders are never more open than their source folders; the umask may close them more.
TEST_F(SafeCopyTest, NewFolderTakesTheSourceFolderPermissionBits) {
    struct Case {
        const char* name;
        mode_t sourceMode;  // 0: no model folder
        mode_t umask;
        mode_t expected;
    };
    const Case cases[] = {
        {"private", 0700, 022, 0700},         {"group", 0750, 022, 0750},
        {"setgid dropped", 02755, 022, 0755}, {"umask narrows", 0777, 077, 0700},
        {"no model", 0, 022, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string model;
        if (c.sourceMode != 0) {
            model = src.folder(c.name);
            chmod(model.c_str(), c.sourceMode);
        }
        mode_t saved = umask(c.umask);
        bool made = fs.createFolder(dst.path(c.name), dst.root(), model);
        umask(saved);
        ASSERT_TRUE(made);
        EXPECT_EQ(TempTree::linkStatus(dst.path(c.name)).st_mode & 07777, c.expected);
    }
    // A model that is a link is not followed: the folder it points to gives nothing.
    std::string open = src.folder("open");
    chmod(open.c_str(), 0777);
    src.symlink(open, "linked");
    mode_t saved = umask(022);
    ASSERT_TRUE(fs.createFolder(dst.path("fromlink"), dst.root(), src.path("linked")));
    umask(saved);
    EXPECT_EQ(TempTree::linkStatus(dst.path("fromlink")).st_mode & 07777, 0755);
}

TEST_F(SafeCopyTest, TemporaryNamesAreRecognisedExactly) {
    const std::string own = TemporaryFileName();
    EXPECT_TRUE(IsTemporaryFileName(own)) << own;
    EXPECT_TRUE(FileSystemServices::isTemporaryCopyName(own));
    EXPECT_NE(TemporaryFileName(), own);
    EXPECT_TRUE(IsTemporaryFileName(TemporaryFileName(0x1234, 0xabcdef, 7)));
    for (const char* name : {
             ".pairwell-notes.part",
             ".pairwell-00001234-0000000000abcdef-00000007.partx",
             ".pairwell-00001234-0000000000ABCDEF-00000007.part",
             ".pairwell-1234-abcdef-7.part",
             ".pairwell-00001234-0000000000abcdef-0000007.part",
             ".pairwell-00001234_0000000000abcdef-00000007.part",
             "pairwell-00001234-0000000000abcdef-00000007.part",
         })
        EXPECT_FALSE(IsTemporaryFileName(name)) << name;
}

// The export's temporary follows the same scheme, so the walk skips it and a later run clears it.
TEST_F(SafeCopyTest, AtomicExportUsesTheSameTemporaryNames) {
    int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    inotify_add_watch(watch, dst.root().c_str(), IN_CREATE);
    ASSERT_EQ(WriteFileAtomically(dst.path("list.txt"), "rows"), "");
    alignas(inotify_event) char buffer[4096];
    ssize_t length = read(watch, buffer, sizeof buffer);
    close(watch);
    ASSERT_GT(length, 0);
    std::string created = reinterpret_cast<inotify_event*>(buffer)->name;
    EXPECT_TRUE(IsTemporaryFileName(created)) << created;
    EXPECT_EQ(TempTree::names(dst.root()), std::vector<std::string>{"list.txt"});
}

// Left-over temporaries: only this program's own, of this user, whose creator is gone.
TEST_F(SafeCopyTest, StaleTemporariesOfDeadRunsAreRemovedAndNothingElse) {
    const auto me = static_cast<std::uint32_t>(getpid());
    const std::uint64_t myStart = ProcessStartTime(me).value_or(0);
    if (myStart == 0)
        GTEST_SKIP() << "no /proc here: no creator can be told gone";
    const std::uint32_t noSuchPid = 0x7ffffff0;  // above any pid_max
    const std::string dead = TemporaryFileName(noSuchPid, 1234, 0);
    const std::string reused =
        TemporaryFileName(me, myStart + 1, 0);  // an earlier holder of my pid
    const std::string live = TemporaryFileName(me, myStart, 99);
    const std::string othersDead = TemporaryFileName(noSuchPid, 1234, 1);
    const std::string folderNamed = TemporaryFileName(noSuchPid, 1234, 2);
    for (const std::string& name : {dead, reused, live, othersDead})
        dst.file(name, "partial");
    dst.file(".pairwell-notes.part", "mine");
    dst.file(".pairwell-1a2b-3-4.part", "mine too");
    dst.folder(folderNamed);
    bool otherOwner = geteuid() == 0 && chown(dst.path(othersDead).c_str(), 12345, 12345) == 0;

    int fd = open(dst.root().c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(RemoveStaleTemporaries(fd), otherOwner ? 2 : 3);
    close(fd);

    std::vector<std::string> kept = {live, ".pairwell-notes.part", ".pairwell-1a2b-3-4.part",
                                     folderNamed};
    if (otherOwner)
        kept.push_back(othersDead);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(TempTree::names(dst.root()), kept);
}

// The first copy into a folder clears it; later ones leave it be.
TEST_F(SafeCopyTest, FirstCopyIntoAFolderClearsItOnce) {
    TempTree folder;
    const std::string dead = TemporaryFileName(0x7ffffff0, 1, 0);
    const std::string deadLater = TemporaryFileName(0x7ffffff0, 1, 1);
    folder.file(dead, "partial");
    std::string a = src.file("a.txt", "a");
    std::string b = src.file("b.txt", "b");
    ASSERT_EQ(fs.copyFile(a, folder.path("a.txt"), folder.root(), kAbsent), CopyResult::Copied);
    EXPECT_EQ(TempTree::names(folder.root()), (std::vector<std::string>{"a.txt"}));
    folder.file(deadLater, "partial");
    ASSERT_EQ(fs.copyFile(b, folder.path("b.txt"), folder.root(), kAbsent), CopyResult::Copied);
    EXPECT_EQ(TempTree::names(folder.root()),
              (std::vector<std::string>{deadLater, "a.txt", "b.txt"}));
}

}  // namespace
}  // namespace pairwell::testing
