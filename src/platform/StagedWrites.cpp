// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/StagedWrites.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/PosixFileSystem.h"
#include "platform/SafeCopy.h"
#include "platform/UniqueFd.h"

namespace pairwell {

// Carries many copies into one root in three steps: stage writes each copy to a temporary file,
// flush makes a batch of them durable together, and commit puts a flushed copy in its target's
// place. Entries are held by the caller's key, and target folders stay open in a cache that the
// entries point into. The renames made by commit become durable with the next flush, which may be
// given no keys. Folders made for copies that never arrive are taken away again.
struct StagedWrites::Folder : TargetFolder {};

// One staged copy. folder is borrowed from folders_, and commit refuses the copy until flush has
// set flushed.
struct StagedWrites::Entry {
    Folder* folder = nullptr;
    std::string below;
    StagedCopy staged;
    bool flushed = false;
};

namespace {

// Copies at least this big have their writing started as soon as they are written.
constexpr std::int64_t kStartWritingFrom = std::int64_t{1} << 20;

// The folder part of a path below the root, with its separator; "" for the root.
std::string FolderPart(const std::string& below) {
    // "a/b/c.txt" gives "a/b/", and "c.txt" gives "".
    const std::size_t cut = below.rfind(kPathSeparator);
    return cut == std::string::npos ? std::string() : below.substr(0, cut + 1);
}

}  // namespace

StagedWrites::StagedWrites(PosixFileSystem& fs, std::string root)
    : fs_(fs), root_(std::move(root)) {
    if (root_.empty() || root_.back() != kPathSeparator)
        root_.push_back(kPathSeparator);
}

// discard takes its entry out of the map before anything else, so the loop ends.
StagedWrites::~StagedWrites() {
    while (!entries_.empty())
        discard(entries_.begin()->first);
}

StagedWrites::Folder* StagedWrites::folderOf(const std::string& below, std::string& leaf) {
    const std::string part = FolderPart(below);
    leaf = below.substr(part.size());
    if (auto known = folders_.find(part); known != folders_.end())
        return known->second.get();
    // The cache is filled only on success, so a folder that could not be opened is tried again by
    // the next copy.
    std::string resolvedLeaf;
    Fd dir(fs_.folderOfTarget(root_, root_ + below, resolvedLeaf));
    auto folder = std::make_unique<Folder>();
    if (resolvedLeaf != leaf || !OpenTargetFolder(std::move(dir), *folder, devices_))
        return nullptr;
    return folders_.emplace(part, std::move(folder)).first->second.get();
}

void StagedWrites::makeFolders(const std::string& below,
                               const std::vector<std::optional<std::uint32_t>>& folders) {
    std::size_t level = 0;
    // Each separator ends one level: for "a/b/c.txt", folders[0] goes with "a/" and folders[1]
    // with "a/b/". The level counts on past known folders too, which keeps the two in step.
    for (std::size_t cut = below.find(kPathSeparator);
         cut != std::string::npos && level < folders.size();
         cut = below.find(kPathSeparator, cut + 1), ++level) {
        const std::string folder = below.substr(0, cut + 1);
        if (folders_.count(folder))
            continue;
        const std::string path = root_ + below.substr(0, cut);
        // Only folders created here enter made_, so one that already stood is never removed later.
        if (!fs_.folderexists(path) && fs_.createFolderWithPermissions(path, root_, folders[level]))
            made_.insert(folder);
    }
}

CopyResult StagedWrites::stage(std::uint32_t key, FileReader& from, const std::string& below,
                               const CopyExpectation& expectation,
                               const std::vector<std::optional<std::uint32_t>>& folders,
                               const CopyWatch& watch) {
    // A copy still staged under this key goes first, with its temporary; replacing the entry alone
    // would leave that file behind.
    discard(key);
    if (!folders_.count(FolderPart(below)))
        makeFolders(below, folders);
    std::string leaf;
    errno = 0;
    Folder* folder = folderOf(below, leaf);
    if (!folder) {
        // errno is saved before removeMadeFolders, whose own system calls may change it. It was
        // cleared beforehand, so a refusal that sets none is told as ENOENT.
        const int error = errno != 0 ? errno : ENOENT;
        removeMadeFolders(below);
        return {CopyOutcome::Failed, error};
    }
    auto entry = std::make_unique<Entry>();
    entry->folder = folder;
    entry->below = below;
    const int dir = folder->fd.get();
    CopyResult result =
        StageFromReader(from, dir, leaf, expectation, entry->staged, folder->cleaned, watch);
    folder->cleaned = true;
    if (result != CopyResult::Copied) {
        removeMadeFolders(below);
        return result;
    }
    entry->staged.checkTimes = folder->checkTimes;
    errno = 0;
    // Closed now, so that many copies hold no descriptor each; where one flush of the file
    // system will not reach the disk, each copy is flushed here, alone. The writing of a big
    // copy is started now, so that the disk works while the next one comes; for a small one
    // the call would cost this one thread more than the flush saves.
    const bool closed =
        folder->wholeReaches
            ? (from.size() < kStartWritingFrom || StartWriteback(entry->staged)) &&
                  CloseStaged(dir, entry->staged, true)
            : CloseStaged(dir, entry->staged, CopyCalls().fsync(entry->staged.fd) == 0);
    if (!closed) {
        const int error = errno != 0 ? errno : EIO;
        removeMadeFolders(below);
        return {CopyOutcome::Failed, error};
    }
    entries_[key] = std::move(entry);
    return CopyResult::Copied;
}

int StagedWrites::flush(const std::vector<std::uint32_t>& keys) {
    // One syncfs serves a whole device: a hundred copies spread over ten folders of one file
    // system need a single call.
    std::set<dev_t> whole;
    for (const std::uint32_t key : keys)
        if (auto found = entries_.find(key); found != entries_.end())
            if (found->second->folder->wholeReaches)
                whole.insert(found->second->folder->device);
    // Folders with renames from earlier commits count too, even when no key names them.
    for (auto& [path, folder] : folders_)
        if (folder->dirty && folder->wholeReaches)
            whole.insert(folder->device);
    int error = 0;
    for (const dev_t device : whole) {
        auto handle = devices_.find(device);
        // Read before syncfs, so that a folder made while the flush runs is not reported as
        // covered by it.
        const std::uint64_t made = fs_.foldersMade_;
        if (handle == devices_.end() || CopyCalls().syncfs(handle->second.get()) != 0) {
            error = error != 0 ? error : (handle == devices_.end() ? EIO : errno);
            continue;
        }
        fs_.madeFoldersFlushed(device, made);
        for (auto& [path, folder] : folders_)
            if (folder->device == device)
                folder->dirty = false;
    }
    // What is still dirty here was not covered by a successful syncfs, so each folder is flushed
    // by itself.
    for (auto& [path, folder] : folders_) {
        if (!folder->dirty)
            continue;
        if (const int failed = FlushFolder(folder->fd.get()); failed != 0 && error == 0)
            error = failed;
        folder->dirty = false;
    }
    if (const int failed = fs_.flushMadeFolders(); failed != 0 && error == 0)
        error = failed;
    for (const std::uint32_t key : keys) {
        auto found = entries_.find(key);
        if (found == entries_.end())
            continue;
        // An error cannot be pinned on one copy, so it drops every copy named in keys; the first
        // errno met is the one returned.
        if (error == 0)
            found->second->flushed = true;
        else
            discard(key);
    }
    return error;
}

CopyResult StagedWrites::commit(std::uint32_t key) {
    auto found = entries_.find(key);
    if (found == entries_.end())
        return {CopyOutcome::Failed, ENOENT};
    // The entry leaves the map whatever follows, so a key can be committed once; a second try
    // answers ENOENT.
    std::unique_ptr<Entry> entry = std::move(found->second);
    entries_.erase(found);
    if (!entry->flushed) {
        DiscardStaged(entry->folder->fd.get(), entry->staged);
        return {CopyOutcome::Failed, EINVAL};
    }
    const CopyResult result = CommitStaged(entry->folder->fd.get(), entry->staged);
    if (result != CopyResult::Copied)
        return result;
    entry->folder->dirty = true;
    // Every level above the copy is marked: "a/b/c.txt" marks "a/" and "a/b/", and
    // removeMadeFolders then leaves both alone.
    for (std::size_t cut = entry->below.find(kPathSeparator); cut != std::string::npos;
         cut = entry->below.find(kPathSeparator, cut + 1))
        reached_.insert(entry->below.substr(0, cut + 1));
    return result;
}

void StagedWrites::discard(std::uint32_t key) {
    auto found = entries_.find(key);
    if (found == entries_.end())
        return;
    std::unique_ptr<Entry> entry = std::move(found->second);
    entries_.erase(found);
    // The temporary has to go first, since its folder can only be removed once empty.
    DiscardStaged(entry->folder->fd.get(), entry->staged);
    removeMadeFolders(entry->below);
}

void StagedWrites::removeMadeFolders(const std::string& below) {
    // The folders made for copies never put in place go once empty, the deepest first.
    std::string folder = FolderPart(below);
    // Climbs from "a/b/" to "a/" and stops at the first level that was not made here or that a
    // committed copy has reached.
    while (!folder.empty() && made_.count(folder) && !reached_.count(folder)) {
        std::string leaf;
        bool bound = false;
        // The removal fails while another staged copy's temporary is in the folder, which also
        // keeps the Folder that copy points to alive.
        Fd parent(fs_.parentOf(root_ + folder.substr(0, folder.size() - 1), leaf, bound));
        if (!bound || !parent.ok() || unlinkat(parent.get(), leaf.c_str(), AT_REMOVEDIR) != 0)
            break;
        // Its own made folders went before it: their flush would only fail on its absence.
        fs_.madeFolderRemoved(root_ + folder);
        made_.erase(folder);
        // makeFolders skips cached folders, so a leftover entry would keep this one from being
        // made again.
        folders_.erase(folder);
        folder = FolderPart(folder.substr(0, folder.size() - 1));
    }
}

}  // namespace pairwell
