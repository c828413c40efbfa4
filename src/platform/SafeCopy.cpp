#include "platform/SafeCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/UniqueFd.h"

namespace pairwell {

namespace {

bool SameTime(const struct stat& st, const FileTime& time) {
    return time.valid && st.st_mtim.tv_sec == time.seconds &&
           st.st_mtim.tv_nsec == time.nanoseconds;
}

enum class TargetNow { Absent, Link, AsExpected, Changed };

// The target seen as the comparison saw it: only a plain file counts as present.
TargetNow InspectTarget(int dir, const std::string& leaf, const CopyExpectation& expectation) {
    struct stat st;
    bool present = fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    bool plain = present && S_ISREG(st.st_mode);
    if (expectation.targetMustBeAbsent) {
        if (plain)
            return TargetNow::Changed;
        if (present && S_ISLNK(st.st_mode))
            return TargetNow::Link;
        return TargetNow::Absent;
    }
    return plain && SameTime(st, expectation.targetModified) ? TargetNow::AsExpected
                                                             : TargetNow::Changed;
}

// A fresh name per attempt; short, so it fits beside a target name of any length.
std::string TemporaryName() {
    static std::atomic<unsigned long long> counter{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char name[80];
    std::snprintf(name, sizeof name, ".pairwell-%lx-%llx-%lx.part",
                  static_cast<unsigned long>(getpid()), counter.fetch_add(1),
                  static_cast<unsigned long>(now.tv_nsec));
    return name;
}

// Created exclusively and readable by the owner only until the copy is complete.
Fd CreateTemporary(int dir, std::string& name) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = TemporaryName();
        Fd out(
            openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.ok() || errno != EEXIST)
            return out;
    }
    return Fd();
}

bool CopyRangeByReadWrite(int in, int out, off_t offset, off_t length) {
    std::vector<char> buffer(static_cast<std::size_t>(std::min<off_t>(length, 1 << 20)));
    while (length > 0) {
        ssize_t got =
            pread(in, buffer.data(),
                  static_cast<std::size_t>(std::min<off_t>(length, buffer.size())), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;  // an error, or the source shrank under us
        for (ssize_t done = 0; done < got;) {
            ssize_t put = pwrite(out, buffer.data() + done, static_cast<std::size_t>(got - done),
                                 offset + done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
        offset += got;
        length -= got;
    }
    return true;
}

// The kernel's in-place copy where the file systems allow it, else a read/write loop.
bool CopyRange(int in, int out, off_t offset, off_t length) {
    loff_t inOffset = offset;
    loff_t outOffset = offset;
    while (length > 0) {
        std::size_t chunk = static_cast<std::size_t>(std::min<off_t>(length, off_t{1} << 30));
        ssize_t copied = copy_file_range(in, &inOffset, out, &outOffset, chunk, 0);
        if (copied > 0) {
            length -= copied;
            continue;
        }
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EIO || errno == EFBIG))
            return false;
        // Not supported here (other file systems, old kernels), or no progress: plain copy.
        return CopyRangeByReadWrite(in, out, inOffset, length);
    }
    return true;
}

// Copies the data of a file of size bytes; holes of a sparse source stay holes.
bool CopyBytes(int in, int out, const struct stat& source) {
    const off_t size = source.st_size;
    bool sparse = source.st_blocks * 512 < size;
    off_t offset = 0;
    while (offset < size) {
        off_t data = offset;
        off_t end = size;
        if (sparse) {
            data = lseek(in, offset, SEEK_DATA);
            if (data < 0 && errno == ENXIO)
                break;  // only a hole is left
            if (data < 0) {
                data = offset;
            } else {
                end = lseek(in, data, SEEK_HOLE);
                if (end < 0 || end > size)
                    end = size;
            }
        }
        if (!CopyRange(in, out, data, end - data))
            return false;
        offset = end;
    }
    return ftruncate(out, size) == 0;
}

bool Unchanged(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

// Puts the finished temporary file in the target's place. A new file never replaces a plain
// file that appeared meanwhile; a symbolic link in its place is replaced, not followed.
CopyResult PutInPlace(int dir, const std::string& temp, const std::string& leaf,
                      const CopyExpectation& expectation) {
    TargetNow now = InspectTarget(dir, leaf, expectation);
    if (now == TargetNow::Changed)
        return CopyResult::TargetChanged;
    if (now == TargetNow::Absent) {
        if (renameat2(dir, temp.c_str(), dir, leaf.c_str(), RENAME_NOREPLACE) == 0)
            return CopyResult::Copied;
        if (errno == EEXIST)
            return CopyResult::TargetChanged;
        if (errno != EINVAL && errno != ENOSYS)
            return CopyResult::Failed;
    }
    return renameat(dir, temp.c_str(), dir, leaf.c_str()) == 0 ? CopyResult::Copied
                                                               : CopyResult::Failed;
}

}  // namespace

int OpenSourceFile(int dirFd, const char* leaf) {
    return openat(dirFd, leaf, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

CopyResult CopyIntoFolder(int sourceFd, const struct stat& st, int dir, const std::string& leaf,
                          const CopyExpectation& expectation) {
    if (InspectTarget(dir, leaf, expectation) == TargetNow::Changed)
        return CopyResult::TargetChanged;

    std::string temp;
    Fd out = CreateTemporary(dir, temp);
    if (!out.ok())
        return CopyResult::Failed;

    // Replacing a file: flush first, so a crash never leaves the old copy gone and the new one
    // empty. A new file has nothing to lose, and skipping the flush keeps big trees fast.
    const bool flush = !expectation.targetMustBeAbsent;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    struct stat after;
    bool complete = CopyBytes(sourceFd, out.get(), st) &&
                    fchmod(out.get(), st.st_mode & 0777) == 0 &&  // no setuid, setgid, sticky
                    futimens(out.get(), times) == 0 && (!flush || fsync(out.get()) == 0) &&
                    fstat(sourceFd, &after) == 0 && Unchanged(st, after) && out.close();
    CopyResult result = complete ? PutInPlace(dir, temp, leaf, expectation) : CopyResult::Failed;
    if (result != CopyResult::Copied)
        unlinkat(dir, temp.c_str(), 0);
    return result;
}

bool CreateFolderAt(int parentFd, const char* name, mode_t mode) {
    return mkdirat(parentFd, name, mode) == 0;
}

}  // namespace pairwell
