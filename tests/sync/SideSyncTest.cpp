// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "SyncFixture.h"
#include "fixtures/MemorySide.h"
#include "sync/SyncCopy.h"

namespace pairwell::testing {
namespace {

const FileTime kOld{1'600'000'000, 0, true};
const FileTime kNew{1'700'000'000, 0, true};

// A sync between a side held in memory (Folder 1) and a folder of this machine (Folder 2):
// every copy goes through a reader of one side and the atomic write of the other.
class SideSyncTest : public SyncFixture {
  protected:
    void SetUp() override {
        store.Folder1 = memory->root();
        store.Folder2 = two.root();
        store.Side1 = memory;
    }
    // A row of the differences as the comparison found it; a time of zero: no file there.
    void row(SyncCode code, const std::string& name, FileTime time1, std::int64_t size1,
             FileTime time2, std::int64_t size2) {
        CompareEntry e;
        e.setFile1(memory->root() + name);
        e.setFile2(two.path(name));
        if (time1.valid)
            e.setRead1(time1, size1);
        if (time2.valid)
            e.setRead2(time2, size2);
        else
            e.setMissingFile2();
        e.setSyncCode(code);
        store.NewList.append(e);
        store.BuildNewChgList();
        show(View::NewChg);
    }

    std::shared_ptr<MemorySide> memory = std::make_shared<MemorySide>();
};

TEST_F(SideSyncTest, CopiesAndReplacesBothWays) {
    memory->addFile("new/a.txt", "from memory", kNew);
    two.file("b.txt", "from disk", kNew.seconds);
    memory->addFile("c.txt", "newer in memory", kNew);
    two.file("c.txt", "older", kOld.seconds);
    row(SyncCode::CopyToFolder2, "new/a.txt", kNew, 11, {}, 0);
    row(SyncCode::CopyToFolder1, "b.txt", {}, 0, kNew, 9);
    row(SyncCode::ReplaceFolder2, "c.txt", kNew, 15, kOld, 5);

    EXPECT_EQ(sync(), SyncCommandOutcome::Synchronized);
    EXPECT_EQ(report.succeeded, 3);
    EXPECT_EQ(report.failed, 0);
    // Its folder made on the disk first, as a copy between local folders makes it.
    EXPECT_EQ(TempTree::read(two.path("new/a.txt")), "from memory");
    EXPECT_EQ(memory->bytesOf("b.txt"), "from disk");
    EXPECT_EQ(memory->files.at("b.txt").modified, kNew);
    EXPECT_EQ(TempTree::read(two.path("c.txt")), "newer in memory");
    EXPECT_EQ(relative(store.SyncLRList), (std::vector<std::string>{"c.txt", "new/a.txt"}));
    EXPECT_EQ(relative(store.SyncRLList), std::vector<std::string>{"b.txt"});
    // The file system's own copy was never asked: the sides are not both its.
    EXPECT_TRUE(fs.copies.empty());
    // A sync lists no folder.
    EXPECT_TRUE(memory->listed.empty());
}

// What the comparison saw is all a copy may overwrite, and a write that fails leaves the
// target as it was; a side without a trash deletes nothing.
TEST_F(SideSyncTest, RefusesWhatChangedAndKeepsATargetAFailedWriteLeft) {
    two.file("changed.txt", "from disk", kNew.seconds);
    memory->addFile("changed.txt", "saved since", kNew);  // compared at kOld
    two.file("full.txt", "from disk", kNew.seconds);
    memory->addFile("full.txt", "old", kOld);
    memory->unwritable.insert("full.txt");
    memory->addFile("gone.txt", "x", kOld);
    row(SyncCode::ReplaceFolder1, "changed.txt", kOld, 11, kNew, 9);
    row(SyncCode::ReplaceFolder1, "full.txt", kOld, 3, kNew, 9);
    row(SyncCode::DeleteFolder1, "gone.txt", kOld, 1, {}, 0);

    EXPECT_EQ(sync(), SyncCommandOutcome::Synchronized);
    EXPECT_EQ(report.failed, 3);
    EXPECT_EQ(memory->bytesOf("changed.txt"), "saved since");
    EXPECT_EQ(memory->bytesOf("full.txt"), "old");
    EXPECT_EQ(memory->bytesOf("gone.txt"), "x");
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {two.path("changed.txt"),
         "could not copy to folder 1: the file it would replace changed since the comparison"},
        {two.path("full.txt"), "could not copy to folder 1: " + ErrorText(EIO)},
        {memory->root() + "gone.txt",
         "did not delete from folder 1: no trash can take it on its file system"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(reasonOf(c.path), c.reason);
    }
}

// A side the store kept from a comparison of other roots is not the side of its roots now.
TEST_F(SideSyncTest, ASideOfOtherRootsIsNotUsed) {
    store.Folder1 = one.root();
    one.file("a.txt", "on disk", kNew.seconds);
    CompareEntry e;
    e.setFile1(one.path("a.txt"));
    e.setFile2(two.path("a.txt"));
    e.setRead1(kNew, 7);
    e.setMissingFile2();
    e.setSyncCode(SyncCode::CopyToFolder2);
    store.NewList.append(e);
    store.BuildNewChgList();
    show(View::NewChg);

    EXPECT_EQ(sync(), SyncCommandOutcome::Synchronized);
    EXPECT_EQ(report.succeeded, 1);
    EXPECT_EQ(TempTree::read(two.path("a.txt")), "on disk");
    EXPECT_EQ(memory->opened + memory->statusCalls, 0);
}

}  // namespace
}  // namespace pairwell::testing
