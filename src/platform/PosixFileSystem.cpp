#include "platform/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace pairwell {

namespace {

// Reads a folder's entries straight from the kernel into one buffer: no stream to set up, no
// extra stat of the folder per enumeration.
class DirectoryReader {
  public:
    explicit DirectoryReader(int fd) : fd_(fd) {}
    // The next entry, or nullptr at the end or on an error.
    const dirent64* next() {
        if (pos_ >= len_) {
            const ssize_t n = getdents64(fd_, buffer_, sizeof buffer_);
            if (n <= 0)
                return nullptr;
            len_ = n;
            pos_ = 0;
        }
        const auto* entry = reinterpret_cast<const dirent64*>(buffer_ + pos_);
        pos_ += entry->d_reclen;
        return entry;
    }

  private:
    int fd_;
    alignas(dirent64) char buffer_[32768];
    ssize_t len_ = 0;
    ssize_t pos_ = 0;
};

// Owns one descriptor.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Closes now, so that a failing close (delayed write errors) is seen.
    bool close() { return fd_ < 0 || ::close(std::exchange(fd_, -1)) == 0; }
    void reset() {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }

  private:
    int fd_;
};

// The names of path below root; empty names (doubled separators) are dropped. False when path
// does not lie below root or a name would climb out of it.
bool NamesBelowRoot(const std::string& root, const std::string& path,
                    std::vector<std::string>& names) {
    if (root.empty() || !std::string_view(path).starts_with(root))
        return false;
    std::string_view rest = std::string_view(path).substr(root.size());
    while (!rest.empty()) {
        std::size_t cut = rest.find(kPathSeparator);
        std::string_view name = rest.substr(0, cut);
        if (name == "." || name == "..")
            return false;
        if (!name.empty())
            names.emplace_back(name);
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return !names.empty();
}

// Opens the folder holding path by walking down from root one name at a time, never following
// a symbolic link below root (the root itself is the user's choice and is followed). leaf
// becomes the last name. Invalid when a folder on the way is missing or is a link.
Fd OpenParentBelowRoot(const std::string& root, const std::string& path, std::string& leaf) {
    std::vector<std::string> names;
    if (!NamesBelowRoot(root, path, names)) {
        errno = EINVAL;
        return Fd();
    }
    Fd dir(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; dir.ok() && i + 1 < names.size(); ++i)
        dir =
            Fd(openat(dir.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    leaf = std::move(names.back());
    return dir;
}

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

EntryType TypeFromMode(mode_t mode) {
    if (S_ISREG(mode))
        return EntryType::File;
    if (S_ISDIR(mode))
        return EntryType::Folder;
    if (S_ISLNK(mode))
        return EntryType::SymbolicLink;
    return EntryType::Other;
}

}  // namespace

bool FileSystemServices::isTemporaryCopyName(std::string_view name) {
    return name.starts_with(".pairwell-") && name.ends_with(".part");
}

PosixFileSystem::~PosixFileSystem() {
    closeOther();
}

void PosixFileSystem::closeOther() {
    if (other_.fd >= 0)
        close(other_.fd);
    other_.fd = -1;
    other_.path.clear();
    otherListed_ = false;
    otherFiles_.clear();
}

PosixFileSystem::OpenFolder* PosixFileSystem::otherFolderOf(const std::string& path,
                                                            const char*& name) {
    std::size_t slash = path.rfind(kPathSeparator);
    if (enumerating_ == 0 || slash == std::string::npos || slash + 1 >= path.size())
        return nullptr;
    std::string_view parent(path.data(), slash + 1);
    name = path.c_str() + slash + 1;
    if (walked_.fd >= 0 && parent == walked_.path)
        return &walked_;
    if (parent != other_.path) {
        closeOther();
        other_.path.assign(parent);
        // A folder that cannot be opened is remembered too, and its files take the full path.
        other_.fd = open(other_.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return &other_;
}

int PosixFileSystem::statPath(const std::string& path, struct stat& st) {
    const char* name = nullptr;
    if (OpenFolder* folder = otherFolderOf(path, name); folder && folder->fd >= 0)
        return fstatat(folder->fd, name, &st, AT_SYMLINK_NOFOLLOW);
    return lstat(path.c_str(), &st);
}

bool PosixFileSystem::listedAsFile(const char* name) {
    if (!otherListed_) {
        otherListed_ = true;
        if (lseek(other_.fd, 0, SEEK_SET) != 0)
            return false;
        DirectoryReader reader(other_.fd);
        while (const dirent64* entry = reader.next())
            if (entry->d_type == DT_REG)
                otherFiles_.emplace_back(entry->d_name);
        std::sort(otherFiles_.begin(), otherFiles_.end());
    }
    return std::binary_search(otherFiles_.begin(), otherFiles_.end(), std::string_view(name));
}

bool PosixFileSystem::enumerate(const std::string& folder, const Visitor& visit) {
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return false;
    // Nested enumerations put back the folder of the outer one when they end.
    struct Scope {
        PosixFileSystem& fs;
        OpenFolder saved;
        Scope(PosixFileSystem& f, const std::string& folder, int fd)
            : fs(f), saved(std::move(f.walked_)) {
            fs.walked_ = OpenFolder{folder, fd};
            ++fs.enumerating_;
        }
        ~Scope() {
            fs.walked_ = std::move(saved);
            if (--fs.enumerating_ == 0)
                fs.closeOther();
        }
    } scope(*this, folder, dir.get());
    DirectoryReader reader(dir.get());
    while (const dirent64* entry = reader.next()) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        EntryType type;
        switch (entry->d_type) {
            case DT_REG:
                type = EntryType::File;
                break;
            case DT_DIR:
                type = EntryType::Folder;
                break;
            case DT_LNK:
                type = EntryType::SymbolicLink;
                break;
            case DT_UNKNOWN: {
                // Some file systems leave the type out of the entry; ask once.
                struct stat st;
                if (fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = TypeFromMode(st.st_mode);
                break;
            }
            default:
                type = EntryType::Other;
                break;
        }
        if (!visit(DirectoryEntry{std::string_view(name, std::strlen(name)), type}))
            break;
    }
    return true;
}

bool PosixFileSystem::folderexists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::fileexists(const std::string& path) {
    struct stat st;
    return statPath(path, st) == 0 && S_ISREG(st.st_mode);
}

bool PosixFileSystem::counterpartExists(const std::string& path) {
    // During a walk the counterparts of a folder's files all lie in one other folder: one
    // listing of it answers for all of them, and only names it does not list take a stat.
    const char* name = nullptr;
    OpenFolder* folder = otherFolderOf(path, name);
    if (folder == &other_ && other_.fd >= 0 && listedAsFile(name))
        return true;
    return fileexists(path);
}

std::optional<FileStatus> PosixFileSystem::status(const std::string& path) {
    struct stat st;
    if (statPath(path, st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileStatus result;
    result.size = static_cast<std::int64_t>(st.st_size);
    result.modified = FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                               static_cast<std::int32_t>(st.st_mtim.tv_nsec), true};
    return result;
}

CopyResult PosixFileSystem::copyFile(const std::string& source, const std::string& target,
                                     const std::string& targetRoot,
                                     const CopyExpectation& expectation) {
    std::string leaf;
    Fd dir = OpenParentBelowRoot(targetRoot, target, leaf);
    if (!dir.ok())
        return CopyResult::Failed;
    if (InspectTarget(dir.get(), leaf, expectation) == TargetNow::Changed)
        return CopyResult::TargetChanged;

    Fd in(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!in.ok() || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return CopyResult::Failed;

    std::string temp;
    Fd out = CreateTemporary(dir.get(), temp);
    if (!out.ok())
        return CopyResult::Failed;

    // Replacing a file: flush first, so a crash never leaves the old copy gone and the new one
    // empty. A new file has nothing to lose, and skipping the flush keeps big trees fast.
    const bool flush = !expectation.targetMustBeAbsent;
    const timespec times[2] = {st.st_atim, st.st_mtim};
    struct stat after;
    bool complete = CopyBytes(in.get(), out.get(), st) &&
                    fchmod(out.get(), st.st_mode & 0777) == 0 &&  // no setuid, setgid, sticky
                    futimens(out.get(), times) == 0 && (!flush || fsync(out.get()) == 0) &&
                    fstat(in.get(), &after) == 0 && Unchanged(st, after) && out.close();
    CopyResult result =
        complete ? PutInPlace(dir.get(), temp, leaf, expectation) : CopyResult::Failed;
    if (result != CopyResult::Copied)
        unlinkat(dir.get(), temp.c_str(), 0);
    return result;
}

bool PosixFileSystem::createFolder(const std::string& path, const std::string& root) {
    if (root.empty())
        return mkdir(path.c_str(), 0777) == 0;
    std::string leaf;
    Fd dir = OpenParentBelowRoot(root, path, leaf);
    return dir.ok() && mkdirat(dir.get(), leaf.c_str(), 0777) == 0;
}

}  // namespace pairwell
