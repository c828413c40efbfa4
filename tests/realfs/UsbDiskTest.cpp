// SPDX-License-Identifier: GPL-3.0-or-later
// A working folder and its copy on a USB disk: exFAT through its FUSE driver, FAT32 through
// the kernel or a FUSE driver, on loop images. Coarse times, no permission bits, names that
// differ only in case naming one file.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>

#include "realfs/RealFs.h"

namespace pairwell::realfs {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class UsbDiskTest : public RealFsTest {
  protected:
    // Runs body once per kind of disk the machine can mount, with a working folder a and a
    // folder b on the disk; skips the test when it can mount none.
    void onEachDisk(const std::function<void(const std::string& a, const std::string& b)>& body) {
        int mounted = 0;
        for (std::string kind : {"exfat", "fat32"}) {
            std::string refusal;
            std::string folder = at(kind);
            auto m = kind == "exfat" ? Mount::ExfatFuse(at(kind + ".img"), folder, 16, refusal)
                                     : Mount::Fat32(at(kind + ".img"), folder, 40, refusal);
            if (!m) {
                std::cout << "[  SKIPPED ] " << kind << ": " << refusal << "\n";
                continue;
            }
            SCOPED_TRACE(m->kind());
            keep(std::move(m));
            ++mounted;
            // A folder on the disk, as a backup usually is: its own name is one whose case can
            // be looked up, as the FUSE exFAT mount names no file system type of its own.
            MakeFolders(folder + "/Backup");
            body(at("A-" + kind + "/"), folder + "/Backup/");
        }
        if (mounted == 0)
            GTEST_SKIP() << "neither an exFAT nor a FAT32 disk could be mounted here";
    }
};

// The invariant: a row that verifies after a sync is Same at the next compare, and a second
// sync copies nothing.
TEST_F(UsbDiskTest, SyncVerifiesEveryFileThenComparesSameAndCopiesNothingAgain) {
    onEachDisk([&](const std::string& a, const std::string& b) {
        // Times that carry more than the disk can hold: odd seconds, nanoseconds.
        WriteFile(a + "a.txt", "alpha", kSomeTime + 1, 700'000'000);
        WriteFile(a + "b.txt", "beta", kSomeTime + 3, 999'999'999);
        WriteFile(a + "sub/c.txt", "gamma", kSomeTime, 0);
        WriteFile(a + "sub/deeper/d.bin", std::string(100'000, 'd'), kSomeTime + 1, 1);

        RunResult sync = RunCli({"sync", "--mode", "left", "--tsv", a, b});
        EXPECT_EQ(sync.status, 0) << sync.describe();
        EXPECT_EQ(sync.tsvRows("Sync_LR").size(), 4u) << sync.describe();
        EXPECT_TRUE(sync.tsvRows("Fail").empty()) << sync.describe();
        EXPECT_TRUE(ReadFile(b + "sub/deeper/d.bin") == std::string(100'000, 'd'));

        RunResult compare = RunCli({"compare", "--tsv", a, b});
        EXPECT_EQ(compare.status, 0) << compare.describe();
        EXPECT_EQ(compare.tsvRows("Same").size(), 4u) << compare.describe();
        EXPECT_TRUE(compare.tsvRows("Chg").empty()) << compare.describe();
        EXPECT_TRUE(compare.tsvRows("New").empty()) << compare.describe();

        auto before1 = Digest(a);
        auto before2 = Digest(b);
        RunResult again = RunCli({"sync", "--mode", "double", "--tsv", a, b});
        EXPECT_EQ(again.status, 0) << again.describe();
        EXPECT_TRUE(again.tsvRows("Sync_LR").empty()) << again.describe();
        EXPECT_TRUE(again.tsvRows("Sync_RL").empty()) << again.describe();
        EXPECT_EQ(Digest(a), before1);
        EXPECT_EQ(Digest(b), before2);
    });
}

// Verified by content, every copy is read back from the disk through its driver and passes:
// files of whole blocks, of a block and a byte, an empty one.
TEST_F(UsbDiskTest, VerificationByContentReadsEveryCopyBackAndPasses) {
    onEachDisk([&](const std::string& a, const std::string& b) {
        WritePattern(a + "block.bin", std::int64_t{1} << 20, 1, kSomeTime);
        WritePattern(a + "sub/over.bin", (std::int64_t{2} << 20) + 1, 2, kSomeTime + 2);
        WriteFile(a + "sub/empty", "", kSomeTime, 0);
        WriteFile(a + "small.txt", "small", kSomeTime + 1, 500'000'000);

        RunResult sync = RunCli({"sync", "--mode", "left", "--verify", "content", "--tsv", a, b});
        EXPECT_EQ(sync.status, 0) << sync.describe();
        EXPECT_EQ(sync.tsvRows("Sync_LR").size(), 4u) << sync.describe();
        EXPECT_TRUE(sync.tsvRows("Fail").empty()) << sync.describe();
        EXPECT_EQ(ReadFile(b + "sub/over.bin"), ReadFile(a + "sub/over.bin"));
    });
}

// Readme.txt and README.txt would land on one file of the disk: neither is written, both
// fail with a reason, and a second run changes nothing (no flip-flop between the two).
TEST_F(UsbDiskTest, CaseVariantPairFailsBothAndNeverFlipFlops) {
    onEachDisk([&](const std::string& a, const std::string& b) {
        WriteFile(a + "Readme.txt", "first variant", kSomeTime);
        WriteFile(a + "README.txt", "second variant, longer", kSomeTime + 60);
        WriteFile(a + "other.txt", "other", kSomeTime);

        // A dry run says so beforehand, with the same reasons, and writes nothing.
        const auto diskBefore = Digest(b);
        RunResult plan = RunCli({"sync", "--dry-run", "--mode", "left", "--tsv", a, b});
        EXPECT_EQ(plan.status, 0) << plan.describe();
        EXPECT_EQ(plan.tsvRows("Plan_Fail").size(), 2u) << plan.describe();
        EXPECT_EQ(plan.tsvRows("Plan_LR").size(), 1u) << plan.describe();
        EXPECT_NE(plan.err.find("would not copy 2 files to folder 2: another file differs"),
                  std::string::npos)
            << plan.describe();
        EXPECT_NE(plan.err.find("  \"Readme.txt\"\n"), std::string::npos) << plan.describe();
        EXPECT_EQ(Digest(b), diskBefore);

        RunResult first = RunCli({"sync", "--mode", "left", "--tsv", a, b});
        EXPECT_EQ(first.status, 1) << first.describe();
        auto failed = first.tsvRows("Fail");
        std::vector<std::string> failedNames;
        for (const auto& row : failed)
            failedNames.push_back(row[6].substr(row[6].rfind('/') + 1));  // a failure carries File1
        std::sort(failedNames.begin(), failedNames.end());
        EXPECT_EQ(failedNames, (std::vector<std::string>{"README.txt", "Readme.txt"}))
            << first.describe();
        EXPECT_NE(first.err.find("Readme.txt"), std::string::npos) << first.describe();
        EXPECT_NE(first.err.find("README.txt"), std::string::npos) << first.describe();
        for (const auto& name : Names(b))
            EXPECT_NE(Lower(name), "readme.txt") << "written for a case-variant pair: " << name;
        EXPECT_EQ(ReadFile(b + "other.txt"), "other");

        auto disk1 = Digest(b);
        auto work1 = Digest(a);
        RunResult second = RunCli({"sync", "--mode", "left", "--tsv", a, b});
        EXPECT_EQ(second.status, 1) << second.describe();
        EXPECT_EQ(second.tsvRows("Fail").size(), 2u) << second.describe();
        EXPECT_EQ(Digest(b), disk1);
        EXPECT_EQ(Digest(a), work1);
    });
}

// A file whose name differs from its counterpart's only in case is that counterpart.
TEST_F(UsbDiskTest, NameDifferingOnlyInCaseIsMatchedNotCopiedBeside) {
    onEachDisk([&](const std::string& a, const std::string& b) {
        WriteFile(a + "Notes.txt", "notes", kSomeTime);
        WriteFile(b + "NOTES.TXT", "notes", kSomeTime);

        RunResult compare = RunCli({"compare", "--tsv", a, b});
        EXPECT_EQ(compare.status, 0) << compare.describe();
        EXPECT_EQ(compare.tsvRows("Same").size(), 1u) << compare.describe();
        EXPECT_TRUE(compare.tsvRows("New").empty()) << compare.describe();

        RunResult sync = RunCli({"sync", "--mode", "double", "--tsv", a, b});
        EXPECT_EQ(sync.status, 0) << sync.describe();
        EXPECT_EQ(Names(a), std::vector<std::string>{"Notes.txt"});
        EXPECT_EQ(Names(b), std::vector<std::string>{"NOTES.TXT"});
    });
}

// The disk holds one folder where the working folder holds two spelt alike but for case: the
// files of the second are the disk folder's too, never new beside them.
TEST_F(UsbDiskTest, FolderSpeltTwiceInTheWorkingFolderIsTheDisksOneFolder) {
    onEachDisk([&](const std::string& a, const std::string& b) {
        MakeFolders(b + "sub");
        WriteFile(b + "sub/a.txt", "on the disk", kSomeTime);
        WriteFile(a + "SUB/a.TXT", "newer, other size", kSomeTime + 60);
        WriteFile(a + "Sub/A.txt", "on the disk", kSomeTime);
        WriteFile(a + "Sub/n.txt", "new", kSomeTime);

        RunResult compare = RunCli({"compare", "--tsv", b, a});
        EXPECT_EQ(compare.status, 1) << compare.describe();  // differences found
        EXPECT_EQ(compare.tsvRows("Chg").size(), 1u) << compare.describe();
        const auto added = compare.tsvRows("New");
        ASSERT_EQ(added.size(), 1u) << compare.describe();
        EXPECT_NE(added[0][6].find("n.txt"), std::string::npos) << compare.describe();
    });
}

// macOS writes accents decomposed onto the disk; the working folder has them precomposed. The
// file is matched, replaced under the disk's own spelling, and a new file goes into the disk's
// folder: nothing is copied beside its twin, either way.
TEST_F(UsbDiskTest, NameSpeltDecomposedOnTheDiskIsMatchedToItsPrecomposedTwin) {
    const std::string nfcFolder = "Caf\xC3\xA9", nfdFolder = "Cafe\xCC\x81";
    const std::string nfcFile = "r\xC3\xA9sum\xC3\xA9.txt", nfdFile = "re\xCC\x81sume\xCC\x81.txt";
    onEachDisk([&](const std::string& a, const std::string& b) {
        if (mkdir((b + nfdFolder).c_str(), 0755) != 0) {
            std::cout << "[  SKIPPED ] the disk refuses the name: " << std::strerror(errno) << "\n";
            return;
        }
        WriteFile(b + nfdFolder + "/" + nfdFile, "old", kSomeTime);
        WriteFile(a + nfcFolder + "/" + nfcFile, "new", kSomeTime + 60);
        WriteFile(a + nfcFolder + "/added.txt", "added", kSomeTime);

        RunResult sync = RunCli({"sync", "--mode", "double", "--tsv", a, b});
        EXPECT_EQ(sync.status, 0) << sync.describe();
        EXPECT_EQ(Names(b), std::vector<std::string>{nfdFolder});
        EXPECT_EQ(Names(b + nfdFolder), (std::vector<std::string>{"added.txt", nfdFile}));
        EXPECT_EQ(ReadFile(b + nfdFolder + "/" + nfdFile), "new");
        EXPECT_EQ(Names(a), std::vector<std::string>{nfcFolder});
        EXPECT_EQ(Names(a + nfcFolder), (std::vector<std::string>{"added.txt", nfcFile}));

        RunResult compare = RunCli({"compare", "--tsv", a, b});
        EXPECT_EQ(compare.status, 0) << compare.describe();
        EXPECT_EQ(compare.tsvRows("Same").size(), 2u) << compare.describe();
        EXPECT_TRUE(compare.tsvRows("New").empty()) << compare.describe();
        EXPECT_TRUE(compare.tsvRows("Chg").empty()) << compare.describe();
    });
}

// Where the disk refuses permission bits (a FUSE FAT driver answers ENOSYS, the kernel's EPERM;
// the FUSE one refuses ftruncate too), the data and the time arrive, so the copy succeeds.
TEST_F(UsbDiskTest, TargetRefusingPermissionBitsStillGetsTheCopy) {
    onEachDisk([&](const std::string& a, const std::string& b) {
        WriteFile(a + "private.txt", "only mine", kSomeTime);
        chmod((a + "private.txt").c_str(), 0600);
        WriteFile(a + "tool.sh", "#!/bin/sh\n", kSomeTime);
        chmod((a + "tool.sh").c_str(), 0755);
        WriteFile(a + "closed/inside.txt", "inside", kSomeTime);
        chmod((a + "closed").c_str(), 0700);

        RunResult sync = RunCli({"sync", "--mode", "left", "--tsv", a, b});
        EXPECT_EQ(sync.status, 0) << sync.describe();
        EXPECT_EQ(sync.tsvRows("Sync_LR").size(), 3u) << sync.describe();
        EXPECT_EQ(ReadFile(b + "private.txt"), "only mine");
        EXPECT_EQ(ReadFile(b + "tool.sh"), "#!/bin/sh\n");
        EXPECT_EQ(ReadFile(b + "closed/inside.txt"), "inside");
        EXPECT_TRUE(TemporaryFiles(b).empty());
    });
}

}  // namespace
}  // namespace pairwell::realfs
