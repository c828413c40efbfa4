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

bool PosixFileSystem::enumerate(const std::string& folder, const Visitor& visit) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    DirCloser closer{dir};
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
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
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
