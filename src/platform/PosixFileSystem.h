// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/stat.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileSystemServices.h"
#include "platform/Trash.h"
#include "platform/UniqueFd.h"

namespace pairwell {

// FileSystemServices over POSIX calls: getdents64 for the entry types, fstatat for exact times.
// Below a bound root every path is resolved from the root's handle, never following a symbolic
// link; a path too long or deep for one call is resolved one name at a time.
class PosixFileSystem : public FileSystemServices {
  public:
    PosixFileSystem() = default;
    // The open folders are a passing aid; a copy binds the same roots afresh.
    PosixFileSystem(const PosixFileSystem& other) : PosixFileSystem() {
        bindRoots(other.roots_[0].path, other.roots_[1].path);
    }
    PosixFileSystem& operator=(const PosixFileSystem& other) {
        if (this != &other)
            bindRoots(other.roots_[0].path, other.roots_[1].path);
        return *this;
    }
    ~PosixFileSystem() override;

    bool enumerate(const std::string& folder, const Visitor& visit) override;
    bool folderexists(const std::string& path) override;
    bool fileexists(const std::string& path) override;
    std::optional<FileStatus> status(const std::string& path) override;
    std::optional<ContentKey> contentKey(const std::string& path) override;
    CopyResult copyFile(const std::string& source, const std::string& target,
                        const std::string& targetRoot, const CopyExpectation& expectation) override;
    std::unique_ptr<FileReader> openForReading(const std::string& path) override;
    CopyResult writeFrom(FileReader& from, const std::string& target, const std::string& targetRoot,
                         const CopyExpectation& expectation, const CopyWatch& watch) override;
    bool createFolder(const std::string& path, const std::string& root,
                      const std::string& modelFolder) override;
    bool createFolderWithPermissions(const std::string& path, const std::string& root,
                                     std::optional<std::uint32_t> permissions) override;
    std::optional<std::uint32_t> folderPermissions(const std::string& path) override;
    void watchCopies(CopyWatch watch) override { watch_ = std::move(watch); }
    std::unique_ptr<CopyBatch> beginCopyBatch() override;

    void bindRoots(const std::string& folder1, const std::string& folder2) override;
    RootTraits rootTraits(const std::string& root) override;
    std::optional<std::int64_t> freeSpace(const std::string& folder) override;
    std::optional<std::int64_t> probeTimePrecision(const std::string& folder) override;
    std::optional<FolderIdentity> folderIdentity(const std::string& path) override;
    std::string resolvedFolder(const std::string& path) override;
    std::unique_ptr<TreeListing> listTree(const std::string& root,
                                          const std::function<bool(std::string_view)>& admit,
                                          int threads, const HashCache* cache) override;
    TrashResult moveToTrash(const std::string& path) override;
    void reserveTrash(const std::vector<std::string>& paths) override;
    int settleTrash() override;
    TrashResult keepInTrash(const std::string& path) override;
    TrashResult copyToTrash(const std::string& path) override;
    bool discardKept(const std::string& path, const TrashResult& kept) override;
    bool inTrash(const TrashResult& result) override;
    std::string homeTrashFolder() override;
    // keepInTrash, then copyToTrash where links are refused, for the entry leaf of the folder
    // dir, as a copy batch's workers keep the old copies of its replacements (safe on any
    // thread). flush false: the batch's flush of the whole file system covers the entry;
    // folders: the trash folders the batch has open. A copy gives up once the copies' stop is
    // raised (ECANCELED).
    virtual TrashResult keepInTrashAt(int dir, const std::string& leaf, bool flush,
                                      TrashFolders& folders);

  private:
    friend class PosixCopyBatch;
    friend class StagedWrites;

    // One folder level of a bound root's cached chain. fd -1 for a level not kept open.
    struct Level {
        std::string name;
        int fd = -1;
        dev_t device = 0;
        ino_t inode = 0;
    };
    // A root given to bindRoots: its handle, and the open chain of the last folder resolved.
    struct BoundRoot {
        std::string path;  // as given
        std::string key;   // path without trailing separators; paths below it start key + '/'
        int fd = -1;
        std::vector<Level> chain;
    };
    // The bound root path lies below (the deepest when both do), or nullptr; names gets the
    // names below it. A path with "." or ".." below a root resolves to nothing (invalid set).
    BoundRoot* boundRootOf(const std::string& path, std::vector<std::string_view>& names,
                           bool& invalid);
    // Opens the folder named by the first count names below root with flags (O_PATH or
    // O_RDONLY): by openat2 where the path fits, else relative to the cached chain. -1 when
    // missing or a link stands on the way.
    int openBelow(BoundRoot& root, const std::vector<std::string_view>& names, std::size_t count,
                  int flags);
    // The chain's handle of the folder of the first count names (kept open by the cache).
    int chainFolder(BoundRoot& root, const std::vector<std::string_view>& names, std::size_t count);
    void trimChain(BoundRoot& root);
    void unbind();

    // Opens path's folder, which is below a bound root or not: flags as for openBelow.
    int openFolderAt(const std::string& path, int flags);
    // For a path below a bound root (bound set): an owned handle of the folder holding its last
    // name, and that name; -1 when that folder cannot be reached.
    int parentOf(const std::string& path, std::string& leaf, bool& bound);
    // An owned handle of the folder a copy writes target into, and its last name; -1 when
    // target is not below targetRoot or a folder on the way is missing or a link.
    int folderOfTarget(const std::string& targetRoot, const std::string& target, std::string& leaf);
    // An owned handle of the folder holding path's last name, which is put in leaf: resolved
    // as below a bound root where it is, else as given. -1 when the folder cannot be reached.
    // Below a bound root, folderPath gets the folder spelled from the resolved root.
    int folderOfEntry(const std::string& path, std::string& leaf, std::string* folderPath);
    // An owned descriptor of the plain file source, opened so that a special file cannot block;
    // no link below a bound root followed.
    int openSource(const std::string& source);

    // One folder level made with at most mode's bits.
    bool createFolderMode(const std::string& path, const std::string& root, mode_t mode);
    // lstat, with no link below a bound root followed.
    int statPath(const std::string& path, struct stat& st);
    // Flushes the folders that folders were made in since, so that those folders (and the
    // copies in them) are on the disk: 0, or the errno of the first flush that failed.
    int flushMadeFolders();
    // device was flushed whole after the first `before` folders made: theirs need no flush.
    void madeFoldersFlushed(dev_t device, std::uint64_t before);
    // folder (with its separator), made here, was removed again: nothing made in it is left
    // to flush.
    void madeFolderRemoved(const std::string& folder);

    // A folder createFolder made whose name in its parent is not yet known on the disk.
    struct MadeFolder {
        std::string parent;
        dev_t device = 0;
        std::uint64_t number = 0;  // the count of folders made, this one included
    };
    std::vector<MadeFolder> madeFolders_;
    std::uint64_t foldersMade_ = 0;

    std::array<BoundRoot, 2> roots_;
    // Trash folders found for moves, the names reserved there ahead by path, and the trashes
    // moved into since the last settleTrash.
    TrashFolders trashFolders_;
    std::map<std::string, TrashReservation> reservedInTrash_;
    std::vector<std::shared_ptr<const TrashFolders::Open>> movedIntoTrash_;
    std::map<std::string, RootTraits> traits_;
    CopyWatch watch_;  // what the copies look at between their blocks
    // The folders contentKey looked into last (one of each tree), kept open for their next file.
    struct KeyFolder {
        std::string path;
        Fd fd;
    };
    std::array<KeyFolder, 2> keyFolders_;
    int nextKeyFolder_ = 0;
};

}  // namespace pairwell
