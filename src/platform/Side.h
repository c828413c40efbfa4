// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ContentKey.h"
#include "platform/FileReader.h"
#include "platform/FileSystemServices.h"

namespace pairwell {

class IgnoreRules;
class TreeListing;

// What one side's file system keeps and can do, known once the side is open. A step a side
// cannot take is told here, so that no caller learns it from a step that quietly did nothing.
struct SideTraits {
    RootTraits root;                         // the coarsest time step kept; the case rule
    std::optional<FolderIdentity> identity;  // the root as the kernel knows it, where it does
    bool stableInodes = false;  // inode numbers name a file across mounts (not FAT, exFAT, FUSE)
    bool trash = false;         // plain files can be moved into a trash with their info files
    bool hardLinks = false;     // an old copy can be kept in the trash by a second name
    bool freeSpace = false;     // the room left can be asked
    bool copyBatches = false;   // copies into it can be made durable many at a time
    bool writable = false;      // files can be written into it from another side (writeFile)
    // Its bytes are dear to fetch (another machine): a comparison by content asks hashFiles
    // rather than reading its files here.
    bool hashesWhereFilesAre = false;
};

// A file's hash as the side took it where the file is.
struct FileHash {
    enum class State : std::uint8_t { Hashed, Unreadable, Changed };
    State state = State::Unreadable;
    int error = 0;  // Unreadable: why (ECANCELED where a Stop kept it from being asked)
    ContentHash hash;
    ContentKey key;  // the file as it was read: its hash is kept under it
};

// Asked of every entry below the root by its path below the root: a folder's (ending in a
// separator) before the folder is opened, a plain file's before its size and time are asked.
// false leaves it out of the listing, a folder with everything in it, unopened and unasked.
using EntryPredicate = std::function<bool(std::string_view below)>;

// One root of a comparison: a folder tree spoken to in paths below its root only (no leading
// separator, a folder's ending in one, "" the root itself). Nothing below the root is reached
// through a symbolic link. A side serves one thread at a time, the listing's workers aside.
class Side {
  public:
    virtual ~Side() = default;

    // The root as the user named it, with exactly one trailing separator: what rows show and
    // what the memory is filed under.
    virtual const std::string& root() const = 0;
    virtual SideTraits traits() = 0;

    // The whole tree listed by up to `threads` workers (0: as many as the machine offers),
    // streamed: the walk reads a folder once its names and stats are in, while the workers go
    // on. Folders the predicate refuses are never opened. A side that cannot list by itself
    // answers nullptr, and the caller lists it folder by folder through listFolder.
    // cache: each plain file's key is kept beside its stat, with the cache's answer for it
    // where the cache is ready by then (a comparison by content); nullptr: no keys.
    virtual std::unique_ptr<TreeListing> listTree(const EntryPredicate& admit, int threads,
                                                  const HashCache* cache) = 0;
    // The ignore rules behind the admit predicate of the listings to come, for a side whose walk
    // runs on another machine and prunes there by them; admit is still asked of what it lists.
    virtual void pruneWith(std::shared_ptr<const IgnoreRules> /*rules*/) {}
    // The entries of one folder in the file system's order; false when it cannot be opened.
    virtual bool listFolder(std::string_view below, const FileSystemServices::Visitor& visit) = 0;
    // Size and time of a plain file; nothing for a missing, unreadable or non-plain entry.
    virtual std::optional<FileStatus> status(std::string_view below) = 0;
    // status of many paths at once, in their order: one request where the side is far.
    virtual std::vector<std::optional<FileStatus>> statuses(const std::vector<std::string>& below) {
        std::vector<std::optional<FileStatus>> found;
        found.reserve(below.size());
        for (const std::string& path : below)
            found.push_back(status(path));
        return found;
    }
    virtual bool isFolder(std::string_view below) = 0;
    virtual bool isFile(std::string_view below) = 0;

    // Whatever stands at below, a symbolic link included (not followed).
    virtual bool exists(std::string_view below) = 0;
    // The plain file at below open for reading; nullptr when it cannot be, errno telling why.
    virtual std::unique_ptr<FileReader> openForReading(std::string_view below) = 0;
    // The key of a plain file without opening it; nothing where the side cannot tell, and a
    // comparison by content then opens the file to learn it.
    virtual std::optional<ContentKey> contentKey(std::string_view /*below*/) {
        return std::nullopt;
    }
    // The XXH3-128 hashes of many plain files taken where they are, for a side that
    // hashesWhereFilesAre: asked in batches that go out together, each answer told to answered
    // (its index in below) on the calling thread as it comes. Once stop is raised the files not
    // answered yet are told Unreadable with ECANCELED. fromDisk: each file read past what the
    // system keeps of it in memory (a copy read back so proves what reached the disk).
    virtual void hashFiles(const std::vector<std::string>& below, bool /*fromDisk*/,
                           const std::atomic<bool>& /*stop*/,
                           const std::function<void(std::size_t, const FileHash&)>& answered) {
        FileHash none;
        none.error = ENOTSUP;
        for (std::size_t k = 0; k < below.size(); ++k)
            answered(k, none);
    }
    // Writes from's bytes onto below so that no target is ever lost or half-written: a
    // temporary beside it, flushed, put in place by a rename that replaces only what
    // expectation allows (else TargetChanged, and nothing written), with from's time and
    // permission bits. watch as for a copy. Failed with ENOTSUP where the side is not writable.
    virtual CopyResult writeFile(std::string_view below, FileReader& from,
                                 const CopyExpectation& expectation, const CopyWatch& watch) = 0;

    // A batch for copies from source into this side, where the side makes them many at a time
    // itself; nullptr where its copies go one by one through writeFile. Requests the batch does
    // not take are left unstaged, for the caller to make alone.
    virtual std::unique_ptr<CopyBatch> beginCopyBatchFrom(Side& /*source*/) { return nullptr; }

    // Makes one folder level with the permission bits of the source side's folder model (never
    // wider; the umask's where there is none); false when it exists or its parent is missing.
    virtual bool makeFolder(std::string_view below, const Side& model,
                            std::string_view modelBelow) = 0;
    // The permission bits of the folder at below, as a model for a folder made on another side;
    // nothing when it is no folder or the side cannot tell.
    virtual std::optional<std::uint32_t> folderPermissions(std::string_view /*below*/) const {
        return std::nullopt;
    }
    // The time step this side's file system really keeps, learnt by writing a probe file of
    // this program in folder (removed after); nothing where that could not be done.
    virtual std::optional<std::int64_t> probeTimePrecision(std::string_view folder) = 0;
    // The bytes an unprivileged user may still write here; nothing where not known.
    virtual std::optional<std::int64_t> freeSpace() = 0;

    // Copies into this side from now on, and its copies into its trash, follow watch (see
    // CopyWatch): a copy whose stop is raised gives up within a block.
    virtual void watchCopies(const CopyWatch& watch) = 0;

    // Moves the plain file into this side's trash with its info file; it stays where it was
    // when that fails. A side without a trash answers NoTrash.
    virtual TrashResult moveToTrash(std::string_view below) = 0;
    // Room made in the trash ahead for files moveToTrash is about to move.
    virtual void reserveTrash(const std::vector<std::string>& below) = 0;
    // The moves made durable; 0, or the errno of the flush that failed.
    virtual int settleTrash() = 0;
    // The old copy of a file about to be replaced kept in the trash: by a second name where the
    // side makes hard links (LinkRefused where not), or by a copy of its bytes.
    virtual TrashResult keepInTrash(std::string_view below) = 0;
    virtual TrashResult copyToTrash(std::string_view below) = 0;
    // Takes back a kept copy while the file is still the one kept; false when left as it was.
    virtual bool discardKept(std::string_view below, const TrashResult& kept) = 0;
    virtual bool inTrash(const TrashResult& result) = 0;

    // The path a local program (a diff tool, a file manager) opens for below.
    std::string localPath(std::string_view below) const {
        return std::string(root()).append(below);
    }
};

// The tree of side listed on the calling thread, one folder after another through listFolder
// and status, for a side that cannot list by itself (or whose listing could not finish).
// keepGoing is asked before each folder; once it answers false the listing stays incomplete.
std::unique_ptr<TreeListing> ListFolderByFolder(Side& side, const EntryPredicate& admit,
                                                const std::function<bool()>& keepGoing,
                                                const HashCache* cache = nullptr);

// A side on this machine's file system, served by fs; the listing's workers, the bound root's
// handles and the trash folders are fs's.
class LocalSide final : public Side {
  public:
    LocalSide(FileSystemServices& fs, std::string root);

    const std::string& root() const override { return root_; }
    SideTraits traits() override;
    std::unique_ptr<TreeListing> listTree(const EntryPredicate& admit, int threads,
                                          const HashCache* cache) override;
    bool listFolder(std::string_view below, const FileSystemServices::Visitor& visit) override;
    std::optional<FileStatus> status(std::string_view below) override;
    bool isFolder(std::string_view below) override;
    bool isFile(std::string_view below) override;
    bool exists(std::string_view below) override;
    std::optional<ContentKey> contentKey(std::string_view below) override;
    std::unique_ptr<FileReader> openForReading(std::string_view below) override;
    CopyResult writeFile(std::string_view below, FileReader& from,
                         const CopyExpectation& expectation, const CopyWatch& watch) override;
    bool makeFolder(std::string_view below, const Side& model,
                    std::string_view modelBelow) override;
    std::optional<std::uint32_t> folderPermissions(std::string_view below) const override;
    std::optional<std::int64_t> probeTimePrecision(std::string_view folder) override;
    std::optional<std::int64_t> freeSpace() override;
    void watchCopies(const CopyWatch& watch) override { fs_.watchCopies(watch); }
    TrashResult moveToTrash(std::string_view below) override;
    void reserveTrash(const std::vector<std::string>& below) override;
    int settleTrash() override;
    TrashResult keepInTrash(std::string_view below) override;
    TrashResult copyToTrash(std::string_view below) override;
    bool discardKept(std::string_view below, const TrashResult& kept) override;
    bool inTrash(const TrashResult& result) override;

    FileSystemServices& services() { return fs_; }

  private:
    std::string path(std::string_view below) const { return localPath(below); }

    FileSystemServices& fs_;
    std::string root_;
};

}  // namespace pairwell
