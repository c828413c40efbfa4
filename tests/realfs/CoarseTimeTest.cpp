// SPDX-License-Identifier: GPL-3.0-or-later
// A disk whose file system says it keeps nanoseconds but keeps whole seconds: ext4 made with
// 128-byte inodes (as ext3 and shares served from either), on a loop image.
#include <string>

#include "realfs/RealFs.h"

namespace pairwell::realfs {
namespace {

class CoarseTimeTest : public RealFsTest {};

// A sync onto it verifies every row; where the disk then lists enough files to show its
// whole seconds, the next compare finds them Same and a second sync copies nothing.
TEST_F(CoarseTimeTest, WholeSecondExt4VerifiesTheSyncThenComparesSame) {
    struct Case {
        const char* name;
        int files;
        bool sameAfter;  // enough files on the disk for its whole seconds to tell
    };
    const Case cases[] = {
        {"a tree of twelve files", 12, true},
        // One file proves nothing of the disk: only the sync's own look at it verifies.
        {"a single file", 1, false},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(run++);
        std::string refusal;
        auto disk =
            Mount::Ext4(at("ext4-" + tag + ".img"), at("disk" + tag), 32, {"-I", "128"}, refusal);
        if (!disk)
            GTEST_SKIP() << "no ext4 image with 128-byte inodes: " << refusal;
        keep(std::move(disk));
        const std::string a = at("A" + tag + "/");
        const std::string b = at("disk" + tag) + "/Backup/";
        MakeFolders(b);
        for (int i = 0; i < c.files; ++i)
            WriteFile(a + (i % 3 ? "sub/f" : "f") + std::to_string(i) + ".txt",
                      "file " + std::to_string(i), kSomeTime + i, 100'000'000 + i * 7'654'321);

        RunResult sync = RunCli({"sync", "--mode", "left", "--tsv", a, b});
        EXPECT_EQ(sync.status, 0) << sync.describe();
        EXPECT_EQ(sync.tsvRows("Sync_LR").size(), static_cast<std::size_t>(c.files))
            << sync.describe();
        EXPECT_TRUE(sync.tsvRows("Fail").empty()) << sync.describe();
        EXPECT_TRUE(TemporaryFiles(b).empty());
        EXPECT_TRUE(TemporaryFiles(b + "sub").empty());
        if (!c.sameAfter)
            continue;

        RunResult compare = RunCli({"compare", "--tsv", a, b});
        EXPECT_EQ(compare.status, 0) << compare.describe();
        EXPECT_EQ(compare.tsvRows("Same").size(), static_cast<std::size_t>(c.files))
            << compare.describe();
        EXPECT_TRUE(compare.tsvRows("Chg").empty()) << compare.describe();

        const auto before1 = Digest(a);
        const auto before2 = Digest(b);
        RunResult again = RunCli({"sync", "--mode", "double", "--tsv", a, b});
        EXPECT_EQ(again.status, 0) << again.describe();
        EXPECT_TRUE(again.tsvRows("Sync_LR").empty()) << again.describe();
        EXPECT_TRUE(again.tsvRows("Sync_RL").empty()) << again.describe();
        EXPECT_EQ(Digest(a), before1);
        EXPECT_EQ(Digest(b), before2);

        // An explicit window wins over what the disk shows: exact times differ.
        RunResult exact = RunCli({"compare", "--time-window", "0", "--tsv", a, b});
        EXPECT_EQ(exact.tsvRows("Chg").size(), static_cast<std::size_t>(c.files))
            << exact.describe();
    }
}

}  // namespace
}  // namespace pairwell::realfs
