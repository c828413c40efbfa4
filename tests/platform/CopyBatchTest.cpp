// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"
#include "platform/SafeCopy.h"

namespace pairwell::testing {
namespace {

namespace stdfs = std::filesystem;

std::vector<std::string> Temporaries(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& e : stdfs::recursive_directory_iterator(root))
        if (FileSystemServices::isTemporaryCopyName(e.path().filename().string()))
            found.push_back(e.path().string());
    return found;
}

std::string NameOfFd(int fd) {
    char link[4096];
    const ssize_t n =
        readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link - 1);
    if (n <= 0)
        return {};
    return stdfs::path(std::string(link, static_cast<std::size_t>(n))).filename().string();
}

// Records the flushes and renames every copy makes: a temporary counts as flushed by an fsync
// of its own descriptor, or by a syncfs while it is on the disk's folders.
class FlushRecorder {
  public:
    explicit FlushRecorder(std::string root) : root_(std::move(root)) {
        CopySystemCalls& calls = CopyCalls();
        calls.fsync = [this](int fd) {
            flushed_.insert(NameOfFd(fd));
            return failFsync ? (errno = EIO, -1) : ::fsync(fd);
        };
        calls.syncfs = [this](int fd) {
            ++syncfsCalls;
            for (const std::string& temp : Temporaries(root_))
                flushed_.insert(stdfs::path(temp).filename().string());
            return failSyncfs ? (errno = EIO, -1) : ::syncfs(fd);
        };
        calls.renameat2 = [this](int from, const char* old, int to, const char* name, unsigned f) {
            rename(old, name);
            return ::renameat2(from, old, to, name, f);
        };
        calls.renameat = [this](int from, const char* old, int to, const char* name) {
            rename(old, name);
            return ::renameat(from, old, to, name);
        };
    }
    ~FlushRecorder() { CopyCalls() = CopySystemCalls::real(); }

    bool failFsync = false;
    bool failSyncfs = false;
    int syncfsCalls = 0;
    std::vector<std::string> unflushedRenames;
    std::vector<std::string> renamedTo;  // the final names, in the order they were put in place

  private:
    void rename(const char* old, const char* name) {
        if (!flushed_.count(old))
            unflushedRenames.push_back(old);
        renamedTo.push_back(name);
    }
    std::string root_;
    std::set<std::string> flushed_;
};

class CopyBatchTest : public ::testing::Test {
  protected:
    // A batch holds at most a quarter of the open-file limit: 300 files need more than the
    // common soft limit of 1,024, so the test asks for the hard limit.
    void SetUp() override {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        openFileLimit = limit.rlim_cur;
    }
    rlim_t openFileLimit = 0;
    void TearDown() override { CopyCalls() = CopySystemCalls::real(); }

    // Requests for count files into target: the odd ones new, the even ones replacing a file
    // the comparison saw.
    std::vector<CopyRequest> Requests(int count) {
        std::vector<CopyRequest> requests;
        for (int i = 0; i < count; ++i) {
            const std::string name = "sub/f" + std::to_string(i) + ".txt";
            CopyRequest r;
            r.slot = static_cast<std::size_t>(i);
            r.source = src.file(name, "new " + std::to_string(i), 1'700'000'000 + i);
            r.target = dst.path(name);
            r.targetRoot = dst.root();
            if (i % 2 == 0) {
                dst.file(name, "old", 1'600'000'000);
                struct stat st;
                lstat(r.target.c_str(), &st);
                r.expectation.targetModified = FileTime{
                    st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec), true};
            } else {
                r.expectation.targetMustBeAbsent = true;
            }
            requests.push_back(std::move(r));
        }
        dst.folder("sub");
        return requests;
    }

    TempTree src;
    TempTree dst;
    PosixFileSystem fs;
};

// Whatever the batch's size (one file is flushed alone, many by one flush of the disk), the
// number of workers and whether the batch is written in the background, every file is flushed
// before its rename and the files go in place in the order of their slots.
TEST_F(CopyBatchTest, EveryCopyIsFlushedBeforeItsRenameAndPutInPlaceInOrder) {
    struct Case {
        int files;
        const char* threads;
        bool ahead;
    };
    for (const Case& c : {Case{1, "1", false}, Case{2, "4", false}, Case{40, "1", false},
                          Case{300, "4", false}, Case{2, "4", true}, Case{300, "4", true}}) {
        SCOPED_TRACE(std::to_string(c.files) + " files, " + c.threads + " threads" +
                     (c.ahead ? ", in the background" : ""));
        if (static_cast<rlim_t>(c.files) * 4 >= openFileLimit) {
            std::cout << "[  SKIPPED ] " << c.files << " files: the open-file limit ("
                      << openFileLimit << ") holds a smaller batch\n";
            continue;
        }
        stdfs::remove_all(dst.path("sub"));
        setenv("PAIRWELL_THREADS", c.threads, 1);
        fs.bindRoots(src.root(), dst.root());
        std::vector<CopyRequest> requests = Requests(c.files);
        FlushRecorder recorder(dst.root());
        {
            std::unique_ptr<CopyBatch> batch = fs.beginCopyBatch();
            ASSERT_TRUE(batch);
            std::vector<bool> staged;
            ASSERT_EQ(
                c.ahead ? batch->stageAhead(requests, staged) : batch->stage(requests, staged),
                requests.size());
            EXPECT_EQ(std::count(staged.begin(), staged.end(), true), c.files);
            for (const CopyRequest& r : requests) {
                EXPECT_TRUE(batch->ready(r.slot)) << r.target;
                EXPECT_EQ(batch->commit(r.slot), CopyResult::Copied) << r.target;
            }
            batch->settle();
        }
        unsetenv("PAIRWELL_THREADS");
        EXPECT_EQ(recorder.unflushedRenames, std::vector<std::string>{});
        std::vector<std::string> expected;
        for (const CopyRequest& r : requests) {
            expected.push_back(stdfs::path(r.target).filename().string());
            EXPECT_EQ(TempTree::read(r.target), TempTree::read(r.source));
        }
        EXPECT_EQ(recorder.renamedTo, expected);
        EXPECT_EQ(Temporaries(dst.root()), std::vector<std::string>{});
    }
}

// A batch whose flush fails keeps none of its copies, nor any temporary file; so does a batch
// dropped before its copies were put in place (a Stop), and the old targets stay whole. A batch
// flushed in the background tells its failure when its copies are asked for.
TEST_F(CopyBatchTest, AFailedOrDroppedBatchLeavesNoTemporaryFile) {
    struct Case {
        const char* name;
        int files;
        bool failFsync;
        bool failSyncfs;
        bool expectStaged;
        bool ahead = false;
    };
    const Case cases[] = {
        {"flush of one file fails", 1, true, false, false},
        {"flush of the disk fails", 12, false, true, false},
        {"dropped before commit", 12, false, false, true},
        {"flush of one file fails in the background", 1, true, false, false, true},
        {"flush of the disk fails in the background", 12, false, true, false, true},
        {"dropped while flushed in the background", 12, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stdfs::remove_all(dst.path("sub"));
        fs.bindRoots(src.root(), dst.root());
        std::vector<CopyRequest> requests = Requests(c.files);
        FlushRecorder recorder(dst.root());
        recorder.failFsync = c.failFsync;
        recorder.failSyncfs = c.failSyncfs;
        {
            std::unique_ptr<CopyBatch> batch = fs.beginCopyBatch();
            std::vector<bool> staged;
            if (c.ahead) {
                batch->stageAhead(requests, staged);
                EXPECT_EQ(std::count(staged.begin(), staged.end(), true), c.files);
                // A batch to be dropped is not waited for: its flush may still run then.
                if (!c.expectStaged)
                    for (const CopyRequest& r : requests)
                        staged[r.slot] = batch->ready(r.slot);
            } else {
                batch->stage(requests, staged);
            }
            EXPECT_EQ(std::count(staged.begin(), staged.end(), true), c.expectStaged ? c.files : 0);
            if (!c.expectStaged) {
                EXPECT_EQ(Temporaries(dst.root()), std::vector<std::string>{});
            }
            for (const CopyRequest& r : requests)
                if (!staged[r.slot]) {
                    EXPECT_EQ(batch->commit(r.slot), CopyResult::Failed);
                }
        }
        EXPECT_EQ(Temporaries(dst.root()), std::vector<std::string>{});
        EXPECT_EQ(recorder.renamedTo, std::vector<std::string>{});
        for (const CopyRequest& r : requests)
            if (r.expectation.targetMustBeAbsent)
                EXPECT_FALSE(stdfs::exists(r.target));
            else
                EXPECT_EQ(TempTree::read(r.target), "old");
    }
}

// The old copy of each replacement goes to the trash with its staged copy: made durable by the
// batch's flush before the replacement is put in place, and taken back with the copy when the
// batch fails, is dropped, or finds its target changed, so the trash never holds a kept copy of a
// file that was not replaced.
TEST_F(CopyBatchTest, KeptOldCopiesAreFlushedBeforeTheirReplacementAndGoWithTheirCopy) {
    struct Case {
        const char* name;
        bool failSyncfs;
        bool commit;
        bool changeTargets;  // after staging, so the commit finds them changed
        bool replaced;
    };
    const Case cases[] = {
        {"replaced", false, true, false, true},
        {"flush of the disk fails", true, true, false, false},
        {"dropped before commit", false, false, false, false},
        {"targets changed after staging", false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stdfs::remove_all(dst.path("sub"));
        TempTree data;
        setenv("XDG_DATA_HOME", data.root().c_str(), 1);
        const std::string trashFiles = data.path("Trash/files");
        fs.bindRoots(src.root(), dst.root());
        std::vector<CopyRequest> requests = Requests(12);
        for (CopyRequest& r : requests)
            r.keepReplaced = !r.expectation.targetMustBeAbsent;
        // The trash entries there were when the disk was last flushed, and the replacements put
        // in place while their kept copy was not yet flushed.
        std::set<std::string> flushedInTrash;
        std::vector<std::string> replacedUnflushed;
        CopySystemCalls& calls = CopyCalls();
        calls.syncfs = [&](int fd) {
            if (stdfs::exists(trashFiles))
                for (const auto& e : stdfs::directory_iterator(trashFiles))
                    flushedInTrash.insert(e.path().filename().string());
            return c.failSyncfs ? (errno = EIO, -1) : ::syncfs(fd);
        };
        calls.renameat = [&](int from, const char* old, int to, const char* name) {
            if (!flushedInTrash.count(name))
                replacedUnflushed.push_back(name);
            return ::renameat(from, old, to, name);
        };
        {
            std::unique_ptr<CopyBatch> batch = fs.beginCopyBatch();
            std::vector<bool> staged;
            batch->stageAhead(requests, staged);
            for (const CopyRequest& r : requests)
                staged[r.slot] = batch->ready(r.slot);
            if (c.changeTargets)
                for (const CopyRequest& r : requests)
                    if (r.keepReplaced)
                        dst.file(stdfs::relative(r.target, dst.root()).string(), "edited",
                                 1'650'000'000);
            if (c.commit)
                for (const CopyRequest& r : requests)
                    if (r.keepReplaced && staged[r.slot])
                        batch->commit(r.slot);
        }
        CopyCalls() = CopySystemCalls::real();
        unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(replacedUnflushed, std::vector<std::string>{});
        std::set<std::string> kept;
        if (stdfs::exists(trashFiles))
            for (const auto& e : stdfs::directory_iterator(trashFiles)) {
                kept.insert(e.path().filename().string());
                EXPECT_EQ(TempTree::read(e.path().string()), "old");
                EXPECT_TRUE(stdfs::exists(
                    data.path("Trash/info/" + e.path().filename().string() + ".trashinfo")));
            }
        std::set<std::string> replaced;
        for (const CopyRequest& r : requests)
            if (r.keepReplaced) {
                const std::string now = TempTree::read(r.target);
                EXPECT_EQ(now, c.replaced        ? TempTree::read(r.source)
                               : c.changeTargets ? std::string("edited")
                                                 : std::string("old"));
                if (c.replaced)
                    replaced.insert(stdfs::path(r.target).filename().string());
            }
        EXPECT_EQ(kept, replaced);
        EXPECT_EQ(Temporaries(dst.root()), std::vector<std::string>{});
    }
}

// A copy put in place counts only once the flush that covers its new name answered, and that
// flush's failure fails it with its error: the folder's flush after a copy flushed alone, the
// flush of the disk by the next batch, or the closing flush of the folder or of the disk. Each
// copy put in place is told once, whoever tells it.
TEST_F(CopyBatchTest, EachCopyPutInPlaceIsToldOnceWithTheErrorOfTheFlushCoveringIt) {
    enum class Fails { Nothing, FolderFlush, WholeFlushAfterRenames };
    struct Case {
        const char* name;
        int files;    // in the first batch, put in place before the second is staged
        int second;   // files of a second batch, staged once the first is in place
        int folders;  // the files spread over this many folders
        Fails fails;
        bool firstFails;   // the first batch's copies are told failed
        bool secondFails;  // and those of the second
    };
    const Case cases[] = {
        {"all flushes answer", 12, 12, 4, Fails::Nothing, false, false},
        {"copies flushed alone, their folder's flush fails", 2, 0, 1, Fails::FolderFlush, true,
         false},
        {"closing flush of the one folder fails", 12, 0, 1, Fails::FolderFlush, true, false},
        {"closing flush of the disk fails", 12, 0, 4, Fails::WholeFlushAfterRenames, true, false},
        // The second batch's own flush covers the first batch's new names; its copies are
        // then not ready, and made alone by the caller.
        {"the next batch's flush of the disk fails", 12, 12, 1, Fails::WholeFlushAfterRenames, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stdfs::remove_all(dst.path("sub"));
        for (int f = 0; f < c.folders; ++f)
            stdfs::remove_all(dst.path("d" + std::to_string(f)));
        fs.bindRoots(src.root(), dst.root());
        std::vector<CopyRequest> requests = Requests(c.files + c.second);
        // Spread over folders of their own, so that several are dirty at the close.
        for (std::size_t k = 0; k < requests.size(); ++k) {
            CopyRequest& r = requests[k];
            const std::string folder = "d" + std::to_string(k % c.folders);
            const std::string name = folder + "/" + stdfs::path(r.target).filename().string();
            dst.folder(folder);
            if (!r.expectation.targetMustBeAbsent) {
                stdfs::rename(r.target, dst.path(name));
            }
            r.target = dst.path(name);
        }
        std::atomic<int> renames{0};
        CopySystemCalls& calls = CopyCalls();
        calls.fsync = [&](int fd) {
            struct stat st;
            if (c.fails == Fails::FolderFlush && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
                return errno = EIO, -1;
            return ::fsync(fd);
        };
        calls.syncfs = [&](int fd) {
            if (c.fails == Fails::WholeFlushAfterRenames && renames.load() > 0)
                return errno = EIO, -1;
            return ::syncfs(fd);
        };
        calls.renameat2 = [&](int from, const char* old, int to, const char* name, unsigned f) {
            ++renames;
            return ::renameat2(from, old, to, name, f);
        };
        calls.renameat = [&](int from, const char* old, int to, const char* name) {
            ++renames;
            return ::renameat(from, old, to, name);
        };
        std::map<std::size_t, std::vector<int>> told;  // slot -> each error it was told with
        auto tell = [&](const std::vector<SettledCopy>& settled) {
            for (const SettledCopy& copy : settled)
                told[copy.slot].push_back(copy.error);
        };
        std::set<std::size_t> committed;
        {
            std::unique_ptr<CopyBatch> batch = fs.beginCopyBatch();
            auto run = [&](std::size_t from, std::size_t count) {
                const std::vector<CopyRequest> part(requests.begin() + from,
                                                    requests.begin() + from + count);
                std::vector<bool> staged;
                ASSERT_EQ(batch->stageAhead(part, staged), part.size());
                for (const CopyRequest& r : part) {
                    if (!batch->ready(r.slot))
                        continue;
                    if (batch->commit(r.slot) == CopyResult::Copied)
                        committed.insert(r.slot);
                    tell(batch->settled());
                }
            };
            run(0, static_cast<std::size_t>(c.files));
            if (c.second > 0)
                run(static_cast<std::size_t>(c.files), static_cast<std::size_t>(c.second));
            tell(batch->settle());
            tell(batch->settle());  // nothing is told twice
        }
        CopyCalls() = CopySystemCalls::real();
        std::map<std::size_t, std::vector<int>> expected;
        for (const std::size_t slot : committed) {
            const bool first = slot < static_cast<std::size_t>(c.files);
            expected[slot] = {(first ? c.firstFails : c.secondFails) ? EIO : 0};
        }
        // Every copy of the first batch went in place; the second's only where its flush held.
        EXPECT_EQ(std::count_if(
                      committed.begin(), committed.end(),
                      [&](std::size_t slot) { return slot < static_cast<std::size_t>(c.files); }),
                  c.files);
        EXPECT_EQ(told, expected);
        EXPECT_EQ(Temporaries(dst.root()), std::vector<std::string>{});
    }
}

// The caller's user interface runs while a batch written in the background is waited for; an
// error it throws goes on to the caller with the batch whole: the copies still go in place
// when asked for again, and nothing is left behind.
TEST_F(CopyBatchTest, AnErrorThrownWhileABatchIsWaitedForLeavesTheBatchWhole) {
    stdfs::remove_all(dst.path("sub"));
    fs.bindRoots(src.root(), dst.root());
    std::vector<CopyRequest> requests = Requests(12);
    CopyCalls().syncfs = [](int fd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return ::syncfs(fd);
    };
    int calls = 0;
    fs.watchCopies({nullptr, [&calls] {
                        if (++calls == 1)
                            throw std::runtime_error("the window was closed");
                    }});
    {
        std::unique_ptr<CopyBatch> batch = fs.beginCopyBatch();
        std::vector<bool> staged;
        batch->stageAhead(requests, staged);
        EXPECT_THROW(batch->ready(requests[0].slot), std::runtime_error);
        for (const CopyRequest& r : requests) {
            ASSERT_TRUE(batch->ready(r.slot)) << r.target;
            EXPECT_EQ(batch->commit(r.slot), CopyResult::Copied) << r.target;
        }
        EXPECT_EQ(batch->settle().size(), requests.size());
    }
    fs.watchCopies({});
    CopyCalls() = CopySystemCalls::real();
    EXPECT_GT(calls, 0);
    for (const CopyRequest& r : requests)
        EXPECT_EQ(TempTree::read(r.target), TempTree::read(r.source));
    EXPECT_EQ(Temporaries(dst.root()), std::vector<std::string>{});
}

}  // namespace
}  // namespace pairwell::testing
