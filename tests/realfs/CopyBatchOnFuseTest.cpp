// SPDX-License-Identifier: GPL-3.0-or-later
// The copy batch on a disk whose flush as a whole does not reach it (exFAT through its FUSE
// driver): the copies of a folder wait for one flush of the folder, and only its answer tells
// them done.
#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/PosixFileSystem.h"
#include "platform/SafeCopy.h"
#include "realfs/RealFs.h"

namespace pairwell::realfs {
namespace {

class CopyBatchOnFuseTest : public RealFsTest {
  protected:
    void TearDown() override {
        CopyCalls() = CopySystemCalls::real();
        RealFsTest::TearDown();
    }
};

// More copies into one folder than share one flush, then a few into another: each copy is told
// once, with the error of the folder flush that covers it.
TEST_F(CopyBatchOnFuseTest, EachCopyIsToldOnceWithItsFolderFlushsAnswer) {
    std::string refusal;
    auto mount = Mount::ExfatFuse(at("exfat.img"), at("disk"), 16, refusal);
    if (!mount)
        GTEST_SKIP() << refusal;
    keep(std::move(mount));
    const std::string target = at("disk/");
    MakeFolders(target + "a");
    MakeFolders(target + "b");
    std::vector<CopyRequest> requests;
    for (int i = 0; i < 45; ++i) {
        const std::string name = (i < 40 ? "a/f" : "b/f") + std::to_string(i);
        CopyRequest r;
        r.slot = static_cast<std::size_t>(i);
        r.source = at("src/" + name);
        WriteFile(r.source, "copy " + std::to_string(i), kSomeTime + i, 0);
        r.target = target + name;
        r.targetRoot = target;
        r.expectation.targetMustBeAbsent = true;
        requests.push_back(std::move(r));
    }
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the folder flush fails" : "the folder flush holds");
        for (const CopyRequest& r : requests)
            unlink(r.target.c_str());
        CopyCalls().fsync = [fails](int fd) {
            struct stat st;
            if (fails && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
                return errno = EIO, -1;
            return ::fsync(fd);
        };
        PosixFileSystem fs;
        fs.bindRoots(at("src/"), target);
        std::map<std::size_t, std::vector<int>> told;  // slot -> each error it was told with
        auto tell = [&](const std::vector<SettledCopy>& settled) {
            for (const SettledCopy& copy : settled)
                told[copy.slot].push_back(copy.error);
        };
        std::set<std::size_t> committed;
        {
            std::unique_ptr<CopyBatch> batch = fs.beginCopyBatch();
            std::vector<bool> staged;
            ASSERT_EQ(batch->stageAhead(requests, staged), requests.size());
            for (const CopyRequest& r : requests) {
                if (batch->ready(r.slot) && batch->commit(r.slot) == CopyResult::Copied)
                    committed.insert(r.slot);
                tell(batch->settled());
            }
            tell(batch->settle());
        }
        CopyCalls() = CopySystemCalls::real();
        EXPECT_EQ(committed.size(), requests.size());
        std::map<std::size_t, std::vector<int>> expected;
        for (const std::size_t slot : committed)
            expected[slot] = {fails ? EIO : 0};
        EXPECT_EQ(told, expected);
        EXPECT_EQ(ReadFile(target + "a/f7"), "copy 7");
        EXPECT_TRUE(TemporaryFiles(target + "a").empty());
    }
}

}  // namespace
}  // namespace pairwell::realfs
