// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

#include "fixtures/MemorySide.h"
#include "fixtures/ScratchMount.h"
#include "fixtures/TempTree.h"
#include "platform/PosixFileSystem.h"

namespace pairwell::testing {
namespace {

const FileTime kOld{1'600'000'000, 250'000'000, true};
const FileTime kNew{1'700'000'000, 500'000'000, true};

const CopyExpectation kAbsent{.targetMustBeAbsent = true, .targetModified = {}};
CopyExpectation Replacing(FileTime seen) {
    return {.targetMustBeAbsent = false, .targetModified = seen};
}

// A side held in memory and one on a scratch folder of this machine: every copy between them
// goes through a reader and the target's atomic write.
class TransferTest : public ::testing::Test {
  protected:
    TempTree tree;
    PosixFileSystem fs;
    MemorySide memory;
    LocalSide local{fs, tree.root()};
};

TEST_F(TransferTest, CopiesBothWaysWithTimeAndBytes) {
    memory.addFile("in/a.txt", "from memory", kNew);
    Transfer in(memory, local);
    ASSERT_EQ(in.localServices(), nullptr);
    tree.folder("in");
    ASSERT_EQ(in.copy("in/a.txt", "in/a.txt", kAbsent), CopyResult::Copied);
    EXPECT_EQ(TempTree::read(tree.path("in/a.txt")), "from memory");
    const std::optional<FileStatus> written = local.status("in/a.txt");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->modified, kNew);
    EXPECT_EQ(TempTree::linkStatus(tree.path("in/a.txt")).st_mode & 0777, 0644u);
    // No temporary left beside it.
    EXPECT_EQ(TempTree::names(tree.path("in")), std::vector<std::string>{"a.txt"});

    tree.file("out.bin", std::string(3 << 20, 'z'), kOld.seconds, kOld.nanoseconds);
    Transfer out(local, memory);
    std::atomic<std::int64_t> copied = 0;
    out.watchCopies({nullptr, {}, &copied});
    ASSERT_EQ(out.copy("out.bin", "back.bin", kAbsent), CopyResult::Copied);
    EXPECT_EQ(memory.bytesOf("back.bin"), std::string(3 << 20, 'z'));
    EXPECT_EQ(memory.files.at("back.bin").modified, kOld);
    EXPECT_EQ(copied.load(), 3 << 20);
}

// What the comparison saw of the target is all a copy may overwrite, on either kind of side.
TEST_F(TransferTest, RefusesATargetChangedSinceTheComparison) {
    memory.addFile("a.txt", "new", kNew);
    tree.file("a.txt", "saved meanwhile", kNew.seconds);
    tree.file("b.txt", "user's", kOld.seconds);
    Transfer in(memory, local);
    const struct {
        const char* target;
        CopyExpectation expectation;
    } cases[] = {
        {"a.txt", Replacing(kOld)},  // its time is no longer the one compared
        {"b.txt", kAbsent},          // a new file's place was taken
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(in.copy("a.txt", c.target, c.expectation), CopyResult::TargetChanged);
    }
    EXPECT_EQ(TempTree::read(tree.path("a.txt")), "saved meanwhile");
    EXPECT_EQ(TempTree::read(tree.path("b.txt")), "user's");

    memory.addFile("kept.txt", "user's", kNew);
    Transfer out(local, memory);
    EXPECT_EQ(out.copy("a.txt", "kept.txt", Replacing(kOld)), CopyResult::TargetChanged);
    EXPECT_EQ(memory.bytesOf("kept.txt"), "user's");
    EXPECT_EQ(out.copy("a.txt", "kept.txt", Replacing(kNew)), CopyResult::Copied);
    EXPECT_EQ(memory.bytesOf("kept.txt"), "saved meanwhile");
}

TEST_F(TransferTest, AFailedCopyLeavesTheTargetWhole) {
    tree.file("a.txt", std::string(10000, 'n'), kNew.seconds);
    memory.addFile("a.txt", "old", kOld);
    memory.unwritable.insert("a.txt");
    Transfer out(local, memory);
    const CopyResult failed = out.copy("a.txt", "a.txt", Replacing(kOld));
    EXPECT_EQ(failed, CopyResult::Failed);
    EXPECT_EQ(failed.error, EIO);
    EXPECT_EQ(memory.bytesOf("a.txt"), "old");

    // A source that cannot be read, or a target folder that is not there: nothing written.
    memory.unreadable.insert("a.txt");
    Transfer in(memory, local);
    const CopyResult unread = in.copy("a.txt", "a.txt", Replacing(kNew));
    EXPECT_EQ(unread, CopyResult::Failed);
    EXPECT_EQ(unread.error, EIO);
    EXPECT_EQ(TempTree::read(tree.path("a.txt")), std::string(10000, 'n'));
    const CopyResult noFolder = out.copy("a.txt", "missing/a.txt", kAbsent);
    EXPECT_EQ(noFolder.error, ENOENT);
    EXPECT_FALSE(memory.exists("missing/a.txt"));
}

// A copy through a reader onto a disk that fills up part-way, or into a folder mounted
// read-only, fails with the disk's own reason and leaves the old target and no temporary.
TEST_F(TransferTest, ACopyOntoAFullOrReadOnlyDiskFailsWithItsReason) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs or a read-only folder needs root";
    struct Case {
        const char* name;
        bool full;
        int error;
    };
    for (const Case& c : {Case{"full", true, ENOSPC}, Case{"read-only", false, EROFS}}) {
        SCOPED_TRACE(c.name);
        const std::string folder = tree.folder(c.name);
        std::optional<ScratchMount> mount;
        if (c.full)
            mount.emplace(ScratchMount::Tmpfs(folder, 512));
        const std::string below = std::string(c.name) + "/big.bin";
        tree.file(below, "old", kOld.seconds, kOld.nanoseconds);
        if (!c.full)
            mount.emplace(ScratchMount::ReadOnly(folder));
        if (!mount->ok())
            GTEST_SKIP() << "the mount was refused here";
        memory.addFile(below, std::string(2 << 20, 'b'), kNew);
        Transfer in(memory, local);
        const CopyResult result = in.copy(below, below, Replacing(kOld));
        EXPECT_EQ(result, CopyResult::Failed);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(TempTree::read(tree.path(below)), "old");
        EXPECT_EQ(TempTree::names(folder), std::vector<std::string>{"big.bin"});
    }
}

// A stop raised before the copy ends it, with nothing written; the target side's own copies
// (an old file kept in its trash) are watched too.
TEST_F(TransferTest, StopsWhenTheStopIsRaised) {
    class Watched : public PosixFileSystem {
      public:
        void watchCopies(CopyWatch watch) override {
            stops.push_back(watch.stop);
            PosixFileSystem::watchCopies(std::move(watch));
        }
        std::vector<const std::atomic<bool>*> stops;
    } watched;
    LocalSide target(watched, tree.root());
    memory.addFile("a.txt", std::string(1 << 20, 'a'), kNew);
    Transfer in(memory, target);
    std::atomic<bool> stop = true;
    in.watchCopies({&stop, {}, nullptr});
    EXPECT_EQ(watched.stops, std::vector<const std::atomic<bool>*>{&stop});
    EXPECT_EQ(in.copy("a.txt", "a.txt", kAbsent), CopyResult::Stopped);
    EXPECT_TRUE(TempTree::names(tree.root()).empty());
    Transfer out(target, memory);
    out.watchCopies({&stop, {}, nullptr});
    EXPECT_EQ(memory.watched.stop, &stop);
}

// Two sides of this machine served alike keep the services' own copy and batches.
TEST_F(TransferTest, LocalToLocalIsTheServicesCopy) {
    TempTree other;
    LocalSide there(fs, other.root());
    Transfer both(local, there);
    EXPECT_EQ(both.localServices(), &fs);
    EXPECT_NE(both.beginBatch(), nullptr);
    const CopyRequest request = both.request("d/a.txt", "d/b.txt", kAbsent);
    EXPECT_EQ(request.source, tree.path("d/a.txt"));
    EXPECT_EQ(request.target, other.path("d/b.txt"));
    EXPECT_EQ(request.targetRoot, other.root());
    EXPECT_EQ(both.batchFolder("d/e/"), other.path("d/e"));
}

// Sides of this machine served apart copy through a reader and the target's write, by the
// same rules.
TEST_F(TransferTest, LocalSidesServedApartCopyThroughAReader) {
    TempTree other;
    PosixFileSystem another;
    LocalSide apart(another, other.root());
    Transfer both(local, apart);
    ASSERT_EQ(both.localServices(), nullptr);
    tree.file("d/a.txt", "bytes", kNew.seconds);
    chmod(tree.path("d/a.txt").c_str(), 0640);
    other.folder("d");
    ASSERT_EQ(both.copy("d/a.txt", "d/a.txt", kAbsent), CopyResult::Copied);
    EXPECT_EQ(TempTree::read(other.path("d/a.txt")), "bytes");
    EXPECT_EQ(TempTree::linkStatus(other.path("d/a.txt")).st_mode & 0777, 0640u);
    EXPECT_EQ(apart.status("d/a.txt")->modified, (FileTime{kNew.seconds, 0, true}));
    EXPECT_EQ(both.copy("d/a.txt", "d/a.txt", kAbsent), CopyResult::TargetChanged);
    // A link on the way below the target's root is never followed.
    other.symlink(tree.path("d"), "link");
    EXPECT_EQ(both.copy("d/a.txt", "link/b.txt", kAbsent), CopyResult::Failed);
    EXPECT_FALSE(TempTree::linkStatus(tree.path("d/b.txt")).st_mode);
}

}  // namespace
}  // namespace pairwell::testing
