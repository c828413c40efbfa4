// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileReader.h"
#include "platform/FileSystemServices.h"
#include "platform/TemporaryName.h"
#include "platform/UniqueFd.h"

namespace pairwell {

// Opens a file of the folder dirFd for reading a copy from it, never following a link and never
// blocking on a FIFO or a device: anything but a plain file answers -1 (errno EINVAL). opened,
// when given, gets the file's status as opened.
int OpenSourceFile(int dirFd, const char* leaf, struct stat* opened = nullptr);

// Copies the open source file into the folder targetDirFd under leaf: the bytes go to a
// temporary file there that takes the target's place only once complete. The first copy into
// a folder in this process removes the temporaries that dead runs left there. The bytes are
// copied block by block with watch looked at in between: Stopped once its stop is raised.
CopyResult CopyIntoFolder(int sourceFd, const struct stat& sourceStat, int targetDirFd,
                          const std::string& leaf, const CopyExpectation& expectation,
                          const CopyWatch& watch = {});

// CopyIntoFolder with the bytes, time and permission bits of from, a file of another side: the
// same temporary, flush, rename and expectation, the bytes read block by block with watch
// looked at in between.
CopyResult WriteIntoFolder(FileReader& from, int targetDirFd, const std::string& leaf,
                           const CopyExpectation& expectation, const CopyWatch& watch = {});

// A copy written to its temporary file beside the target but not yet in its place.
struct StagedCopy {
    int fd = -1;       // the temporary, open until the batch it belongs to is flushed
    std::string temp;  // its name in the target's folder
    std::string leaf;  // the target's name there
    CopyExpectation expectation;
    timespec times[2] = {};
    struct stat copy = {};  // the temporary once closed
    bool ready = false;     // flushed and closed: it may take the target's place
    // The file system may stamp the copy again when it is closed or renamed (see
    // TimesNeedChecking): its time is then looked at after each.
    bool checkTimes = true;
};

// Whether copies into the folder dir need their time looked at again after the close and the
// rename: true but for the kernel's local file systems, which keep a time once set.
bool TimesNeedChecking(int dir);
// Whether one flush of the whole file system holding dir reaches its disk: true for the
// kernel's local file systems; a driver in user space never sees it, nor does a share.
bool WholeFlushReachesDisk(int dir);
// A target folder kept open across the copies that go into it, its file system asked once.
struct TargetFolder {
    Fd fd;  // O_PATH
    dev_t device = 0;
    bool cleaned = false;       // its stale temporaries were looked for
    bool checkTimes = true;     // TimesNeedChecking
    bool wholeReaches = false;  // WholeFlushReachesDisk
    bool dirty = false;         // a copy was put in place since its last flush
};
// Takes dir into folder and asks its file system what copies into it need; where one flush of
// that file system reaches its disk, its handle in devices is opened now, before the first copy
// is written, so that the flush reports every write since. False where dir cannot be looked at.
bool OpenTargetFolder(Fd dir, TargetFolder& folder, std::map<dev_t, Fd>& devices);
// The handle in devices of folder's file system, opened once for its flushes: -1 where it
// cannot be opened.
int DeviceHandle(std::map<dev_t, Fd>& devices, const TargetFolder& folder);
// Flushes the folder dir (any handle of it) so that the names put in it are on the disk: 0, or
// the errno of the flush that failed.
int FlushFolder(int dir);

// The first half of CopyIntoFolder: the checks and the bytes, times and permissions written to
// a temporary file, left open for the flush. Copied when staged; nothing is left behind else.
// folderCleaned: the caller already had this folder's stale temporaries removed.
// checkTargetFirst false: a changed target is left for CommitStaged to find, which checks it
// again anyway; the copy is written in vain then, but every other copy saves a look. watch as
// for CopyIntoFolder.
CopyResult StageIntoFolder(int sourceFd, const struct stat& sourceStat, int targetDirFd,
                           const std::string& leaf, const CopyExpectation& expectation,
                           StagedCopy& staged, bool folderCleaned = false,
                           bool checkTargetFirst = true, const CopyWatch& watch = {});
// StageIntoFolder with the bytes, time and permission bits of from, a file of another side.
CopyResult StageFromReader(FileReader& from, int targetDirFd, const std::string& leaf,
                           const CopyExpectation& expectation, StagedCopy& staged,
                           bool folderCleaned = false, const CopyWatch& watch = {});
// Asks the kernel to start writing the data of fd, a file left to a later flush of the whole
// file system, so that the flush finds most of the work done: here, on the calling worker,
// where the machine has cores beyond the copy batch's threads (4 workers, the flush, the
// caller); else the flush's own writing, on the kernel's thread, costs the workers nothing.
// False only when the device reports an error.
bool StartWriteback(int fd);
// The same for a staged copy.
bool StartWriteback(const StagedCopy& staged);
// Closes a staged copy once flushed (flushed false: the flush failed, and the copy is
// dropped). True when it is ready to take the target's place; else errno tells why.
bool CloseStaged(int targetDirFd, StagedCopy& staged, bool flushed);
// Puts a ready copy in the target's place by the same rules as CopyIntoFolder; a copy that
// is not ready, or whose target changed meanwhile, is removed.
CopyResult CommitStaged(int targetDirFd, StagedCopy& staged);
// Removes a staged copy that will not be put in place; errno is left as it was.
void DiscardStaged(int targetDirFd, StagedCopy& staged);

// Creates one folder level in parentFd with at most the permission bits of mode (the umask
// may narrow them further); false when it exists or cannot be made.
bool CreateFolderAt(int parentFd, const char* name, mode_t mode);

// Removes from the folder dirFd the temporary files that a run of this program left behind: its
// exact naming pattern, owned by this user, and the process that created it gone. Answers how
// many were removed.
int RemoveStaleTemporaries(int dirFd);

// The system calls a copy makes where file systems differ; tests replace entries to play a
// file system that refuses them.
struct CopySystemCalls {
    std::function<int(int, mode_t)> fchmod;
    std::function<int(int, off_t)> ftruncate;
    std::function<ssize_t(int, loff_t*, int, loff_t*, size_t, unsigned)> copyFileRange;
    std::function<int(int, const timespec*)> futimens;
    std::function<int(int, const char*, const timespec*, int)> utimensat;
    std::function<int(int, const char*, int, const char*, unsigned)> renameat2;
    std::function<int(int, const char*, int, const char*, int)> linkat;
    std::function<int(int, const char*, int, const char*)> renameat;
    std::function<int(int)> fsync;
    std::function<int(int)> syncfs;

    static CopySystemCalls real();
};
// The table every copy uses.
CopySystemCalls& CopyCalls();

}  // namespace pairwell
