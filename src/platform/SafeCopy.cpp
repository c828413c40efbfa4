// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/SafeCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/FileSystemTypes.h"
#include "platform/UniqueFd.h"
#include "platform/WorkerCount.h"

namespace pairwell {

CopySystemCalls CopySystemCalls::real() {
    CopySystemCalls calls;
    calls.fchmod = ::fchmod;
    calls.ftruncate = ::ftruncate;
    calls.copyFileRange = ::copy_file_range;
    calls.futimens = ::futimens;
    calls.utimensat = ::utimensat;
    calls.renameat2 = ::renameat2;
    calls.linkat = ::linkat;
    calls.renameat = ::renameat;
    calls.fsync = ::fsync;
    calls.syncfs = ::syncfs;
    return calls;
}

CopySystemCalls& CopyCalls() {
    static CopySystemCalls calls = CopySystemCalls::real();
    return calls;
}

namespace {

bool SameTime(const struct stat& st, const FileTime& time) {
    return time.valid && st.st_mtim.tv_sec == time.seconds &&
           st.st_mtim.tv_nsec == time.nanoseconds;
}

// A failure told by the errno of the call that just failed.
CopyResult Failure() {
    return {CopyOutcome::Failed, errno};
}

enum class TargetNow { Absent, AsExpected, Changed };

// The target seen as the comparison saw it: only a plain file counts as present.
TargetNow InspectTarget(int dir, const std::string& leaf, const CopyExpectation& expectation) {
    struct stat st;
    bool present = fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    bool plain = present && S_ISREG(st.st_mode);
    // Anything in a new file's place is kept, a link above all: replacing it would silently
    // remove a link the user made.
    if (expectation.targetMustBeAbsent)
        return present ? TargetNow::Changed : TargetNow::Absent;
    return plain && SameTime(st, expectation.targetModified) ? TargetNow::AsExpected
                                                             : TargetNow::Changed;
}

// Created exclusively and readable by the owner only until the copy is complete.
Fd CreateTemporary(int dir, std::string& name) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        name = TemporaryFileName();
        Fd out(
            openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.ok() || errno != EEXIST)
            return out;
    }
    return Fd();
}

// The blocks of a copy are sized to take about kBlockTime each, so that a stop is seen within
// a block even on a slow disk, while a fast one is not slowed down by many small calls.
constexpr off_t kFirstBlock = off_t{1} << 20;
constexpr off_t kSmallestBlock = off_t{64} << 10;
constexpr off_t kLargestBlock = off_t{8} << 20;
constexpr std::chrono::milliseconds kBlockTime{20};

// One copy's bytes, block by block: the watch is looked at between the blocks, and each block's
// data is sent to the disk while the next one is written, so that the flush that follows (and
// a stop, which waits for the writes under way) finds at most a block or two left to write.
class BlockCopy {
  public:
    BlockCopy(int in, int out, const CopyWatch& watch) : in_(in), out_(out), watch_(watch) {}

    // Copies length bytes at offset, the same offset in both files.
    CopyResult range(off_t offset, off_t length) {
        while (length > 0) {
            if (blocks_ > 0 && watch_.betweenBlocks)
                watch_.betweenBlocks();
            if (watch_.stopped())
                return CopyResult::Stopped;
            const auto began = std::chrono::steady_clock::now();
            const off_t done = block(offset, std::min(length, size_));
            if (done <= 0 || !writeBehind(offset + done))
                return Failure();
            watch_.count(done);
            offset += done;
            length -= done;
            ++blocks_;
            const auto took = std::chrono::steady_clock::now() - began;
            if (took < kBlockTime / 2)
                size_ = std::min(size_ * 2, kLargestBlock);
            else if (took > kBlockTime * 2)
                size_ = std::max(size_ / 2, kSmallestBlock);
        }
        return CopyResult::Copied;
    }

  private:
    // The kernel's in-place copy where the file systems allow it, else a read and a write.
    // Answers the bytes copied, at most length; 0 or less on failure.
    off_t block(off_t offset, off_t length) {
        while (!readWrite_) {
            loff_t inOffset = offset;
            loff_t outOffset = offset;
            ssize_t copied = CopyCalls().copyFileRange(in_, &inOffset, out_, &outOffset,
                                                       static_cast<std::size_t>(length), 0);
            if (copied > 0)
                return copied;
            if (copied < 0 && errno == EINTR)
                continue;
            // Not offered between these two file systems or by this kernel, or no progress (the
            // plain copy then tells a shrunk source): plain copy. Any other error is real.
            if (copied == 0 || errno == EXDEV || errno == EOPNOTSUPP || errno == ENOTSUP ||
                errno == EINVAL || errno == ENOSYS)
                readWrite_ = true;
            else
                return -1;
        }
        if (buffer_.size() < static_cast<std::size_t>(length))
            buffer_.resize(static_cast<std::size_t>(length));
        ssize_t got;
        do
            got = pread(in_, buffer_.data(), static_cast<std::size_t>(length), offset);
        while (got < 0 && errno == EINTR);
        if (got == 0)
            errno = 0;  // the source shrank under us: no error tells it
        if (got <= 0)
            return -1;
        for (ssize_t done = 0; done < got;) {
            ssize_t put = pwrite(out_, buffer_.data() + done, static_cast<std::size_t>(got - done),
                                 offset + done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return -1;
            done += put;
        }
        return got;
    }

    // Once a copy has more than one block: the writing of all written up to end is started,
    // and beyond the largest block the block before is waited for, so that no more than about
    // two blocks are ever left to write. A file of one block is left to the flush as it was.
    // False when the device reports an error, which a later flush would no longer report.
    bool writeBehind(off_t end) {
        if (blocks_ == 0 || !behind_) {
            previousEnd_ = end;
            return true;
        }
        auto sync = [this](off_t from, off_t to, unsigned flags) {
            // A length of 0 would mean the whole rest of the file.
            if (to <= from || sync_file_range(out_, from, to - from, flags) == 0)
                return true;
            if (errno == EIO || errno == ENOSPC)
                return false;
            behind_ = false;  // not offered here: the flush does it all
            return true;
        };
        bool ok = sync(startedTo_, end, SYNC_FILE_RANGE_WRITE);
        startedTo_ = end;
        if (ok && previousEnd_ > kLargestBlock) {
            ok = sync(
                waitedTo_, previousEnd_,
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            // Its pages are written and of no more use: dropped as the copy goes, a stop does
            // not wait for the kernel to free a big file's pages all at once.
            if (ok && behind_)
                posix_fadvise(out_, waitedTo_, previousEnd_ - waitedTo_, POSIX_FADV_DONTNEED);
            waitedTo_ = previousEnd_;
        }
        previousEnd_ = end;
        return ok;
    }

    const int in_;
    const int out_;
    const CopyWatch& watch_;
    off_t size_ = kFirstBlock;
    long blocks_ = 0;
    bool readWrite_ = false;
    bool behind_ = true;
    off_t startedTo_ = 0;    // the writing of everything before was started
    off_t waitedTo_ = 0;     // everything before was written
    off_t previousEnd_ = 0;  // the end of the last block
    std::vector<char> buffer_;
};

// Copies the data of a file of size bytes; holes of a sparse source stay holes. Only a hole
// at the end needs the size set; a file system that refuses that fails the copy only when the
// size is then wrong.
CopyResult CopyBytes(int in, int out, const struct stat& source, const CopyWatch& watch) {
    const off_t size = source.st_size;
    bool sparse = source.st_blocks * 512 < size;
    BlockCopy copy(in, out, watch);
    off_t offset = 0;
    while (offset < size) {
        off_t data = offset;
        off_t end = size;
        if (sparse) {
            data = lseek(in, offset, SEEK_DATA);
            if (data < 0 && errno == ENXIO) {
                watch.count(size - offset);
                break;  // only a hole is left
            }
            if (data < 0) {
                data = offset;
            } else {
                end = lseek(in, data, SEEK_HOLE);
                if (end < 0 || end > size)
                    end = size;
            }
        }
        watch.count(data - offset);
        if (CopyResult copied = copy.range(data, end - data); copied != CopyResult::Copied)
            return copied;
        offset = end;
    }
    // Every byte up to the size was written: the size is right already.
    if (!sparse)
        return CopyResult::Copied;
    struct stat now;
    if (fstat(out, &now) != 0)
        return Failure();
    if (now.st_size == size || CopyCalls().ftruncate(out, size) == 0)
        return CopyResult::Copied;
    const CopyResult refused = Failure();
    return fstat(out, &now) == 0 && now.st_size == size ? CopyResult::Copied : refused;
}

bool Unchanged(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

// A file system that cannot hold the bits (FAT, exFAT, some shares) keeps what it gives.
bool SetPermissions(int fd, mode_t mode) {
    if (CopyCalls().fchmod(fd, mode) == 0)
        return true;
    return errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes leaf only while it is still the empty placeholder mine.
void RemovePlaceholder(int dir, const std::string& leaf, const struct stat& mine) {
    struct stat seen;
    if (fstatat(dir, leaf.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(seen, mine) &&
        seen.st_size == 0)
        unlinkat(dir, leaf.c_str(), 0);
}

// Where neither a no-replace rename nor a hard link exists: the final name is taken first with
// an exclusive create, and the temporary is renamed over it only while it is still ours.
CopyResult PutInPlaceThroughPlaceholder(int dir, const std::string& temp, const std::string& leaf) {
    Fd placeholder(
        openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!placeholder.ok())
        return errno == EEXIST ? CopyResult::TargetChanged : Failure();
    struct stat mine;
    if (fstat(placeholder.get(), &mine) != 0) {
        const CopyResult failed = Failure();
        unlinkat(dir, leaf.c_str(), 0);  // just made and not yet known: nothing else to check
        return failed;
    }
    // Closed before its time is set: some FUSE drivers stamp a file with the time it was
    // closed, and would stamp the final name again after the rename.
    placeholder.close();
    // The oldest time before anything else: a crash from here on leaves an empty file that
    // every later comparison sees as older than the copy it stands for, never as newer.
    const timespec oldest[2] = {{0, 0}, {0, 0}};
    if (CopyCalls().utimensat(dir, leaf.c_str(), oldest, AT_SYMLINK_NOFOLLOW) != 0) {
        const CopyResult failed = Failure();
        RemovePlaceholder(dir, leaf, mine);
        return failed;
    }
    struct stat seen;
    if (fstatat(dir, leaf.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(seen, mine) ||
        !S_ISREG(seen.st_mode) || seen.st_size != 0)
        return CopyResult::TargetChanged;  // someone put their own file there: it stays
    if (CopyCalls().renameat(dir, temp.c_str(), dir, leaf.c_str()) == 0)
        return CopyResult::Copied;
    const CopyResult failed = Failure();
    RemovePlaceholder(dir, leaf, mine);
    return failed;
}

bool RenameUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

bool LinksUnsupported(int error) {
    return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
           error == EINVAL;
}

// A new file goes in without ever replacing a file that appeared meanwhile.
CopyResult PutNewInPlace(int dir, const std::string& temp, const std::string& leaf) {
    if (CopyCalls().renameat2(dir, temp.c_str(), dir, leaf.c_str(), RENAME_NOREPLACE) == 0)
        return CopyResult::Copied;
    if (errno == EEXIST)
        return CopyResult::TargetChanged;
    if (!RenameUnsupported(errno))
        return Failure();
    if (CopyCalls().linkat(dir, temp.c_str(), dir, leaf.c_str(), 0) == 0) {
        unlinkat(dir, temp.c_str(), 0);
        return CopyResult::Copied;
    }
    if (errno == EEXIST)
        return CopyResult::TargetChanged;
    if (!LinksUnsupported(errno))
        return Failure();
    return PutInPlaceThroughPlaceholder(dir, temp, leaf);
}

// Puts the finished temporary file in the target's place. A new file never replaces anything
// that appeared meanwhile, plain file or link.
CopyResult PutInPlace(int dir, const std::string& temp, const std::string& leaf,
                      const CopyExpectation& expectation) {
    // Each way of putting a new file in place refuses a name that is taken: a look first
    // would tell nothing more.
    if (expectation.targetMustBeAbsent)
        return PutNewInPlace(dir, temp, leaf);
    TargetNow now = InspectTarget(dir, leaf, expectation);
    if (now == TargetNow::Changed)
        return CopyResult::TargetChanged;
    if (now == TargetNow::Absent)
        return PutNewInPlace(dir, temp, leaf);
    return CopyCalls().renameat(dir, temp.c_str(), dir, leaf.c_str()) == 0 ? CopyResult::Copied
                                                                           : Failure();
}

// Cleans each folder once per process, the first time a copy writes into it. A folder is known
// by its birth time too, as a removed folder's inode number is soon given to a new one.
void RemoveStaleTemporariesOnce(int dir) {
    struct statx st;
    if (statx(dir, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &st) != 0)
        return;
    const bool born = (st.stx_mask & STATX_BTIME) != 0;
    auto key = std::make_tuple(st.stx_dev_major, st.stx_dev_minor, st.stx_ino,
                               born ? st.stx_btime.tv_sec : 0, born ? st.stx_btime.tv_nsec : 0u);
    static std::mutex mutex;
    static std::set<decltype(key)> cleaned;
    {
        std::lock_guard lock(mutex);
        if (!cleaned.insert(key).second)
            return;
    }
    RemoveStaleTemporaries(dir);
}

}  // namespace

bool FileSystemServices::isTemporaryCopyName(std::string_view name) {
    return IsTemporaryFileName(name);
}

int RemoveStaleTemporaries(int dirFd) {
    // Without /proc no creator can be told gone: keep everything.
    if (OwnStartTime() == 0)
        return 0;
    Fd listing(openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.ok())
        return 0;
    DIR* stream = fdopendir(listing.get());
    if (!stream)
        return 0;
    static_cast<void>(listing.release());
    std::vector<std::pair<std::string, TemporaryCreator>> names;
    while (const dirent* entry = readdir(stream))
        if (const std::optional<TemporaryCreator> creator = CreatorOfTemporary(entry->d_name))
            names.emplace_back(entry->d_name, *creator);
    closedir(stream);

    const uid_t me = geteuid();
    int removed = 0;
    for (const auto& [name, creator] : names) {
        struct stat st;
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != me)
            continue;
        std::optional<std::uint64_t> running = ProcessStartTime(creator.pid);
        if (running && *running == creator.start)
            continue;  // its creator still runs (perhaps this very process)
        if (unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

int OpenSourceFile(int dirFd, const char* leaf, struct stat* opened) {
    // Non-blocking, so a FIFO or a device put in the file's place cannot stall the open.
    Fd in(openat(dirFd, leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat own;
    struct stat& st = opened ? *opened : own;
    if (!in.ok() || fstat(in.get(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    // Of the flags F_SETFL may change only O_NONBLOCK was asked for: clearing all clears it.
    if (fcntl(in.get(), F_SETFL, 0) != 0)
        return -1;
    return in.release();
}

namespace {

// Some FUSE drivers stamp a file with the time it was closed: the time set before is lost.
// Seen from the folder, such a file gets its time once more by name. now gets the file as it
// stands after.
bool TimeKeptAfterClose(int dir, const std::string& temp, const timespec (&times)[2],
                        struct stat& now) {
    if (fstatat(dir, temp.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (now.st_mtim.tv_sec == times[1].tv_sec && now.st_mtim.tv_nsec == times[1].tv_nsec)
        return true;
    return CopyCalls().utimensat(dir, temp.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstatat(dir, temp.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
}

// Some FUSE drivers stamp a file renamed over another with the time of the rename. The copy,
// still the same file under its final name, then gets its time once more.
bool TimeKeptAfterRename(int dir, const std::string& leaf, const struct stat& copy,
                         const timespec (&times)[2]) {
    struct stat now;
    if (fstatat(dir, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, copy))
        return true;  // someone else's file by now: theirs to keep, the verification tells
    if (now.st_mtim.tv_sec == copy.st_mtim.tv_sec && now.st_mtim.tv_nsec == copy.st_mtim.tv_nsec)
        return true;
    return CopyCalls().utimensat(dir, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

namespace {

// The half StageIntoFolder and WriteIntoFolder share: the checks, then the bytes written by
// write(out), the permissions and times set, and unchanged() asked whether the source is still
// as it was (Copied, or why not). Copied when staged; nothing is left behind else.
template <typename Write, typename Unchanged>
CopyResult StageWith(int dir, const std::string& leaf, const CopyExpectation& expectation,
                     StagedCopy& staged, bool folderCleaned, bool checkTargetFirst,
                     const CopyWatch& watch, const timespec (&times)[2], mode_t mode,
                     const Write& write, const Unchanged& unchanged) {
    if (watch.stopped())
        return CopyResult::Stopped;
    if (checkTargetFirst && InspectTarget(dir, leaf, expectation) == TargetNow::Changed)
        return CopyResult::TargetChanged;
    if (!folderCleaned)
        RemoveStaleTemporariesOnce(dir);

    Fd out = CreateTemporary(dir, staged.temp);
    if (!out.ok())
        return Failure();
    staged.leaf = leaf;
    staged.expectation = expectation;
    staged.times[0] = times[0];
    staged.times[1] = times[1];
    CopyResult written = write(out.get());
    if (written == CopyResult::Copied) {
        errno = 0;
        if (!SetPermissions(out.get(), mode & 0777) ||  // no setuid, setgid, sticky
            CopyCalls().futimens(out.get(), staged.times) != 0)
            written = Failure();
        else
            written = unchanged();
    }
    if (written != CopyResult::Copied) {
        out.close();
        unlinkat(dir, staged.temp.c_str(), 0);
        staged = StagedCopy{};
        return written;
    }
    staged.fd = out.release();
    return CopyResult::Copied;
}

// The bytes of from into out, block by block, with watch looked at in between; a file whose
// length is not the size it was opened with is no copy.
CopyResult WriteFromReader(FileReader& from, int out, const CopyWatch& watch) {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    // A small file takes a buffer its size (and a byte to meet its end), not a whole block.
    std::vector<char> buffer(static_cast<std::size_t>(
        std::clamp<std::int64_t>(from.size() + 1, 1, static_cast<std::int64_t>(kBlock))));
    std::int64_t total = 0;
    for (long blocks = 0;; ++blocks) {
        if (blocks > 0 && watch.betweenBlocks)
            watch.betweenBlocks();
        if (watch.stopped())
            return CopyResult::Stopped;
        const std::int64_t got = from.read(buffer.data(), buffer.size());
        if (got < 0)
            return Failure();
        if (got == 0)
            break;
        for (std::int64_t done = 0; done < got;) {
            const ssize_t put =
                ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return Failure();
            done += put;
        }
        watch.count(got);
        total += got;
    }
    if (total == from.size())
        return CopyResult::Copied;
    errno = 0;  // the source changed under us: no error tells it
    return CopyResult::Failed;
}

// The half CopyIntoFolder and WriteIntoFolder share once a copy is staged: flushed, put in
// place, its folder flushed.
CopyResult PutStagedInPlace(int dir, StagedCopy& staged) {
    staged.checkTimes = TimesNeedChecking(dir);
    // Flushed before it takes the target's place, new file or not: a crash then leaves the old
    // content or none, never an empty file that already carries the source's time.
    errno = 0;
    const bool flushed = CopyCalls().fsync(staged.fd) == 0;
    if (!CloseStaged(dir, staged, flushed))
        return {CopyOutcome::Failed, errno};
    CopyResult result = CommitStaged(dir, staged);
    // Only its folder's flush puts the new name on the disk: until then it is no copy.
    if (result == CopyResult::Copied)
        if (const int error = FlushFolder(dir))
            return {CopyOutcome::Failed, error};
    return result;
}

}  // namespace

CopyResult StageIntoFolder(int sourceFd, const struct stat& st, int dir, const std::string& leaf,
                           const CopyExpectation& expectation, StagedCopy& staged,
                           bool folderCleaned, bool checkTargetFirst, const CopyWatch& watch) {
    staged = StagedCopy{};
    if (!S_ISREG(st.st_mode))
        return {CopyOutcome::Failed, EINVAL};
    const timespec times[2] = {st.st_atim, st.st_mtim};
    return StageWith(
        dir, leaf, expectation, staged, folderCleaned, checkTargetFirst, watch, times, st.st_mode,
        [&](int out) { return CopyBytes(sourceFd, out, st, watch); },
        [&] {
            struct stat after;
            if (fstat(sourceFd, &after) != 0)
                return Failure();
            // The source changed meanwhile: no error tells it.
            return Unchanged(st, after) ? CopyResult(CopyResult::Copied)
                                        : CopyResult(CopyResult::Failed);
        });
}

CopyResult StageFromReader(FileReader& from, int dir, const std::string& leaf,
                           const CopyExpectation& expectation, StagedCopy& staged,
                           bool folderCleaned, const CopyWatch& watch) {
    staged = StagedCopy{};
    const FileTime time = from.modified();
    const timespec modified{static_cast<time_t>(time.seconds), time.nanoseconds};
    const timespec times[2] = {modified, modified};
    return StageWith(
        dir, leaf, expectation, staged, folderCleaned, true, watch, times,
        static_cast<mode_t>(from.permissions()),
        [&](int out) { return WriteFromReader(from, out, watch); },
        [&] {
            errno = 0;
            return from.unchanged() ? CopyResult(CopyResult::Copied)
                                    : CopyResult(CopyResult::Failed);
        });
}

CopyResult WriteIntoFolder(FileReader& from, int dir, const std::string& leaf,
                           const CopyExpectation& expectation, const CopyWatch& watch) {
    StagedCopy staged;
    const CopyResult result = StageFromReader(from, dir, leaf, expectation, staged, false, watch);
    if (result != CopyResult::Copied)
        return result;
    return PutStagedInPlace(dir, staged);
}

bool StartWriteback(int fd) {
    static const bool here = CoresBeyond(static_cast<int>(CopyWorkerCount()) + 2);
    // Only a hint: the flush that follows waits for the data whatever this answers.
    return !here || sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0 || errno != EIO;
}

bool StartWriteback(const StagedCopy& staged) {
    return staged.fd < 0 || StartWriteback(staged.fd);
}

bool CloseStaged(int dir, StagedCopy& staged, bool flushed) {
    if (staged.fd < 0)
        return false;
    Fd out(staged.fd);
    staged.fd = -1;
    // The errno of a failed close or time is kept through the removal for the caller.
    bool complete =
        flushed && out.close() &&
        (!staged.checkTimes || TimeKeptAfterClose(dir, staged.temp, staged.times, staged.copy));
    if (!complete)
        DiscardStaged(dir, staged);
    else
        staged.ready = true;
    return complete;
}

CopyResult CommitStaged(int dir, StagedCopy& staged) {
    if (!staged.ready) {
        DiscardStaged(dir, staged);
        return CopyResult::Failed;
    }
    staged.ready = false;
    CopyResult result = PutInPlace(dir, staged.temp, staged.leaf, staged.expectation);
    if (result != CopyResult::Copied)
        unlinkat(dir, staged.temp.c_str(), 0);
    else if (staged.checkTimes && !TimeKeptAfterRename(dir, staged.leaf, staged.copy, staged.times))
        result = Failure();
    staged.temp.clear();
    return result;
}

void DiscardStaged(int dir, StagedCopy& staged) {
    const int error = errno;  // the failure that led here is the caller's to tell
    if (staged.fd >= 0)
        ::close(staged.fd);
    staged.fd = -1;
    staged.ready = false;
    if (!staged.temp.empty())
        unlinkat(dir, staged.temp.c_str(), 0);
    staged.temp.clear();
    errno = error;
}

bool TimesNeedChecking(int dir) {
    struct statfs fs;
    return fstatfs(dir, &fs) != 0 || !KeepsSetTimes(static_cast<long>(fs.f_type));
}

bool WholeFlushReachesDisk(int dir) {
    struct statfs fs;
    return fstatfs(dir, &fs) == 0 && FlushesWholeToDisk(static_cast<long>(fs.f_type));
}

bool OpenTargetFolder(Fd dir, TargetFolder& folder, std::map<dev_t, Fd>& devices) {
    struct stat st;
    if (!dir.ok() || fstat(dir.get(), &st) != 0)
        return false;
    folder.fd = std::move(dir);
    folder.device = st.st_dev;
    folder.checkTimes = TimesNeedChecking(folder.fd.get());
    folder.wholeReaches = WholeFlushReachesDisk(folder.fd.get());
    if (folder.wholeReaches)
        DeviceHandle(devices, folder);
    return true;
}

int DeviceHandle(std::map<dev_t, Fd>& devices, const TargetFolder& folder) {
    auto known = devices.find(folder.device);
    if (known == devices.end()) {
        // An O_PATH handle cannot be flushed: the folder is opened for it.
        Fd fd(openat(folder.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.ok())
            return -1;
        known = devices.emplace(folder.device, std::move(fd)).first;
    }
    return known->second.get();
}

int FlushFolder(int dir) {
    // An O_PATH handle cannot be flushed: the folder is opened for it.
    Fd folder(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.ok())
        return errno;
    if (CopyCalls().fsync(folder.get()) == 0)
        return 0;
    // A file system that cannot flush one folder is flushed whole instead.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return errno;
    return CopyCalls().syncfs(folder.get()) == 0 ? 0 : errno;
}

CopyResult CopyIntoFolder(int sourceFd, const struct stat& st, int dir, const std::string& leaf,
                          const CopyExpectation& expectation, const CopyWatch& watch) {
    StagedCopy staged;
    const CopyResult result =
        StageIntoFolder(sourceFd, st, dir, leaf, expectation, staged, false, true, watch);
    if (result != CopyResult::Copied)
        return result;
    return PutStagedInPlace(dir, staged);
}

bool CreateFolderAt(int parentFd, const char* name, mode_t mode) {
    return mkdirat(parentFd, name, mode & 0777) == 0;
}

}  // namespace pairwell
