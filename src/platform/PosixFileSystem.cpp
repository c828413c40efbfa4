#include "platform/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/SafeCopy.h"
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
    Fd in(OpenSourceFile(AT_FDCWD, source.c_str()));
    struct stat st;
    if (!in.ok() || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return CopyResult::Failed;
    return CopyIntoFolder(in.get(), st, dir.get(), leaf, expectation);
}

bool PosixFileSystem::createFolder(const std::string& path, const std::string& root,
                                   const std::string& modelFolder) {
    struct stat model;
    const mode_t mode =
        !modelFolder.empty() && lstat(modelFolder.c_str(), &model) == 0 && S_ISDIR(model.st_mode)
            ? model.st_mode & 0777
            : 0777;
    if (root.empty())
        return CreateFolderAt(AT_FDCWD, path.c_str(), mode);
    std::string leaf;
    Fd dir = OpenParentBelowRoot(root, path, leaf);
    return dir.ok() && CreateFolderAt(dir.get(), leaf.c_str(), mode);
}

}  // namespace pairwell
