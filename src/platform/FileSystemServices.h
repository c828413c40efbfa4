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
#include "platform/FileTime.h"

namespace pairwell {

class TreeListing;

enum class EntryType { File, Folder, SymbolicLink, Other };

struct DirectoryEntry {
    std::string_view name;  // a name, never a path; "." and ".." are never reported
    EntryType type;
};

// What a file's one stat tells: its size and last-modified time.
struct FileStatus {
    std::int64_t size = 0;
    FileTime modified;
};

// Stopped: a stop was asked for while the copy ran; its temporary is gone, the target as it was.
enum class CopyOutcome { Copied, Failed, TargetChanged, Stopped };

// What a copy did; a failure carries the errno of the step that failed, 0 where none told.
struct CopyResult {
    static constexpr CopyOutcome Copied = CopyOutcome::Copied;
    static constexpr CopyOutcome Failed = CopyOutcome::Failed;
    static constexpr CopyOutcome TargetChanged = CopyOutcome::TargetChanged;
    static constexpr CopyOutcome Stopped = CopyOutcome::Stopped;

    constexpr CopyResult(CopyOutcome outcome = CopyOutcome::Failed, int error = 0)
        : outcome(outcome), error(error) {}
    constexpr bool operator==(CopyOutcome other) const { return outcome == other; }
    constexpr bool operator==(const CopyResult& other) const { return outcome == other.outcome; }

    CopyOutcome outcome;
    int error;
};

// A copy put in place by a CopyBatch once the flush that covers it has answered.
struct SettledCopy {
    std::size_t slot = 0;
    int error = 0;  // 0: on the disk; else the errno of the covering flush that failed
    // A commit answered after it was sent (a batch of another machine): what it came to where
    // it did not take the target's place.
    std::optional<CopyResult> refused;
};

// What a copy under way looks at between its blocks. stop may be raised from any thread or a
// signal handler (a lock-free store); betweenBlocks runs on the thread that asked for the copy
// (never on a batch's workers), so that a user interface stays responsive through a big file.
// Every block written (and every hole of a sparse file passed over) adds its bytes to copied,
// on whichever thread writes it, so that betweenBlocks can tell how far a big file has come.
struct CopyWatch {
    const std::atomic<bool>* stop = nullptr;
    std::function<void()> betweenBlocks;
    std::atomic<std::int64_t>* copied = nullptr;
    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
    void count(std::int64_t bytes) const {
        if (copied && bytes > 0)
            copied->fetch_add(bytes, std::memory_order_relaxed);
    }
};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler raises the stop");

// What a root's file system can hold, found without writing anything to it.
struct RootTraits {
    std::int64_t timePrecisionNs = 1;  // the coarsest step of the times it keeps
    bool caseInsensitive = false;      // names that differ only in case name one file
    bool stableInodes = false;         // inode numbers name a file across mounts
};

// A folder as the kernel knows it, links resolved: equal for two spellings of one folder.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// What a replacement may overwrite: the target as the comparison saw it. A target with another
// time (or, for a new file, any target at all) was saved by someone since, and is kept.
struct CopyExpectation {
    bool targetMustBeAbsent = false;
    FileTime targetModified;  // checked when targetMustBeAbsent is false
};

// One copy for a CopyBatch, numbered by the caller's slot.
struct CopyRequest {
    std::size_t slot = 0;
    std::string source;
    std::string target;
    std::string targetRoot;
    CopyExpectation expectation;
    std::int64_t size = -1;  // the source's size as the comparison saw it; -1 when not known
    // A replacement whose old copy goes to the trash first (kept there by a second name, or a
    // copy where the file system makes no links); not staged where that fails.
    bool keepReplaced = false;
};

// Copies written first and made durable together, then put in place one by one in the
// caller's order, so that the flush of many small files is paid once. Each copy follows the
// rules of copyFile. Destroying a batch removes every copy not put in place.
class CopyBatch {
  public:
    virtual ~CopyBatch() = default;
    // Writes the copies of a prefix of requests beside their targets without putting them in
    // place, and flushes them; answers how many requests it took (at least one when any), with
    // staged[k] true for each copy written. A copy not written (a changed target, a missing
    // folder, a failure) is for the caller to make alone with copyFile.
    virtual std::size_t stage(const std::vector<CopyRequest>& requests,
                              std::vector<bool>& staged) = 0;
    // As stage, but the copies are written and flushed in the background while earlier ones
    // are put in place: staged[k] tells a copy begun, and ready whether it was written and
    // came through its flush. The sizes of the requests bound the prefix taken.
    virtual std::size_t stageAhead(const std::vector<CopyRequest>& requests,
                                   std::vector<bool>& staged) {
        return stage(requests, staged);
    }
    // How many windows staged by stageAhead the caller keeps ahead of the copy it puts in
    // place: more where each window waits for a far side's answer.
    virtual int windowsAhead() const { return 1; }
    // Waits for the flush of slot's copy: true when the copy may be put in place, false when
    // there is none (never staged, or its flush failed).
    virtual bool ready(std::size_t /*slot*/) { return true; }
    // Puts the staged copy of slot in place: what copyFile would answer for it, but Copied only
    // says it took the target's place. It is on the disk once settled or settle tells so.
    virtual CopyResult commit(std::size_t slot) = 0;
    // Removes the staged copy of slot, if any.
    virtual void discard(std::size_t slot) = 0;
    // The copies put in place whose covering flush answered since the last call, each told once.
    virtual std::vector<SettledCopy> settled() { return {}; }
    // Flushes every copy put in place and not yet settled, each folder (or file system) once,
    // and tells them with those settled had not told yet: after it, every copy put in place
    // since the last settle was told once.
    virtual std::vector<SettledCopy> settle() = 0;
    // Removes folder (below root, no link followed) if it is empty: a folder made ahead for
    // copies that were never put in place.
    virtual void removeEmptyFolder(const std::string& folder, const std::string& root) = 0;
};

// Why a file did or did not go to the trash.
enum class TrashOutcome {
    Trashed,      // in the trash with its info file
    Missing,      // nothing at the path
    NotAFile,     // a folder, a link or a special file: only plain files are trashed
    NoTrash,      // no trash of the file's file system can be used or made
    LinkRefused,  // keepInTrash: the file system makes no hard links
    Failed,       // a step failed: the file is where it was, and no info file is left
};

// A file put in a trash folder laid out as freedesktop.org has it: files/ and info/.
struct TrashResult {
    TrashOutcome outcome = TrashOutcome::NoTrash;
    std::string folder;        // the trash folder
    std::string name;          // the file's name in files/; its info is info/<name>.trashinfo
    std::uint64_t device = 0;  // the file in files/, to know it there again
    std::uint64_t inode = 0;
    FileStatus status;  // its size and time when trashed
    int error = 0;      // errno of the step that failed
    // Trashed, but the flush that makes the move durable failed (its errno): the move may not
    // outlive a crash, so it is not to be counted done.
    int flushError = 0;
    // Trashed under a name reserved ahead: durable once settleTrash answers 0.
    bool awaitsSettle = false;
    bool ok() const { return outcome == TrashOutcome::Trashed; }
};

// The file-system operations the program takes from the platform. Paths are byte strings
// exactly as the file system gives them.
class FileSystemServices {
  public:
    using Visitor = std::function<bool(const DirectoryEntry&)>;

    virtual ~FileSystemServices() = default;

    // Calls visit for every entry of folder in the file system's order, the entry's type taken
    // from the directory entry. Stops early when visit answers false. Answers false when the
    // folder could not be opened (missing, no access).
    virtual bool enumerate(const std::string& folder, const Visitor& visit) = 0;

    // True for a folder; a symbolic link is not followed.
    virtual bool folderexists(const std::string& path) = 0;
    // True for a plain file; a symbolic link is not followed.
    virtual bool fileexists(const std::string& path) = 0;
    // Size and time of a plain file; nothing for a missing, unreadable or non-plain entry.
    virtual std::optional<FileStatus> status(const std::string& path) = 0;

    // Copies source onto target so that no target is ever lost or half-written: the bytes go
    // to a temporary file beside the target, renamed over it once complete with the source's
    // time and permissions. TargetChanged, and nothing written, when the target is no longer
    // what expectation says. No symbolic link below targetRoot is followed.
    virtual CopyResult copyFile(const std::string& source, const std::string& target,
                                const std::string& targetRoot,
                                const CopyExpectation& expectation) = 0;
    // Copies from now on (copyFile and batches) follow watch: a copy whose stop is raised gives
    // up within a block, Stopped. A file system that copies in one step may ignore it.
    virtual void watchCopies(CopyWatch /*watch*/) {}
    // The plain file at path open for reading (no link below a bound root followed, no FIFO or
    // device waited on); nullptr when it cannot be, errno telling why.
    virtual std::unique_ptr<FileReader> openForReading(const std::string& /*path*/) {
        return nullptr;
    }
    // The key of the plain file at path, from one stat; nothing where it is not one or the
    // file system cannot tell.
    virtual std::optional<ContentKey> contentKey(const std::string& /*path*/) {
        return std::nullopt;
    }
    // copyFile from a file of another side: its bytes, time and permission bits read from from.
    virtual CopyResult writeFrom(FileReader& /*from*/, const std::string& /*target*/,
                                 const std::string& /*targetRoot*/,
                                 const CopyExpectation& /*expectation*/,
                                 const CopyWatch& /*watch*/) {
        return {CopyOutcome::Failed, ENOTSUP};
    }
    // A batch for many copies; nothing where copies are made one at a time by copyFile.
    virtual std::unique_ptr<CopyBatch> beginCopyBatch() { return nullptr; }
    // Creates one folder level; false when it exists or the parent is missing. Below root no
    // symbolic link is followed; an empty root bounds nothing. It gets the permission bits of
    // modelFolder (the source side's folder, never wider); with no readable model, the umask's.
    virtual bool createFolder(const std::string& path, const std::string& root,
                              const std::string& modelFolder) = 0;
    // createFolder with the model's permission bits given as bits (a folder of another side),
    // never wider; nothing: the umask's.
    virtual bool createFolderWithPermissions(const std::string& path, const std::string& root,
                                             std::optional<std::uint32_t> /*permissions*/) {
        return createFolder(path, root, std::string());
    }
    // The permission bits of the folder at path (no link below a bound root followed), for a
    // folder made on another side after it; nothing when it is no folder.
    virtual std::optional<std::uint32_t> folderPermissions(const std::string& /*path*/) {
        return std::nullopt;
    }

    // The two roots of the comparison under way. Paths below a bound root are then resolved
    // from it one name at a time, never following a symbolic link below it.
    virtual void bindRoots(const std::string& /*folder1*/, const std::string& /*folder2*/) {}
    // The time precision and case rule of the file system holding root.
    virtual RootTraits rootTraits(const std::string& /*root*/) { return {}; }
    // The bytes an unprivileged user may still write on the file system holding folder;
    // nothing where that is not known.
    virtual std::optional<std::int64_t> freeSpace(const std::string& /*folder*/) {
        return std::nullopt;
    }
    // The time precision the file system holding folder really keeps, learnt by writing: a
    // known fractional time set on a temporary file of this program there (removed after)
    // and read back. Nothing where that could not be done.
    virtual std::optional<std::int64_t> probeTimePrecision(const std::string& /*folder*/) {
        return std::nullopt;
    }
    // The folder path names, links followed; nothing when it names no folder.
    virtual std::optional<FolderIdentity> folderIdentity(const std::string& /*path*/) {
        return std::nullopt;
    }
    // path with every link, "." and ".." resolved; "" when it cannot be resolved.
    virtual std::string resolvedFolder(const std::string& path) { return path; }

    // Whatever stands at path, a symbolic link included (not followed).
    virtual bool entryExists(const std::string& path);
    // True for a folder reached through links or not.
    virtual bool folderReachable(const std::string& path);
    // Replaces path by a complete new file with content, keeping its permission bits; the old
    // file stays whole when that fails. "" on success, else the system's description of why.
    virtual std::string writeFileAtomically(const std::string& path, const std::string& content);
    // The whole content of a plain file; nothing when it cannot be read.
    virtual std::optional<std::string> readFile(const std::string& path);
    // The first bytes of a plain file, up to limit; nothing when it cannot be read.
    virtual std::optional<std::string> readFileStart(const std::string& path, std::size_t limit);
    // One tree read by `threads` workers, streamed; a folder below root that admit refuses
    // (asked with its path below root, ending in a separator) is never opened. nullptr where
    // the file system cannot, and the caller lists folder by folder.
    // cache: each plain file's key is kept beside its stat, with the cache's answer for it.
    virtual std::unique_ptr<TreeListing> listTree(
        const std::string& root, const std::function<bool(std::string_view)>& admit, int threads,
        const HashCache* cache);

    // Moves the plain file at path into the trash of its file system, with the info file a
    // file manager restores it from; it stays where it was when that fails. Never unlinks it.
    virtual TrashResult moveToTrash(const std::string& /*path*/) { return {}; }
    // Room made in the trash for the plain files at paths, which moveToTrash is about to move:
    // their info files written and made durable together rather than one by one.
    virtual void reserveTrash(const std::vector<std::string>& /*paths*/) {}
    // After those moves: the files moved made durable in the trash, the room not used given
    // back. 0, or the errno of a flush that failed: then no move awaiting it is durable.
    virtual int settleTrash() { return 0; }
    // A hard link of the plain file at path into the trash, the file left in place: a rename
    // over it then keeps the old copy and stays atomic. LinkRefused without hard links.
    virtual TrashResult keepInTrash(const std::string& /*path*/) { return {}; }
    // keepInTrash by a copy of the bytes, for a file system without hard links; it follows
    // watchCopies as a copy does, and a stopped one fails with ECANCELED.
    virtual TrashResult copyToTrash(const std::string& /*path*/) { return {}; }
    // Takes back what keepInTrash or copyToTrash put in the trash, only while the file at path
    // is still the one kept (the replacement failed); false when it left the trash as it was.
    virtual bool discardKept(const std::string& /*path*/, const TrashResult& /*kept*/) {
        return false;
    }
    // True when the trashed file is in its trash folder under its name, with its info file.
    virtual bool inTrash(const TrashResult& /*result*/) { return false; }
    // The user's home trash folder, "" where there is none.
    virtual std::string homeTrashFolder() { return {}; }

    // Names of the temporary files a copy in progress leaves; the walk skips them.
    static bool isTemporaryCopyName(std::string_view name);
};

inline constexpr char kPathSeparator = '/';

// path without its trailing separators; the top folder keeps its one.
inline std::string WithoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == kPathSeparator)
        path.pop_back();
    return path;
}

}  // namespace pairwell
