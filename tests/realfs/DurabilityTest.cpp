// SPDX-License-Identifier: GPL-3.0-or-later
// A disk pulled in the middle of a sync, as the kernel's shutdown of an ext4 file system plays
// it (its journal left unwritten): what the sync reported copied must be on the disk after a
// remount, and what it could not copy must say why.
#include <fcntl.h>
#include <linux/types.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "realfs/RealFs.h"

#ifndef FS_IOC_SHUTDOWN
#define FS_IOC_SHUTDOWN _IOR('X', 125, __u32)
#endif
#ifndef FS_SHUTDOWN_FLAGS_NOLOGFLUSH
#define FS_SHUTDOWN_FLAGS_NOLOGFLUSH 0x2
#endif

namespace pairwell::realfs {
namespace {

namespace stdfs = std::filesystem;

class DurabilityTest : public RealFsTest {};

// The files below root under their final names (temporaries left out).
int FinalFiles(const std::string& root) {
    int count = 0;
    std::error_code error;
    for (stdfs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file(error) && !IsProgramTemporaryName(it->path().filename().string()))
            ++count;
    return count;
}

bool Ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || line.size() < close + 3 || line[close + 2] == 'Z';
}

// Stops pid (SIGSTOP) and waits until every one of its threads has stopped; false when it
// ended first.
bool Freeze(pid_t pid) {
    kill(pid, SIGSTOP);
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (;;) {
        if (Ended(pid))
            return false;
        bool all = true;
        std::error_code error;
        for (const auto& task : stdfs::directory_iterator(tasks, error)) {
            std::ifstream stat(task.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const std::size_t close = line.rfind(')');
            if (close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'T' &&
                line[close + 2] != 't')
                all = false;
        }
        if (all && !error)
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// How many failed rows the reasons on standard error account for: one per line naming a file,
// N for a line of N files.
std::size_t RowsWithAReason(const std::string& err) {
    std::size_t rows = 0;
    const std::regex one(R"(^pairwell-cli: could not copy ".*" to folder 2: .+$)");
    const std::regex many(R"(^pairwell-cli: could not copy (\d+) files to folder 2: .+:$)");
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, many))
            rows += std::stoul(match[1]);
        else if (std::regex_match(line, one))
            ++rows;
    }
    return rows;
}

// 3,000 small files in 20 folders (three batches of copies at least); the disk is shut down once a
// number of them are in place. Every row reported copied is on the disk with its content after a
// remount, none is left half-written under its name, and every row that failed has its reason on
// standard error.
TEST_F(DurabilityTest, RowsReportedCopiedSurviveADiskPulledMidSync) {
    const struct {
        const char* name;
        int inPlace;  // files under their final names when the disk is pulled
        // A batch was put in place and flushed by the next one's flush before: it is copied.
        bool someCopied;
    } cases[] = {
        {"pulled at the first copies", 1, false},
        {"pulled part-way", 700, false},
        {"pulled late", 2500, true},
    };
    constexpr int kFolders = 20;
    constexpr int kFiles = 3000;
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(run++);
        const std::string a = at("A" + tag + "/");
        const std::string image = at("ext4-" + tag + ".img");
        const std::string disk = at("disk" + tag);
        for (int i = 0; i < kFiles; ++i)
            WriteFile(a + "d" + std::to_string(i % kFolders) + "/f" + std::to_string(i) + ".txt",
                      "content of file " + std::to_string(i) + std::string(64, 'x'), kSomeTime + i);
        std::string refusal;
        auto mounted = Mount::Ext4(image, disk, 64, {}, refusal);
        if (!mounted)
            GTEST_SKIP() << "no ext4 image: " << refusal;
        const std::string b = disk + "/Backup/";
        MakeFolders(b);

        int shutdownError = 0;
        bool pulled = false;
        int inPlaceWhenPulled = 0;
        RunResult sync = RunCli(
            {"sync", "--mode", "left", "--tsv", a, b}, {.whileRunning = [&](pid_t pid) {
                // The files are counted with the sync stopped, so that however late this thread
                // runs on a loaded machine the sync cannot finish between the count and the pull.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                for (;;) {
                    if (!Freeze(pid))
                        return;
                    inPlaceWhenPulled = FinalFiles(b);
                    if (inPlaceWhenPulled >= c.inPlace || std::chrono::steady_clock::now() > until)
                        break;
                    kill(pid, SIGCONT);
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
                const int fd = open(disk.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                __u32 flags = FS_SHUTDOWN_FLAGS_NOLOGFLUSH;
                pulled = fd >= 0 && ioctl(fd, FS_IOC_SHUTDOWN, &flags) == 0;
                shutdownError = pulled ? 0 : errno;
                if (fd >= 0)
                    close(fd);
                kill(pid, SIGCONT);
            }});
        if (!pulled) {
            if (shutdownError != 0)
                GTEST_SKIP() << "the shutdown ioctl was refused: " << std::strerror(shutdownError);
            std::cout << "[  SKIPPED ] " << c.name << ": the sync ended before the disk was "
                      << "pulled\n";
            continue;
        }
        const auto copied = sync.tsvRows("Sync_LR");
        const auto failed = sync.tsvRows("Fail");
        EXPECT_EQ(copied.size() + failed.size(), static_cast<std::size_t>(kFiles));
        // Files still to copy when the disk went: those cannot be copied, and the sync says so.
        // (All in place, the last flush may or may not have been done: either answer is true.)
        if (inPlaceWhenPulled < kFiles) {
            EXPECT_EQ(sync.status, 1) << inPlaceWhenPulled << " in place\n" << sync.describe();
            EXPECT_FALSE(failed.empty()) << sync.describe();
        } else {
            EXPECT_EQ(sync.status, failed.empty() ? 0 : 1) << sync.describe();
        }
        if (c.someCopied) {
            EXPECT_FALSE(copied.empty()) << sync.err;
        }
        EXPECT_EQ(RowsWithAReason(sync.err), failed.size()) << sync.err;

        mounted.reset();  // unmounted, its loop device freed
        auto again = Mount::Ext4Again(image, disk, refusal);
        ASSERT_TRUE(again) << refusal;
        std::size_t lost = 0;
        for (const auto& row : copied) {
            ASSERT_GE(row.size(), 8u);
            const std::string& source = row[6];
            const std::string& target = row[7];
            if (!stdfs::exists(target) || ReadFile(target) != ReadFile(source)) {
                if (++lost <= 5)
                    ADD_FAILURE() << "reported copied, not on the disk after a remount: " << target;
            }
        }
        EXPECT_EQ(lost, 0u) << "of " << copied.size() << " rows reported copied";
        // A file on the disk under its final name is whole, reported copied or not.
        for (int i = 0; i < kFiles; ++i) {
            const std::string name =
                "d" + std::to_string(i % kFolders) + "/f" + std::to_string(i) + ".txt";
            if (stdfs::exists(b + name)) {
                EXPECT_EQ(ReadFile(b + name), ReadFile(a + name)) << name;
            }
        }
        keep(std::move(again));
    }
}

}  // namespace
}  // namespace pairwell::realfs
