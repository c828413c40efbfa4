// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/FolderWalker.h"

#include <chrono>
#include <vector>

namespace pairwell {

namespace {

constexpr int kYieldsAfterCountingFolder = 101;

// Symbolic links, devices and the copy's own temporary files take no part in a comparison.
bool TakesPart(const DirectoryEntry& entry) {
    return (entry.type == EntryType::File || entry.type == EntryType::Folder) &&
           !FileSystemServices::isTemporaryCopyName(entry.name);
}

std::optional<FileStatus> StatusOf(const ListedEntry* entry) {
    return entry && entry->hasStatus ? std::optional(entry->status) : std::nullopt;
}

}  // namespace

std::string WithTrailingSeparator(std::string root) {
    while (root.size() > 1 && root.back() == kPathSeparator &&
           root[root.size() - 2] == kPathSeparator)
        root.pop_back();
    if (root.empty() || root.back() != kPathSeparator)
        root.push_back(kPathSeparator);
    return root;
}

void FolderWalker::handleEntry(const DirectoryEntry& entry, const std::string& folder,
                               std::size_t rootLength, const std::string& otherRoot, int side,
                               std::vector<std::string>& pending) {
    if (!TakesPart(entry))
        return;
    // Built at their final size: a copy that then grows would take a second heap block.
    std::string full;
    full.reserve(folder.size() + entry.name.size() + 1);
    full.append(folder).append(entry.name);
    if (entry.type == EntryType::Folder) {
        full.push_back(kPathSeparator);
        pending.push_back(std::move(full));
        return;
    }
    std::string counterpart;
    counterpart.reserve(otherRoot.size() + full.size() - rootLength);
    counterpart.append(otherRoot).append(full, rootLength, std::string::npos);
    if (ignoreCase_) {
        // The name as it is on disk; none found keeps the path as built, for a new file.
        std::string onDisk = fs_.counterpartPath(counterpart, true);
        if (!onDisk.empty())
            counterpart = std::move(onDisk);
    }
    if (side == 1)
        classifier_.ClassifyFile1(std::move(full), std::move(counterpart));
    else
        classifier_.ClassifyFile2(full, std::move(counterpart));
}

void FolderWalker::listFolder(const std::string& folder, const FileSystemServices::Visitor& visit) {
    if (!fs_.enumerate(folder, visit))
        store_.NoteUnreadable(folder);
}

namespace {

// After walk 1 has walked folder to its end against other: walk 2 finds on other's entries
// what Folder 1 holds, and a subfolder of other that Folder 1 lacks has no counterpart.
void MarkCounterpart(ListedFolder& other) {
    other.counterpart = CounterpartState::Marked;
    for (const ListedEntry& entry : other.entries)
        if (!entry.folderThere)
            if (ListedFolder* child = other.subfolder(entry))
                child->counterpart = CounterpartState::Absent;
}

}  // namespace

void FolderWalker::walkListed(const ListedPending& current, std::size_t rootLength, int side,
                              std::vector<ListedPending>& pending, bool atRoot) {
    ListedFolder& listed = *current.folder;
    const std::string& folder = current.path;
    if (!listed.readable) {
        store_.NoteUnreadable(folder);
        return;
    }
    // Walk 1 reads the counterpart folder itself, and marks on it what walk 2 will ask; walk 2
    // then needs nothing of Folder 1's listing. A counterpart folder that could not be read
    // leaves its files to the disk to answer.
    ListedFolder* other = side == 1 ? current.other : nullptr;
    const CounterpartState state = listed.counterpart;
    const bool answers = side == 1 ? current.otherKnown && (!other || other->readable)
                                   : state != CounterpartState::Unknown;
    // A folder's files are classified once its stats are in; after a Stop the disk answers
    // instead of the wait.
    const bool statusIn = awaitStatus(listed) && !listed.statusLost &&
                          (!answers || !other || (awaitStatus(*other) && !other->statusLost));
    classifier_.enterListedFolder(side, std::string_view(folder).substr(rootLength));
    // The folder's path stays in front of each name.
    path_.assign(folder);
    std::size_t hint = 0;
    for (const ListedEntry& entry : listed.entries) {
        const DirectoryEntry seen{listed.name(entry), entry.type};
        if (TakesPart(seen)) {
            ListedEntry* there = answers && other ? other->find(seen.name, hint) : nullptr;
            if (seen.type == EntryType::Folder) {
                std::string full;
                full.reserve(folder.size() + seen.name.size() + 1);
                full.append(folder).append(seen.name).push_back(kPathSeparator);
                ListedFolder* child = listed.subfolder(entry);
                ListedFolder* otherChild = nullptr;
                if (there && there->type == EntryType::Folder) {
                    there->folderThere = true;
                    otherChild = other->subfolder(*there);
                }
                // Below a folder without a counterpart, or one the listing cannot tell of, the
                // same holds for every subfolder.
                if (side == 2 && state != CounterpartState::Marked && child)
                    child->counterpart = state;
                pending.push_back({std::move(full), child, otherChild, answers});
            } else {
                path_.resize(folder.size());
                path_.append(seen.name);
                // Stats not in (a Stop) may still be written by a worker: not read at all.
                const ListedAnswer walked{statusIn, statusIn ? StatusOf(&entry) : std::nullopt};
                if (side == 1) {
                    const bool otherFile = there && there->type == EntryType::File;
                    if (otherFile)
                        there->fileThere = true;
                    // A counterpart listed without its stat is for the disk to answer.
                    const bool otherIn = answers && statusIn && (!otherFile || there->hasStatus);
                    classifier_.ClassifyListed1(
                        path_, walked, {otherIn, otherIn ? StatusOf(there) : std::nullopt});
                } else {
                    classifier_.ClassifyListed2(
                        path_, walked,
                        answers
                            ? std::optional(state == CounterpartState::Marked && entry.fileThere)
                            : std::nullopt);
                }
            }
        }
        if (atRoot) {
            if (store_.StopCompare)
                return;
            yielder_.yield();
        } else {
            yielder_.yield();
            if (store_.StopCompare)
                return;
            yielder_.yield();
        }
    }
    if (answers && other)
        MarkCounterpart(*other);
}

bool FolderWalker::awaitStatus(const ListedFolder& folder) {
    // The workers are mostly ahead; a wait that lasts is cut by yields, so Stop still acts.
    constexpr std::chrono::milliseconds kSlice{2};
    constexpr int kSlicesBeforeYield = 10;
    for (int slices = 1; !listing_->waitForStatus(folder, kSlice); ++slices) {
        if (slices % kSlicesBeforeYield == 0)
            yielder_.yield();
        if (store_.StopCompare)
            return false;
    }
    return true;
}

int FolderWalker::scanListed(const std::string& walkRoot, int side) {
    std::vector<ListedPending> pending;
    ListedFolder& root = listing_->root(side);
    walkListed({walkRoot, &root, &listing_->root(side == 1 ? 2 : 1), true}, walkRoot.size(), side,
               pending, true);
    // Neither walk comes back to a folder it has passed, and walk 2 reads no Folder 1 listing.
    root.releaseEntries();
    // The same order as reading folder by folder: the listing keeps each folder's own order.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        // Taken out: a folder's path is not needed once it is walked, and pending may grow.
        const ListedPending current = std::move(pending[i]);
        walkListed(current, walkRoot.size(), side, pending, false);
        current.folder->releaseEntries();
        yielder_.yield();
        if (store_.StopCompare)
            break;
        yielder_.yield();
    }
    return 1;
}

int FolderWalker::ScanFolderTree(std::string walkRoot, std::string otherRoot, int side) {
    walkRoot = WithTrailingSeparator(std::move(walkRoot));
    otherRoot = WithTrailingSeparator(std::move(otherRoot));
    // The listing answers for the roots it read, one way round, where they are the store's:
    // the classification takes the paths below them as they come.
    if (listing_ && !ignoreCase_ && (side == 1 || side == 2) &&
        walkRoot == listedRoots_[side - 1] && otherRoot == listedRoots_[2 - side] &&
        walkRoot == (side == 1 ? store_.Folder1 : store_.Folder2) &&
        otherRoot == (side == 1 ? store_.Folder2 : store_.Folder1))
        return scanListed(walkRoot, side);
    const std::size_t rootLength = walkRoot.size();
    std::vector<std::string> pending;

    listFolder(walkRoot, [&](const DirectoryEntry& entry) {
        handleEntry(entry, walkRoot, rootLength, otherRoot, side, pending);
        if (store_.StopCompare)
            return false;
        yielder_.yield();
        return true;
    });

    // Folders found on the way are appended while the loop runs, so it visits them too.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const std::string folder = pending[i];
        listFolder(folder, [&](const DirectoryEntry& entry) {
            handleEntry(entry, folder, rootLength, otherRoot, side, pending);
            yielder_.yield();
            if (store_.StopCompare)
                return false;
            yielder_.yield();
            return true;
        });
        yielder_.yield();
        if (store_.StopCompare)
            break;
        yielder_.yield();
    }
    return 1;
}

void FolderWalker::CountTreeFiles(const std::string& folder) {
    // Depth does not matter for a count; a list instead of recursion keeps deep trees safe.
    std::vector<std::string> todo{WithTrailingSeparator(folder)};
    // Stop ends the count too: the walk that follows is over after an entry or two anyway.
    while (!todo.empty() && !store_.StopCompare) {
        std::string current = std::move(todo.back());
        todo.pop_back();
        fs_.enumerate(current, [&](const DirectoryEntry& entry) {
            if (!TakesPart(entry))
                return true;
            if (entry.type == EntryType::File) {
                ++store_.FilesLeft;
            } else {
                std::string child = current;
                child += entry.name;
                child.push_back(kPathSeparator);
                todo.push_back(std::move(child));
            }
            return true;
        });
        for (int i = 0; i < kYieldsAfterCountingFolder; ++i)
            yielder_.yield();
    }
}

}  // namespace pairwell
