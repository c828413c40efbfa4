#include "platform/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace pairwell {

namespace {

struct DirCloser {
    DIR* dir;
    ~DirCloser() { closedir(dir); }
};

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
}

int PosixFileSystem::statPath(const std::string& path, struct stat& st) {
    std::size_t slash = path.rfind(kPathSeparator);
    if (enumerating_ > 0 && slash != std::string::npos && slash + 1 < path.size()) {
        std::string_view parent(path.data(), slash + 1);
        const char* name = path.c_str() + slash + 1;
        if (walked_.fd >= 0 && parent == walked_.path)
            return fstatat(walked_.fd, name, &st, AT_SYMLINK_NOFOLLOW);
        if (parent != other_.path) {
            closeOther();
            other_.path.assign(parent);
            // A folder that cannot be opened is remembered too, and its files take the full path.
            other_.fd = open(other_.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (other_.fd >= 0)
            return fstatat(other_.fd, name, &st, AT_SYMLINK_NOFOLLOW);
    }
    return lstat(path.c_str(), &st);
}

bool PosixFileSystem::enumerate(const std::string& folder, const Visitor& visit) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    DirCloser closer{dir};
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
    } scope(*this, folder, dirfd(dir));
    while (dirent* entry = readdir(dir)) {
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
                if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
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
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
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

CopyResult PosixFileSystem::copyFile(const std::string&, const std::string&, const std::string&,
                                     const CopyExpectation&) {
    return CopyResult::Failed;
}

bool PosixFileSystem::createFolder(const std::string& path) {
    return mkdir(path.c_str(), 0777) == 0;
}

}  // namespace pairwell
