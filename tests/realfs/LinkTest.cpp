// SPDX-License-Identifier: GPL-3.0-or-later
// Links below a root are never followed, never compared; roots that overlap are refused.
#include <unistd.h>

#include "realfs/RealFs.h"

namespace pairwell::realfs {
namespace {

class LinkTest : public RealFsTest {};

bool Mentions(const std::map<std::string, std::string>& digest, const std::string& text) {
    for (const auto& [path, what] : digest)
        if (path.find(text) != std::string::npos)
            return true;
    return false;
}

// docs/ is a link to a folder outside both trees on one side and a real folder on the other.
// The real folder's files are new on their side; writing them through the link fails; nothing
// outside is read into a tree or written.
TEST_F(LinkTest, FolderLinkOnEitherSideIsLeftOutAndNeverWrittenThrough) {
    struct Case {
        int linkSide;          // the tree whose docs/ is the link
        const char* realFile;  // the file in the other tree's real docs/
    };
    for (Case c : {Case{2, "older.txt"}, Case{1, "real.txt"}}) {
        SCOPED_TRACE("link in folder " + std::to_string(c.linkSide));
        std::string run = at("run" + std::to_string(c.linkSide) + "/");
        std::string a = run + "A/";
        std::string b = run + "B/";
        std::string outside = run + "outside/";
        // Outside, a newer file of the same name and one of its own: both must stay unseen.
        WriteFile(outside + "older.txt", "outside, newer", kSomeTime + 100);
        WriteFile(outside + "real.txt", "outside, newer", kSomeTime + 100);
        WriteFile(outside + "only-outside.txt", "outside only", kSomeTime);
        std::string realTree = c.linkSide == 2 ? a : b;
        std::string linkTree = c.linkSide == 2 ? b : a;
        WriteFile(realTree + "docs/" + c.realFile, "inside", kSomeTime);
        MakeFolders(linkTree);
        ASSERT_EQ(symlink(outside.c_str(), (linkTree + "docs").c_str()), 0);
        auto outsideBefore = Digest(outside);

        RunResult compare = RunCli({"compare", "--tsv", a, b});
        EXPECT_EQ(compare.status, 1) << compare.describe();
        EXPECT_EQ(compare.out.find("only-outside"), std::string::npos) << compare.describe();
        auto fresh = compare.tsvRows("New");
        EXPECT_EQ(fresh.size(), 1u) << compare.describe();
        if (!fresh.empty()) {
            EXPECT_EQ(fresh[0][c.linkSide == 2 ? 6 : 7], realTree + "docs/" + c.realFile);
        }
        EXPECT_TRUE(compare.tsvRows("Chg").empty()) << compare.describe();

        RunResult sync = RunCli({"sync", "--mode", "double", "--tsv", a, b});
        EXPECT_EQ(sync.status, 1) << sync.describe();
        EXPECT_EQ(sync.tsvRows("Fail").size(), 1u) << sync.describe();
        EXPECT_TRUE(sync.tsvRows("Sync_LR").empty()) << sync.describe();
        EXPECT_TRUE(sync.tsvRows("Sync_RL").empty()) << sync.describe();
        EXPECT_EQ(Digest(outside), outsideBefore);
        EXPECT_FALSE(Mentions(Digest(realTree), "only-outside"));
        EXPECT_EQ(ReadFile(realTree + "docs/" + c.realFile), "inside");
        char target[4096] = {};
        EXPECT_GT(readlink((linkTree + "docs").c_str(), target, sizeof target - 1), 0)
            << "the link was replaced";
        EXPECT_EQ(std::string(target), outside);
    }
}

// While a big file copies, a source folder not yet copied is swapped for a link to a folder
// outside the roots (the program is held still for the swap): nothing from outside is read.
TEST_F(LinkTest, SourceFolderSwappedForALinkDuringTheCopiesIsNotReadThrough) {
    WritePattern(at("A/big.bin"), 200 << 20, 1, kSomeTime);
    WriteFile(at("A/sub/x.txt"), "inside", kSomeTime);
    WriteFile(at("outside/x.txt"), "outside secret", kSomeTime);
    MakeFolders(at("B"));
    CreationWatch watch(at("B"));
    ASSERT_TRUE(watch.ok());
    bool swapped = false;
    RunResult r = RunCli({"sync", "--mode", "left", "--tsv", at("A"), at("B")},
                         {.whileRunning = [&](pid_t pid) {
                             PauseAtCopy(pid, watch, [&] {
                                 swapped = rename(at("A/sub").c_str(), at("moved").c_str()) == 0 &&
                                           symlink(at("outside").c_str(), at("A/sub").c_str()) == 0;
                             });
                         }});
    ASSERT_TRUE(swapped) << "big.bin's copy was not caught, or the swap failed";
    EXPECT_NE(ReadFile(at("B/sub/x.txt")), "outside secret") << "read through the link";
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_EQ(r.tsvRows("Fail").size(), 1u) << r.describe();
    EXPECT_EQ(r.tsvRows("Sync_LR").size(), 1u) << r.describe();
}

// Two spellings of one folder, or one folder inside the other, are refused before anything is
// read or written; a mere common prefix of the texts is fine.
TEST_F(LinkTest, OverlappingRootsAreRefused) {
    WriteFile(at("A/a.txt"), "a", kSomeTime);
    WriteFile(at("A/inner/x.txt"), "x", kSomeTime);
    MakeFolders(at("A2"));
    ASSERT_EQ(symlink("A", at("link-to-A").c_str()), 0);
    const std::string same = "'Folder 1' and 'Folder 2' are same folder !";
    const std::string twoInOne = "'Folder 2' is inside 'Folder 1' !";
    const std::string oneInTwo = "'Folder 1' is inside 'Folder 2' !";
    struct Case {
        const char* folder1;
        const char* folder2;
        const std::string& message;
    };
    const Case refused[] = {
        {"A", "A", same},
        {"A", "A/", same},
        {"A", "link-to-A", same},
        {"A", "A/../A", same},
        {"A", "A/inner", twoInOne},
        {"A/inner", "A", oneInTwo},
        {"link-to-A/inner", "A", oneInTwo},
    };
    auto before = Digest(root());
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.folder1) + " " + c.folder2);
        for (const char* command : {"compare", "sync"}) {
            std::vector<std::string> args = {command};
            if (std::string(command) == "sync")
                args.insert(args.end(), {"--mode", "double"});
            args.insert(args.end(), {c.folder1, c.folder2});
            RunResult r = RunCli(args, {.cwd = root()});
            EXPECT_EQ(r.status, 2) << r.describe();
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.describe();
        }
        EXPECT_EQ(Digest(root()), before);
    }

    RunResult prefix = RunCli({"sync", "--mode", "left", "A", "A2"}, {.cwd = root()});
    EXPECT_EQ(prefix.status, 0) << prefix.describe();
    EXPECT_EQ(ReadFile(at("A2/inner/x.txt")), "x");
}

}  // namespace
}  // namespace pairwell::realfs
