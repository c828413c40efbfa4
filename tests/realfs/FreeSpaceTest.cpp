// SPDX-License-Identifier: GPL-3.0-or-later
// A sync whose copies cannot fit on a target is refused before its first copy, with the
// figures; one that fits goes ahead.
#include "realfs/RealFs.h"

namespace pairwell::realfs {
namespace {

class FreeSpaceTest : public RealFsTest {};

TEST_F(FreeSpaceTest, CopiesThatDoNotFitAreRefusedBeforeAnyCopyWithTheFigures) {
    struct Case {
        const char* name;
        const char* mode;
        int smallSide;  // the folder on a 1 MiB tmpfs of its own
        // Files of each side: name and size; a name on both sides is newer in folder 1.
        std::vector<std::pair<std::string, std::int64_t>> files1;
        std::vector<std::pair<std::string, std::int64_t>> files2;
        int status;
        const char* message;  // the start of standard error; "" for none
    };
    const Case cases[] = {
        {"a new file bigger than the room",
         "left",
         2,
         {{"big.bin", 2 << 20}, {"small.txt", 10}},
         {},
         2,
         "pairwell-cli: the copies to folder 2 need 2.1 MB, "},
        // 600 KiB more would fit beside the old copy's 600 KiB, but the temporary needs it all
        // before the old copy goes.
        {"a replacement counted at its full new size",
         "left",
         2,
         {{"file.bin", 600 << 10}},
         {{"file.bin", 600 << 10}},
         2,
         "pairwell-cli: the copies to folder 2 need 614.4 kB, "},
        {"a double sync short on folder 1 copies nothing either way",
         "double",
         1,
         {{"small.txt", 10}},
         {{"big.bin", 2 << 20}},
         2,
         "pairwell-cli: the copies to folder 1 need 2.1 MB, "},
        {"copies that fit", "left", 2, {{"fits.bin", 100 << 10}}, {}, 0, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = at("A" + std::to_string(n) + "/");
        const std::string b = at("B" + std::to_string(n) + "/");
        ++n;
        std::string refusal;
        auto small = Mount::Tmpfs(c.smallSide == 1 ? a : b, 1, refusal);
        ASSERT_TRUE(small) << refusal;
        keep(std::move(small));
        MakeFolders(a);
        MakeFolders(b);
        std::uint32_t seed = 1;
        for (const auto& [name, size] : c.files1)
            WritePattern(a + name, size, seed++, kSomeTime + 100);
        for (const auto& [name, size] : c.files2)
            WritePattern(b + name, size, seed++, kSomeTime);
        const auto before1 = Digest(a);
        const auto before2 = Digest(b);

        RunResult sync = RunCli({"sync", "--mode", c.mode, a, b});
        EXPECT_TRUE(sync.exited && sync.status == c.status) << sync.describe();
        if (c.status == 0) {
            EXPECT_EQ(sync.err, "") << sync.describe();
            EXPECT_EQ(Digest(b), before1);
            continue;
        }
        EXPECT_TRUE(sync.err.starts_with(c.message)) << sync.describe();
        EXPECT_TRUE(sync.err.ends_with(" free there; nothing synchronised\n")) << sync.describe();
        EXPECT_EQ(Digest(a), before1) << "nothing copied into folder 1";
        EXPECT_EQ(Digest(b), before2) << "nothing copied into folder 2";
        EXPECT_TRUE(TemporaryFiles(a).empty() && TemporaryFiles(b).empty());

        // The dry run still shows the plan, and says what the sync would do with it.
        RunResult dry = RunCli({"sync", "--dry-run", "--mode", c.mode, a, b});
        EXPECT_TRUE(dry.exited && dry.status == 0) << dry.describe();
        EXPECT_NE(dry.out.find("Dry run, nothing changed."), std::string::npos) << dry.describe();
        EXPECT_TRUE(dry.err.starts_with(c.message)) << dry.describe();
        EXPECT_NE(dry.err.find("the sync itself would copy nothing"), std::string::npos)
            << dry.describe();
    }
}

}  // namespace
}  // namespace pairwell::realfs
