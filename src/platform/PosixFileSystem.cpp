// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/EntryKinds.h"
#include "platform/FileSystemTypes.h"
#include "platform/SafeCopy.h"
#include "platform/TimePrecisionProbe.h"
#include "platform/Trash.h"
#include "platform/TreeListing.h"
#include "platform/UniqueFd.h"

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

// openat2 refusing every symbolic link and any way out of dir; nothing where the kernel lacks it.
std::optional<int> OpenBeneath(int dir, const std::string& relative, int flags) {
    static std::atomic<bool> missing{false};
    if (missing.load(std::memory_order_relaxed))
        return std::nullopt;
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    const int fd = static_cast<int>(syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how));
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {  // EPERM: a seccomp filter refusing it
        missing.store(true, std::memory_order_relaxed);
        return std::nullopt;
    }
    return fd;
}

// A path below a root shorter than this, of few names, is handed to openat2 whole; a longer one
// the kernel would refuse, and a deeper one is quicker from the kept handles a name at a time.
constexpr std::size_t kWholePathLimit = 3800;

// Levels of a bound root's chain kept open: all of the deepest few, and a sparse ladder above
// them, so that climbing back from a deep folder never starts again at the root.
constexpr std::size_t kChainTail = 32;
constexpr std::size_t kChainLadder = 128;

constexpr std::int64_t kSecond = 1'000'000'000;

// The file system type of the mount on device, from the mount table: "fuse.sshfs", "fuseblk",
// ...; source gets the mounted source. "" when not found.
std::string MountTypeOf(dev_t device, std::string& source) {
    std::ifstream table("/proc/self/mountinfo");
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string line;
    std::string found;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers;
        fields >> id >> parent >> numbers;
        if (numbers != wanted)
            continue;
        std::size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream tail(line.substr(dash + 3));
        tail >> found >> source;  // the last match is the mount on top
    }
    return found;
}

// The format a FUSE block device holds, read from its boot sector; "" when unreadable.
std::string BootSectorFormat(const std::string& device) {
    Fd in(open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    char oem[8];
    if (!in.ok() || pread(in.get(), oem, sizeof oem, 3) != static_cast<ssize_t>(sizeof oem))
        return {};
    std::string_view name(oem, sizeof oem);
    if (name == "EXFAT   ")
        return "exfat";
    if (name == "NTFS    ")
        return "ntfs";
    // FAT names its kind at offset 54 (FAT12, FAT16) or 82 (FAT32).
    char kind[8];
    for (off_t at : {off_t{54}, off_t{82}})
        if (pread(in.get(), kind, sizeof kind, at) == static_cast<ssize_t>(sizeof kind) &&
            std::string_view(kind, 3) == "FAT")
            return "fat";
    return {};
}

// FAT drivers in user space: "fusefat", "vfat", "msdos", "fat".
bool IsFatSubtype(std::string_view subtype) {
    return (subtype.find("fat") != std::string_view::npos && !subtype.starts_with("exfat")) ||
           subtype == "msdos";
}

// Precision and (where the type settles it) the case rule of a file system.
struct TypeTraits {
    std::int64_t precisionNs = kSecond;
    std::optional<bool> caseInsensitive;
};

TypeTraits TraitsOfFuse(dev_t device) {
    std::string source;
    std::string type = MountTypeOf(device, source);
    std::string subtype;
    if (std::size_t dot = type.find('.'); dot != std::string::npos)
        subtype = type.substr(dot + 1);
    else if (type == "fuseblk")
        subtype = BootSectorFormat(source);
    if (subtype.starts_with("exfat"))
        return {kSecond, true};
    if (IsFatSubtype(subtype))
        return {2 * kSecond, true};
    if (subtype.starts_with("ntfs"))
        return {100, std::nullopt};
    return {kSecond, std::nullopt};
}

TypeTraits TraitsOfType(long type, dev_t device) {
    switch (type) {
        case kMsdosMagic:
            return {2 * kSecond, true};
        case kExfatMagic:
            return {10'000'000, true};
        case kFuseMagic:
            return TraitsOfFuse(device);
        case kNtfsMagic:
            return {100, std::nullopt};
        case kCifsMagic:
        case kSmb2Magic:
        case kSmbMagic:
            return {100, true};
        default:
            return {KeepsNanoseconds(type) ? 1 : kSecond, std::nullopt};
    }
}

// Whether the folder dir answers for a name of it spelled in another case: one of its names
// with letters, its case flipped, found as the same file. Nothing is written.
std::optional<bool> ProbeCaseInsensitive(int dir) {
    Fd listing(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.ok())
        return std::nullopt;
    DirectoryReader reader(listing.get());
    while (const dirent64* entry = reader.next()) {
        std::string flipped = entry->d_name;
        bool letters = false;
        for (char& c : flipped) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
                letters = true;
            } else if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
                letters = true;
            }
        }
        if (!letters)
            continue;
        struct stat original;
        struct stat other;
        if (fstatat(listing.get(), entry->d_name, &original, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (fstatat(listing.get(), flipped.c_str(), &other, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? std::optional<bool>(false) : std::nullopt;
        return original.st_dev == other.st_dev && original.st_ino == other.st_ino;
    }
    return std::nullopt;
}

template <typename Level>
void CloseLevels(std::vector<Level>& chain, std::size_t from) {
    for (std::size_t i = from; i < chain.size(); ++i)
        if (chain[i].fd >= 0)
            ::close(chain[i].fd);
    chain.resize(std::min(from, chain.size()));
}

}  // namespace

PosixFileSystem::~PosixFileSystem() {
    settleTrash();
    unbind();
}

void PosixFileSystem::unbind() {
    for (BoundRoot& root : roots_) {
        CloseLevels(root.chain, 0);
        if (root.fd >= 0)
            ::close(root.fd);
        root = BoundRoot{};
    }
}

void PosixFileSystem::bindRoots(const std::string& folder1, const std::string& folder2) {
    for (KeyFolder& slot : keyFolders_) {
        slot.fd.reset();
        slot.path.clear();
    }
    unbind();
    const std::string* given[2] = {&folder1, &folder2};
    for (int i = 0; i < 2; ++i) {
        BoundRoot& root = roots_[i];
        root.path = *given[i];
        if (root.path.empty())
            continue;
        root.key = root.path;
        while (!root.key.empty() && root.key.back() == kPathSeparator)
            root.key.pop_back();
        // The root is the user's choice: a link to it is followed, this once.
        root.fd = open(root.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
}

PosixFileSystem::BoundRoot* PosixFileSystem::boundRootOf(const std::string& path,
                                                         std::vector<std::string_view>& names,
                                                         bool& invalid) {
    BoundRoot* best = nullptr;
    for (BoundRoot& root : roots_) {
        if (root.fd < 0 || (best && best->key.size() >= root.key.size()))
            continue;
        const std::string& key = root.key;
        if (!std::string_view(path).starts_with(key))
            continue;
        if (path.size() == key.size() || path[key.size()] == kPathSeparator)
            best = &root;
    }
    names.clear();
    invalid = false;
    if (!best)
        return nullptr;
    std::string_view rest = std::string_view(path).substr(best->key.size());
    while (!rest.empty()) {
        std::size_t cut = rest.find(kPathSeparator);
        std::string_view name = rest.substr(0, cut);
        if (name == "." || name == "..")
            invalid = true;
        if (!name.empty())
            names.push_back(name);
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return best;
}

void PosixFileSystem::trimChain(BoundRoot& root) {
    const std::size_t size = root.chain.size();
    for (std::size_t i = 0; i + kChainTail < size; ++i) {
        Level& level = root.chain[i];
        if (level.fd >= 0 && (i + 1) % kChainLadder != 0) {
            ::close(level.fd);
            level.fd = -1;
        }
    }
}

int PosixFileSystem::chainFolder(BoundRoot& root, const std::vector<std::string_view>& names,
                                 std::size_t count) {
    std::vector<Level>& chain = root.chain;
    std::size_t common = 0;
    while (common < count && common < chain.size() && chain[common].name == names[common])
        ++common;
    // Every kept level is checked to be still in its place, so a folder moved away and
    // replaced (by a link, say) since it was opened is not entered again. A level whose parent
    // is no longer open (deep in a tree, above the kept tail) cannot be checked cheaply.
    for (std::size_t i = 0; i < common; ++i) {
        const int parent = i == 0 ? root.fd : chain[i - 1].fd;
        struct stat st;
        if (parent >= 0 &&
            (fstatat(parent, chain[i].name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
             !S_ISDIR(st.st_mode) || st.st_dev != chain[i].device || st.st_ino != chain[i].inode)) {
            common = i;
            break;
        }
    }
    std::size_t start = common;
    while (start > 0 && chain[start - 1].fd < 0)
        --start;
    CloseLevels(chain, start);
    int dir = start == 0 ? root.fd : chain[start - 1].fd;
    for (std::size_t i = start; i < count; ++i) {
        Level level;
        level.name = names[i];
        level.fd = openat(dir, level.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (level.fd < 0 || fstat(level.fd, &st) != 0) {
            if (level.fd >= 0)
                ::close(level.fd);
            trimChain(root);
            return -1;
        }
        level.device = st.st_dev;
        level.inode = st.st_ino;
        dir = level.fd;
        chain.push_back(std::move(level));
        // The level that just left the kept tail is closed now: a long descent must not hold
        // a descriptor per level (a limit of 1,024 is common).
        if (chain.size() > kChainTail) {
            Level& left = chain[chain.size() - 1 - kChainTail];
            if (left.fd >= 0 && (chain.size() - kChainTail) % kChainLadder != 0) {
                ::close(left.fd);
                left.fd = -1;
            }
        }
    }
    trimChain(root);
    return dir;
}

int PosixFileSystem::openBelow(BoundRoot& root, const std::vector<std::string_view>& names,
                               std::size_t count, int flags) {
    if (count == 0)
        return openat(root.fd, ".", flags | O_DIRECTORY | O_CLOEXEC);
    flags |= O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // One call for the whole path where it fits: as safe as a name at a time, and as quick as
    // a plain open.
    std::string relative;
    for (std::size_t i = 0; i < count; ++i)
        relative.append(i ? 1 : 0, kPathSeparator).append(names[i]);
    if (count <= kChainTail && relative.size() < kWholePathLimit)
        if (std::optional<int> fd = OpenBeneath(root.fd, relative, flags))
            return *fd;
    const int parent = chainFolder(root, names, count - 1);
    if (parent < 0)
        return -1;
    return openat(parent, std::string(names[count - 1]).c_str(), flags);
}

int PosixFileSystem::openFolderAt(const std::string& path, int flags) {
    std::vector<std::string_view> names;
    bool invalid = false;
    if (BoundRoot* root = boundRootOf(path, names, invalid)) {
        if (invalid) {
            errno = ENOENT;
            return -1;
        }
        return openBelow(*root, names, names.size(), flags);
    }
    return open(path.c_str(), flags | O_DIRECTORY | O_CLOEXEC);
}

int PosixFileSystem::parentOf(const std::string& path, std::string& leaf, bool& bound) {
    std::vector<std::string_view> names;
    bool invalid = false;
    BoundRoot* root = boundRootOf(path, names, invalid);
    bound = root != nullptr;
    if (!root)
        return -1;
    if (invalid || names.empty()) {
        errno = ENOENT;
        return -1;
    }
    leaf.assign(names.back());
    return openBelow(*root, names, names.size() - 1, O_PATH);
}

int PosixFileSystem::statPath(const std::string& path, struct stat& st) {
    std::string leaf;
    bool bound = false;
    Fd dir(parentOf(path, leaf, bound));
    if (!bound)
        return lstat(path.c_str(), &st);
    if (!dir.ok() || fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    // "name/" names a folder or nothing, as the kernel would have it.
    if (path.back() == kPathSeparator && !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    return 0;
}

bool PosixFileSystem::enumerate(const std::string& folder, const Visitor& visit) {
    Fd dir(openFolderAt(folder, O_RDONLY));
    if (dir.get() < 0)
        return false;
    DirectoryReader reader(dir.get());
    while (const dirent64* entry = reader.next()) {
        const char* name = entry->d_name;
        if (IsDotOrDotDot(name))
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
    std::vector<std::string_view> names;
    bool invalid = false;
    struct stat st;
    if (BoundRoot* root = boundRootOf(path, names, invalid)) {
        if (invalid)
            return false;
        if (names.empty())
            return fstat(root->fd, &st) == 0 && S_ISDIR(st.st_mode);
        Fd dir(openBelow(*root, names, names.size() - 1, O_PATH));
        return dir.ok() &&
               fstatat(dir.get(), std::string(names.back()).c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
                   0 &&
               S_ISDIR(st.st_mode);
    }
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::fileexists(const std::string& path) {
    struct stat st;
    return statPath(path, st) == 0 && S_ISREG(st.st_mode);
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

int PosixFileSystem::folderOfTarget(const std::string& targetRoot, const std::string& target,
                                    std::string& leaf) {
    std::vector<std::string> below;
    if (!NamesBelowRoot(targetRoot, target, below)) {
        errno = EINVAL;
        return -1;
    }
    bool bound = false;
    const int dir = parentOf(target, leaf, bound);
    return bound ? dir : OpenParentBelowRoot(targetRoot, target, leaf).release();
}

int PosixFileSystem::openSource(const std::string& source) {
    std::string leaf;
    bool bound = false;
    Fd dir(parentOf(source, leaf, bound));
    if (!bound)
        return OpenSourceFile(AT_FDCWD, source.c_str());
    return dir.ok() ? OpenSourceFile(dir.get(), leaf.c_str()) : -1;
}

CopyResult PosixFileSystem::copyFile(const std::string& source, const std::string& target,
                                     const std::string& targetRoot,
                                     const CopyExpectation& expectation) {
    std::string leaf;
    errno = 0;
    Fd dir(folderOfTarget(targetRoot, target, leaf));
    if (!dir.ok())
        return {CopyOutcome::Failed, errno != 0 ? errno : ENOENT};
    Fd in(openSource(source));
    struct stat st;
    if (!in.ok() || fstat(in.get(), &st) != 0)
        return {CopyOutcome::Failed, errno};
    if (!S_ISREG(st.st_mode))
        return {CopyOutcome::Failed, EINVAL};
    const CopyResult result = CopyIntoFolder(in.get(), st, dir.get(), leaf, expectation, watch_);
    if (result == CopyResult::Copied)
        if (const int error = flushMadeFolders())
            return {CopyOutcome::Failed, error};
    return result;
}

namespace {

// A plain file of this machine open for reading.
class FdReader final : public FileReader {
  public:
    FdReader(Fd fd, const struct stat& st)
        : fd_(std::move(fd)),
          st_(st),
          sparse_(static_cast<std::int64_t>(st.st_blocks) * 512 < st.st_size) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(st_.st_size); }
    FileTime modified() const override {
        return FileTime{static_cast<std::int64_t>(st_.st_mtim.tv_sec),
                        static_cast<std::int32_t>(st_.st_mtim.tv_nsec), true};
    }
    std::uint32_t permissions() const override { return st_.st_mode & 0777; }
    std::int64_t read(char* data, std::size_t size) override {
        // A hole reads as zeros without asking the kernel for them page by page.
        if (sparse_) {
            const off_t data_at = lseek(fd_.get(), at_, SEEK_DATA);
            const off_t end = data_at < 0 ? st_.st_size : data_at;
            if (end > at_) {
                const std::size_t zeros =
                    static_cast<std::size_t>(std::min<off_t>(end - at_, static_cast<off_t>(size)));
                std::memset(data, 0, zeros);
                at_ += static_cast<off_t>(zeros);
                if (lseek(fd_.get(), at_, SEEK_SET) < 0)
                    return -1;
                return static_cast<std::int64_t>(zeros);
            }
        }
        ssize_t got;
        do
            got = ::read(fd_.get(), data, size);
        while (got < 0 && errno == EINTR);
        if (got > 0)
            at_ += got;
        return got;
    }
    bool unchanged() override {
        struct stat now;
        return fstat(fd_.get(), &now) == 0 && now.st_size == st_.st_size &&
               now.st_mtim.tv_sec == st_.st_mtim.tv_sec &&
               now.st_mtim.tv_nsec == st_.st_mtim.tv_nsec;
    }
    std::optional<ContentKey> key() const override { return KeyOf(st_); }
    std::optional<ContentKey> keyNow() override {
        struct stat now;
        if (fstat(fd_.get(), &now) != 0)
            return std::nullopt;
        return KeyOf(now);
    }
    void readWhole() override { posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL); }
    void dropCached() override { posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_DONTNEED); }

  private:
    Fd fd_;
    struct stat st_;
    bool sparse_;
    off_t at_ = 0;  // where the next read starts
};

}  // namespace

std::optional<ContentKey> PosixFileSystem::contentKey(const std::string& path) {
    // The files of a folder come one after another, each with its counterpart in the other
    // tree: the two folders' handles are kept for the next pair. A folder moved meanwhile still
    // names its own files, and a key only ever names content.
    const std::size_t cut = path.rfind(kPathSeparator);
    struct stat st;
    if (cut == std::string::npos || cut + 1 == path.size())
        return std::nullopt;
    const std::string_view folder = std::string_view(path).substr(0, cut + 1);
    KeyFolder* kept = nullptr;
    for (KeyFolder& slot : keyFolders_)
        if (slot.fd.ok() && slot.path == folder)
            kept = &slot;
    if (!kept) {
        kept = &keyFolders_[nextKeyFolder_];
        nextKeyFolder_ = 1 - nextKeyFolder_;
        std::string leaf;
        bool bound = false;
        kept->fd = Fd(parentOf(path, leaf, bound));
        kept->path.assign(folder);
        if (!bound) {
            kept->fd.reset();
            if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                return std::nullopt;
            return KeyOf(st);
        }
    }
    if (!kept->fd.ok() ||
        fstatat(kept->fd.get(), path.c_str() + cut + 1, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode))
        return std::nullopt;
    return KeyOf(st);
}

std::unique_ptr<FileReader> PosixFileSystem::openForReading(const std::string& path) {
    Fd in(openSource(path));
    struct stat st;
    if (!in.ok() || fstat(in.get(), &st) != 0)
        return nullptr;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    return std::make_unique<FdReader>(std::move(in), st);
}

CopyResult PosixFileSystem::writeFrom(FileReader& from, const std::string& target,
                                      const std::string& targetRoot,
                                      const CopyExpectation& expectation, const CopyWatch& watch) {
    std::string leaf;
    errno = 0;
    Fd dir(folderOfTarget(targetRoot, target, leaf));
    if (!dir.ok())
        return {CopyOutcome::Failed, errno != 0 ? errno : ENOENT};
    const CopyResult result = WriteIntoFolder(from, dir.get(), leaf, expectation, watch);
    if (result == CopyResult::Copied)
        if (const int error = flushMadeFolders())
            return {CopyOutcome::Failed, error};
    return result;
}

bool PosixFileSystem::createFolder(const std::string& path, const std::string& root,
                                   const std::string& modelFolder) {
    struct stat model;
    const mode_t mode =
        !modelFolder.empty() && statPath(modelFolder, model) == 0 && S_ISDIR(model.st_mode)
            ? model.st_mode & 0777
            : 0777;
    return createFolderMode(path, root, mode);
}

bool PosixFileSystem::createFolderWithPermissions(const std::string& path, const std::string& root,
                                                  std::optional<std::uint32_t> permissions) {
    return createFolderMode(path, root, static_cast<mode_t>(permissions.value_or(0777) & 0777));
}

std::optional<std::uint32_t> PosixFileSystem::folderPermissions(const std::string& path) {
    struct stat st;
    if (statPath(WithoutTrailingSeparators(path), st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint32_t>(st.st_mode & 0777);
}

bool PosixFileSystem::createFolderMode(const std::string& path, const std::string& root,
                                       mode_t mode) {
    std::string leaf;
    bool bound = false;
    Fd parent(parentOf(path, leaf, bound));
    if (!bound && !root.empty())
        parent = OpenParentBelowRoot(root, path, leaf);
    const bool made = bound || !root.empty()
                          ? parent.ok() && CreateFolderAt(parent.get(), leaf.c_str(), mode)
                          : CreateFolderAt(AT_FDCWD, path.c_str(), mode);
    // Its name in the parent reaches the disk only by a flush of the parent: the copies made
    // into it count once that is done (see flushMadeFolders).
    struct stat st;
    const std::size_t cut = WithoutTrailingSeparators(path).rfind(kPathSeparator);
    if (made && cut != std::string::npos &&
        (parent.ok() ? fstat(parent.get(), &st) : lstat(path.c_str(), &st)) == 0)
        madeFolders_.push_back({path.substr(0, cut + 1), st.st_dev, ++foldersMade_});
    return made;
}

int PosixFileSystem::flushMadeFolders() {
    int failed = 0;
    std::vector<std::pair<std::string, int>> flushed;  // each parent once, with its answer
    // A parent whose flush failed stays to flush: the copies below it fail until one holds.
    std::erase_if(madeFolders_, [&](const MadeFolder& made) {
        auto known = std::find_if(flushed.begin(), flushed.end(),
                                  [&](const auto& done) { return done.first == made.parent; });
        if (known == flushed.end()) {
            Fd dir(openFolderAt(made.parent, O_PATH));
            flushed.emplace_back(made.parent, dir.ok() ? FlushFolder(dir.get()) : errno);
            known = std::prev(flushed.end());
        }
        if (failed == 0)
            failed = known->second;
        return known->second == 0;
    });
    return failed;
}

void PosixFileSystem::madeFoldersFlushed(dev_t device, std::uint64_t before) {
    std::erase_if(madeFolders_, [&](const MadeFolder& made) {
        return made.device == device && made.number <= before;
    });
}

void PosixFileSystem::madeFolderRemoved(const std::string& folder) {
    std::erase_if(madeFolders_, [&](const MadeFolder& made) { return made.parent == folder; });
}

std::optional<FolderIdentity> PosixFileSystem::folderIdentity(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderIdentity{static_cast<std::uint64_t>(st.st_dev),
                          static_cast<std::uint64_t>(st.st_ino)};
}

std::string PosixFileSystem::resolvedFolder(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result(resolved);
    free(resolved);
    return result;
}

RootTraits PosixFileSystem::rootTraits(const std::string& root) {
    if (auto known = traits_.find(root); known != traits_.end())
        return known->second;
    RootTraits traits;
    traits.timePrecisionNs = kSecond;  // what cannot be identified is taken as coarse
    Fd dir(open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct statfs fs;
    struct stat st;
    if (dir.ok() && fstatfs(dir.get(), &fs) == 0 && fstat(dir.get(), &st) == 0) {
        TypeTraits type = TraitsOfType(static_cast<long>(fs.f_type), st.st_dev);
        traits.timePrecisionNs = type.precisionNs;
        if (!type.caseInsensitive)
            type.caseInsensitive = ProbeCaseInsensitive(dir.get());
        traits.caseInsensitive = type.caseInsensitive.value_or(false);
        // FAT and exFAT number files by their place on the disk; FUSE and shares by the driver.
        const long kind = static_cast<long>(fs.f_type);
        traits.stableInodes = kind != kMsdosMagic && kind != kExfatMagic && kind != kFuseMagic &&
                              kind != kCifsMagic && kind != kSmb2Magic && kind != kSmbMagic;
    }
    traits_.emplace(root, traits);
    return traits;
}

std::optional<std::int64_t> PosixFileSystem::freeSpace(const std::string& folder) {
    struct statvfs vfs;
    // A file system that counts no blocks (some FUSE drivers) tells nothing of its room.
    if (statvfs(folder.c_str(), &vfs) != 0 || vfs.f_blocks == 0)
        return std::nullopt;
    // What root alone may use is no room for the user's copies.
    const unsigned long long bytes = static_cast<unsigned long long>(vfs.f_bavail) *
                                     static_cast<unsigned long long>(vfs.f_frsize);
    return static_cast<std::int64_t>(std::min<unsigned long long>(
        bytes, static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())));
}

std::optional<std::int64_t> PosixFileSystem::probeTimePrecision(const std::string& folder) {
    Fd dir(openFolderAt(folder, O_PATH));
    return dir.ok() ? ProbeTimePrecision(dir.get()) : std::nullopt;
}

std::unique_ptr<TreeListing> PosixFileSystem::listTree(
    const std::string& root, const std::function<bool(std::string_view)>& admit, int threads,
    const HashCache* cache) {
    // A file system built on this one that reads folders its own way keeps that way.
    if (typeid(*this) != typeid(PosixFileSystem))
        return nullptr;
    return std::make_unique<TreeListing>(openFolderAt(root, O_RDONLY), threads, admit, cache);
}

int PosixFileSystem::folderOfEntry(const std::string& path, std::string& leaf,
                                   std::string* folderPath) {
    std::vector<std::string_view> names;
    bool invalid = false;
    if (BoundRoot* root = boundRootOf(path, names, invalid);
        folderPath && root && !invalid && !names.empty()) {
        // No link lies below a bound root, so the resolved root and the names spell the folder.
        *folderPath = resolvedFolder(root->path);
        for (std::size_t i = 0; !folderPath->empty() && i + 1 < names.size(); ++i)
            folderPath->append(1, kPathSeparator).append(names[i]);
    }
    bool bound = false;
    const int dir = parentOf(path, leaf, bound);
    if (bound)
        return dir;
    const std::size_t slash = path.rfind(kPathSeparator);
    leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string(1, kPathSeparator)
                                                          : path.substr(0, slash);
    return open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

namespace {

// The entry leaf of dir trashed; "name/" names a folder, never a file to trash.
TrashResult TrashFrom(const std::string& path, const Fd& dir, const std::string& leaf,
                      TrashMode mode, const std::string& folderPath, const CopyWatch& watch = {}) {
    TrashResult result;
    if (!path.empty() && path.back() == kPathSeparator) {
        result.outcome = TrashOutcome::NotAFile;
        return result;
    }
    if (!dir.ok()) {
        result.error = errno;
        result.outcome = errno == ENOENT ? TrashOutcome::Missing : TrashOutcome::Failed;
        return result;
    }
    return TrashEntry(dir.get(), leaf, mode, folderPath, true, nullptr, watch);
}

}  // namespace

TrashResult PosixFileSystem::moveToTrash(const std::string& path) {
    std::string leaf;
    std::string folder;
    Fd dir(folderOfEntry(path, leaf, &folder));
    const auto reserved = reservedInTrash_.find(path);
    if (reserved == reservedInTrash_.end())
        return TrashFrom(path, dir, leaf, TrashMode::Move, folder);
    const TrashReservation reservation = std::move(reserved->second);
    reservedInTrash_.erase(reserved);
    if (!dir.ok()) {
        ReleaseTrashName(reservation);
        return TrashFrom(path, dir, leaf, TrashMode::Move, folder);
    }
    TrashResult result = MoveToReservedName(dir.get(), leaf, reservation, folder, trashFolders_);
    if (result.ok() && std::find(movedIntoTrash_.begin(), movedIntoTrash_.end(),
                                 reservation.trash) == movedIntoTrash_.end())
        movedIntoTrash_.push_back(reservation.trash);
    return result;
}

void PosixFileSystem::reserveTrash(const std::vector<std::string>& paths) {
    std::vector<std::string> taken;
    std::vector<std::shared_ptr<const TrashFolders::Open>> toFlush;
    for (const std::string& path : paths) {
        if (path.empty() || path.back() == kPathSeparator || reservedInTrash_.count(path))
            continue;
        std::string leaf;
        std::string folder;
        Fd dir(folderOfEntry(path, leaf, &folder));
        if (!dir.ok())
            continue;
        std::optional<TrashReservation> reservation =
            ReserveTrashName(dir.get(), leaf, folder, trashFolders_);
        if (!reservation)
            continue;
        // A file system that may not pass a flush of itself on: each move flushed its own way.
        if (!reservation->flushedWhole) {
            ReleaseTrashName(*reservation);
            continue;
        }
        if (std::find(toFlush.begin(), toFlush.end(), reservation->trash) == toFlush.end())
            toFlush.push_back(reservation->trash);
        taken.push_back(path);
        reservedInTrash_.emplace(path, std::move(*reservation));
    }
    // The info files durable before any file goes in: a file in files/ without its info is
    // lost to every file manager. A failed flush leaves the moves to go one by one.
    for (const auto& trash : toFlush)
        if (!FlushTrashInfo(*trash)) {
            for (const std::string& path : taken) {
                ReleaseTrashName(reservedInTrash_.at(path));
                reservedInTrash_.erase(path);
            }
            return;
        }
}

int PosixFileSystem::settleTrash() {
    for (const auto& [path, reservation] : reservedInTrash_)
        ReleaseTrashName(reservation);
    reservedInTrash_.clear();
    // On the common journalled file systems this also settles the files leaving their folders.
    int failed = 0;
    for (const auto& trash : movedIntoTrash_)
        if (const int error = FlushTrashFiles(*trash); error != 0 && failed == 0)
            failed = error;
    movedIntoTrash_.clear();
    return failed;
}

TrashResult PosixFileSystem::keepInTrash(const std::string& path) {
    std::string leaf;
    std::string folder;
    Fd dir(folderOfEntry(path, leaf, &folder));
    return TrashFrom(path, dir, leaf, TrashMode::Link, folder);
}

TrashResult PosixFileSystem::copyToTrash(const std::string& path) {
    std::string leaf;
    std::string folder;
    Fd dir(folderOfEntry(path, leaf, &folder));
    // The bytes of an old copy kept are no part of what the copies have come to.
    return TrashFrom(path, dir, leaf, TrashMode::Copy, folder, {watch_.stop, watch_.betweenBlocks});
}

TrashResult PosixFileSystem::keepInTrashAt(int dir, const std::string& leaf, bool flush,
                                           TrashFolders& folders) {
    TrashResult kept = TrashEntry(dir, leaf, TrashMode::Link, {}, flush, &folders);
    if (kept.outcome == TrashOutcome::LinkRefused)
        kept = TrashEntry(dir, leaf, TrashMode::Copy, {}, flush, &folders, {watch_.stop, {}});
    return kept;
}

bool PosixFileSystem::discardKept(const std::string& path, const TrashResult& kept) {
    std::string leaf;
    Fd dir(folderOfEntry(path, leaf, nullptr));
    return dir.ok() && DiscardKeptEntry(dir.get(), leaf, kept);
}

bool PosixFileSystem::inTrash(const TrashResult& result) {
    return TrashHolds(result);
}

std::string PosixFileSystem::homeTrashFolder() {
    return HomeTrashFolder();
}

}  // namespace pairwell
