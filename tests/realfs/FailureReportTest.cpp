// SPDX-License-Identifier: GPL-3.0-or-later
// Failures that must be reported as failures: targets that refuse the write, folders that
// cannot be read; and folders whose privacy must survive the copy.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "realfs/RealFs.h"

namespace pairwell::realfs {
namespace {

class FailureReportTest : public RealFsTest {};

std::string Octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(mode));
    return text;
}

struct RefusingTarget {
    const char* name;
    bool onDisk;         // chattr needs a disk file system; the others live on tmpfs
    bool smallTmpfs;     // Folder 2 is a tmpfs of its own, 1 MiB and a few inodes
    const char* reason;  // the system's error text said beside the file
    // Makes folder b refuse the replacement of b + "file.bin"; "" or why it cannot here.
    std::function<std::string(const std::string& b)> refuse;
};

// Same size, the source a little newer: only the time tells them apart, so a target left
// with the old bytes must show up as a failure, never as a synchronised row.
TEST_F(FailureReportTest, RefusedReplacementIsFailAndExitOneNeverSyncLR) {
    const std::string oldBytes(256 * 1024, 'o');
    const std::string newBytes(256 * 1024, 'n');
    int tried = 0;
    const std::vector<RefusingTarget> cases = {
        {"immutable target", true, false, "Operation not permitted",
         [&](const std::string& b) -> std::string {
             std::string out;
             if (!HaveTool("chattr") || RunTool({"chattr", "+i", b + "file.bin"}, &out) != 0)
                 return "chattr +i refused: " + out;
             cleanups_.push_back([b] { RunTool({"chattr", "-i", b + "file.bin"}); });
             return {};
         }},
        {"read-only mount", false, false, "Read-only file system",
         [&](const std::string& b) -> std::string {
             std::string refusal;
             auto m = Mount::ReadOnlyBind(b, refusal);
             if (!m)
                 return refusal;
             keep(std::move(m));
             return {};
         }},
        // Out of inodes rather than bytes: a disk short of bytes is refused before any copy,
        // so this is the full disk a copy still meets.
        {"full disk", false, true, "No space left on device",
         [&](const std::string& b) -> std::string {
             for (int n = 0;; ++n) {
                 const int fd = open((b + "filler" + std::to_string(n)).c_str(),
                                     O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                 if (fd < 0)
                     return errno == ENOSPC
                                ? std::string()
                                : std::string("filling the inodes: ") + std::strerror(errno);
                 close(fd);
             }
         }},
    };
    // Half a second; and an hour across a fall-back, where both times read 01:30 local time.
    struct Times {
        const char* name;
        std::int64_t source;
        std::int32_t sourceNs;
        std::int64_t target;
        const char* tz;
    };
    const Times times[] = {
        {"0.5 s newer", kSomeTime, 500'000'000, kSomeTime, "TZ=UTC"},
        {"1 h newer in the fall-back hour", 1699165800, 0, 1699162200, "TZ=America/New_York"},
    };
    for (const auto& target : cases) {
        for (const auto& time : times) {
            SCOPED_TRACE(std::string(target.name) + ", " + time.name);
            std::string a = at(std::string("A-") + std::to_string(tried) + "/");
            std::string b = (target.onDisk ? onDisk("B-") : at("B-")) + std::to_string(tried) + "/";
            ++tried;
            MakeFolders(b);
            if (target.smallTmpfs) {
                std::string refusal;
                auto m = Mount::Tmpfs(b, 1, refusal, "nr_inodes=16");
                ASSERT_TRUE(m) << refusal;
                keep(std::move(m));
            }
            WriteFile(a + "file.bin", newBytes, time.source, time.sourceNs);
            WriteFile(b + "file.bin", oldBytes, time.target, 0);
            std::string refusal = target.refuse(b);
            if (!refusal.empty()) {
                std::cout << "[  SKIPPED ] " << target.name << ": " << refusal << "\n";
                continue;
            }

            RunResult sync = RunCli({"sync", "--mode", "left", "--tsv", a, b}, {.env = {time.tz}});
            EXPECT_EQ(sync.status, 1) << sync.describe();
            EXPECT_TRUE(sync.tsvRows("Sync_LR").empty()) << sync.describe();
            auto failed = sync.tsvRows("Fail");
            EXPECT_EQ(failed.size(), 1u) << sync.describe();
            if (!failed.empty()) {
                EXPECT_EQ(failed[0][6], a + "file.bin");
            }
            EXPECT_NE(sync.err.find("pairwell-cli: could not copy \"file.bin\" to folder 2: " +
                                    std::string(target.reason) + "\n"),
                      std::string::npos)
                << sync.describe();
            EXPECT_TRUE(ReadFile(b + "file.bin") == oldBytes) << "the target lost its bytes";
            EXPECT_TRUE(TemporaryFiles(b).empty());
        }
    }
}

// Names the target's driver refuses (NTFS through FUSE with windows_names: a colon, a question
// mark, a device name, a trailing dot) fail with the system's reason beside each, shared on
// one line; the other files are copied, and no temporary file is left.
TEST_F(FailureReportTest, NamesTheTargetRefusesFailWithTheSystemsReason) {
    std::string refusal;
    auto disk = Mount::NtfsWindowsNames(at("ntfs.img"), at("ntfs"), 16, refusal);
    if (!disk)
        GTEST_SKIP() << "no NTFS image through ntfs-3g: " << refusal;
    keep(std::move(disk));
    const std::string a = at("A/");
    const std::string b = at("ntfs/Backup/");
    MakeFolders(b);
    const std::vector<std::string> refused = {"CON", "dot.", "sub/a:b", "sub/q?"};
    for (const std::string& name : refused)
        WriteFile(a + name, "refused " + name, kSomeTime);
    WriteFile(a + "fine.txt", "fine", kSomeTime);
    WriteFile(a + "sub/ok.txt", "ok", kSomeTime);

    RunResult sync = RunCli({"sync", "--mode", "left", "--tsv", a, b});
    EXPECT_EQ(sync.status, 1) << sync.describe();
    EXPECT_EQ(sync.tsvRows("Sync_LR").size(), 2u) << sync.describe();
    EXPECT_EQ(sync.tsvRows("Fail").size(), refused.size()) << sync.describe();
    EXPECT_NE(
        sync.err.find("pairwell-cli: could not copy 4 files to folder 2: Invalid argument:\n"),
        std::string::npos)
        << sync.describe();
    for (const std::string& name : refused)
        EXPECT_NE(sync.err.find("  \"" + name + "\"\n"), std::string::npos) << name;
    EXPECT_EQ(ReadFile(b + "sub/ok.txt"), "ok");
    EXPECT_TRUE(TemporaryFiles(b).empty());
    EXPECT_TRUE(TemporaryFiles(b + "sub").empty());
}

// Run as an unprivileged user on a tree it can read but for one folder: the walk goes on, and
// the folder it could not read is named, as a failure of the sync.
TEST_F(FailureReportTest, UnreadableFolderIsNamedAndFailsTheSync) {
    if (!HaveTool("setpriv"))
        GTEST_SKIP() << "setpriv is not installed (util-linux)";
    WriteFile(at("A/open/seen.txt"), "seen", kSomeTime);
    WriteFile(at("A/locked-away/secret.txt"), "secret", kSomeTime);
    ASSERT_EQ(chmod(at("A/locked-away").c_str(), 0700), 0);
    MakeFolders(at("B"));
    ASSERT_EQ(chown(at("B").c_str(), 65534, 65534), 0);
    RunResult probe = RunCli({"compare", at("A"), at("B")}, {.asNobody = true});
    if (probe.status == 127 || probe.status == 126)
        GTEST_SKIP() << "setpriv could not run the program as uid 65534: " << probe.describe();

    RunResult compare = RunCli({"compare", "--tsv", at("A"), at("B")}, {.asNobody = true});
    EXPECT_NE(compare.err.find("locked-away"), std::string::npos) << compare.describe();
    // A comparison that could not read all of a tree is trouble, as in diff.
    EXPECT_EQ(compare.status, 2) << compare.describe();

    RunResult sync = RunCli({"sync", "--mode", "left", at("A"), at("B")}, {.asNobody = true});
    EXPECT_EQ(sync.status, 1) << sync.describe();
    EXPECT_NE(sync.err.find("locked-away"), std::string::npos) << sync.describe();
    EXPECT_EQ(ReadFile(at("B/open/seen.txt")), "seen");
}

// A root the user cannot list is refused before any list is made, as a missing one is:
// otherwise every file of the other side would be new and copied into it.
TEST_F(FailureReportTest, UnlistableRootIsRefusedBeforeTheComparison) {
    if (!HaveTool("setpriv"))
        GTEST_SKIP() << "setpriv is not installed (util-linux)";
    WriteFile(at("A/a.txt"), "a", kSomeTime);
    WriteFile(at("B/b.txt"), "b", kSomeTime);
    ASSERT_EQ(chmod(at("B").c_str(), 0711), 0);  // entered, never listed
    RunResult probe = RunCli({"--version"}, {.asNobody = true});
    if (probe.status == 127 || probe.status == 126)
        GTEST_SKIP() << "setpriv could not run the program as uid 65534: " << probe.describe();
    for (const char* command : {"compare", "sync"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, at("A"), at("B")};
        if (std::string(command) == "sync")
            args.insert(args.begin() + 1, {"--mode", "double"});
        RunResult run = RunCli(args, {.asNobody = true});
        EXPECT_EQ(run.status, 2) << run.describe();
        EXPECT_NE(run.err.find("Folder 2 could not be read!"), std::string::npos) << run.describe();
        EXPECT_TRUE(run.out.empty()) << run.describe();
    }
}

// New folders get the source folder's permission bits, never wider.
TEST_F(FailureReportTest, NewFoldersKeepTheSourceFoldersPermissionBits) {
    const std::vector<std::pair<std::string, mode_t>> folders = {
        {"private", 0700}, {"private/inner", 0700}, {"group", 0750}, {"public", 0755}};
    for (const auto& [folder, mode] : folders)
        WriteFile(at("A/" + folder + "/file.txt"), folder, kSomeTime);
    for (const auto& [folder, mode] : folders)
        ASSERT_EQ(chmod(at("A/" + folder).c_str(), mode), 0);

    MakeFolders(at("B"));
    RunResult sync = RunCli({"sync", "--mode", "left", at("A"), at("B")});
    EXPECT_EQ(sync.status, 0) << sync.describe();
    for (const auto& [folder, mode] : folders) {
        SCOPED_TRACE(folder);
        struct stat st {};
        ASSERT_EQ(stat(at("B/" + folder).c_str(), &st), 0);
        EXPECT_EQ(Octal(st.st_mode & 07777), Octal(mode));
    }
}

}  // namespace
}  // namespace pairwell::realfs
