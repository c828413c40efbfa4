// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Runs the built pairwell-cli on real trees, some of them on real file systems of other kinds
// (loop images, FUSE drivers, tmpfs), all mounted in a mount namespace private to the test.
namespace pairwell::realfs {

struct RunResult {
    bool exited = false;  // ended by exit(); otherwise by a signal or the test's time limit
    int status = -1;      // the exit status when exited
    int signal = 0;       // the signal that ended it otherwise
    bool timedOut = false;
    std::string out;
    std::string err;

    // Tab-separated lines of --tsv output whose first field is tag.
    std::vector<std::vector<std::string>> tsvRows(const std::string& tag) const;
    // How the run ended, for failure messages.
    std::string describe() const;
};

struct RunOptions {
    std::string cwd;                         // "" for the test's own
    std::string stdoutPath;                  // a file to send standard output to ("" for a pipe)
    bool asNobody = false;                   // through setpriv as uid and gid 65534, no groups
    std::vector<std::string> env;            // extra NAME=VALUE pairs
    std::chrono::milliseconds limit{20000};  // killed with SIGKILL after this
    // Called in the test process once the program started; may signal or stop it.
    std::function<void(pid_t)> whileRunning;
};

RunResult RunCli(const std::vector<std::string>& args, const RunOptions& options = {});

// Runs a tool (mkfs, losetup, a FUSE driver) and waits; answers its exit status and output.
int RunTool(const std::vector<std::string>& argv, std::string* output = nullptr);
bool HaveTool(const std::string& name);

// Every entry below root (not followed through links, at any depth) with its type, mode,
// size, time and content checksum; a link's text stands for its content.
std::map<std::string, std::string> Digest(const std::string& root);

// Files and times, set to the nanosecond.
void WriteFile(const std::string& path, const std::string& content, std::int64_t seconds,
               std::int32_t nanoseconds = 0);
// A file of size bytes of a pattern chosen by seed, written fast.
void WritePattern(const std::string& path, std::int64_t size, std::uint32_t seed,
                  std::int64_t seconds);
std::string ReadFile(const std::string& path);
void SetTime(const std::string& path, std::int64_t seconds, std::int32_t nanoseconds = 0);
void MakeFolders(const std::string& path);
// Names in folder that the program's temporary copies use, besides a user's notes file.
std::vector<std::string> TemporaryFiles(const std::string& folder);

// Waits (up to limit) until a name for which match answers true is created in folder, with
// inotify so that a copy of a fraction of a second is caught while it runs. A name removed
// again within a few milliseconds (the file a sync sets a time on to learn what the disk
// keeps) is passed over.
class CreationWatch {
  public:
    explicit CreationWatch(const std::string& folder);
    ~CreationWatch();
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;
    bool ok() const { return fd_ >= 0; }
    bool waitFor(const std::function<bool(const std::string&)>& match,
                 std::chrono::milliseconds limit);

  private:
    int fd_ = -1;
    std::string folder_;
};

bool IsProgramTemporaryName(const std::string& name);

// Holds the program still (SIGSTOP) once one of its temporary files appears in the watched
// folder, runs action while it waits, then lets it go on. False when no copy was seen in time.
bool PauseAtCopy(pid_t pid, CreationWatch& watch, const std::function<void()>& action);

// One mount made by a test; unmounted (and its loop device freed) when it goes.
class Mount {
  public:
    // tmpfs of sizeMiB at folder, with moreOptions ("nr_inodes=8") where given.
    static std::unique_ptr<Mount> Tmpfs(const std::string& folder, int sizeMiB,
                                        std::string& refusal, const std::string& moreOptions = {});
    // folder made read-only by a read-only bind mount of itself.
    static std::unique_ptr<Mount> ReadOnlyBind(const std::string& folder, std::string& refusal);
    // An exFAT image of sizeMiB, on a loop device, through the FUSE exFAT driver.
    static std::unique_ptr<Mount> ExfatFuse(const std::string& image, const std::string& folder,
                                            int sizeMiB, std::string& refusal);
    // A FAT32 image of sizeMiB: the kernel's vfat where it has one, a FUSE FAT driver else.
    static std::unique_ptr<Mount> Fat32(const std::string& image, const std::string& folder,
                                        int sizeMiB, std::string& refusal);
    // An ext4 image of sizeMiB made with mkfsOptions (as "-I", "128"), on a loop device.
    static std::unique_ptr<Mount> Ext4(const std::string& image, const std::string& folder,
                                       int sizeMiB, const std::vector<std::string>& mkfsOptions,
                                       std::string& refusal);
    // An NTFS image of sizeMiB through the FUSE NTFS driver, which refuses names Windows
    // cannot hold (windows_names).
    static std::unique_ptr<Mount> NtfsWindowsNames(const std::string& image,
                                                   const std::string& folder, int sizeMiB,
                                                   std::string& refusal);
    // The ext4 file system of an image made before (by Ext4), mounted again on a loop device.
    static std::unique_ptr<Mount> Ext4Again(const std::string& image, const std::string& folder,
                                            std::string& refusal);
    ~Mount();
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    const std::string& kind() const { return kind_; }

  private:
    Mount(std::string folder, std::string kind, std::string loop)
        : folder_(std::move(folder)), kind_(std::move(kind)), loop_(std::move(loop)) {}
    std::string folder_;
    std::string kind_;
    std::string loop_;
};

// A private mount namespace for this test process; false (with why) where it is refused.
bool EnterPrivateMounts(std::string& refusal);

// Each test gets a scratch folder on its own tmpfs (fast, removed with everything at the end,
// nanosecond times, dates far out) and one on the disk of /tmp for what tmpfs cannot do.
class RealFsTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A path on the scratch tmpfs; root() ends in '/'.
    const std::string& root() const { return root_; }
    std::string at(const std::string& relative) const { return root_ + relative; }
    std::string onDisk(const std::string& relative) const { return disk_ + relative; }
    // Keeps a mount until the end of the test (unmounted before the scratch tmpfs).
    void keep(std::unique_ptr<Mount> mount) { mounts_.push_back(std::move(mount)); }
    // Run at the end of the test before anything is unmounted or removed.
    std::vector<std::function<void()>> cleanups_;

  private:
    std::string base_;
    std::string root_;
    std::string disk_;
    std::unique_ptr<Mount> scratch_;
    std::vector<std::unique_ptr<Mount>> mounts_;
};

inline constexpr std::int64_t kSomeTime = 1'700'000'000;  // 2023-11-14 22:13:20 UTC

}  // namespace pairwell::realfs
