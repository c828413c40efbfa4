// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/FolderWalker.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/UnicodeNames.h"

namespace pairwell {

namespace {

constexpr int kYieldsAfterCountingFolder = 101;

// Symbolic links, devices and the copy's own temporary files take no part in a comparison.
bool TakesPart(const DirectoryEntry& entry) {
    return (entry.type == EntryType::File || entry.type == EntryType::Folder) &&
           !FileSystemServices::isTemporaryCopyName(entry.name);
}

// Whether the stats of a listed folder's plain files could be taken (false where the folder
// may be listed but not searched); a folder without such files tells nothing against it.
bool Searchable(const ListedFolder& folder) {
    bool files = false;
    for (const ListedEntry& entry : folder.entries) {
        if (entry.type != EntryType::File ||
            FileSystemServices::isTemporaryCopyName(folder.name(entry)))
            continue;
        if (entry.hasStatus)
            return true;
        files = true;
    }
    return !files;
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
    // Only a case-free root, or a name with a non-ASCII byte, may spell the counterpart
    // otherwise: an ASCII tree pays one scan of its bytes.
    if (ignoreCase_ || HasNonAscii(std::string_view(full).substr(rootLength)))
        counterpart = looseCounterpart(full, rootLength, otherRoot, std::move(counterpart), true);
    if (side == 1)
        classifier_.ClassifyFile1(std::move(full), std::move(counterpart));
    else
        classifier_.ClassifyFile2(full, std::move(counterpart));
}

std::string FolderWalker::looseCounterpart(const std::string& walked, std::size_t rootLength,
                                           const std::string& otherRoot, std::string asBuilt,
                                           bool first) {
    const std::string_view below = std::string_view(walked).substr(rootLength);
    const std::size_t nameAt = below.rfind(kPathSeparator) + 1;  // 0 right below the root
    const std::string_view name = below.substr(nameAt);
    std::string path = std::move(asBuilt);
    // A new file keeps its own name, in the folder as the other side spells it.
    if (HasNonAscii(below.substr(0, nameAt))) {
        std::string folder =
            counterpartFolderOf(std::string_view(walked).substr(0, rootLength + nameAt), rootLength,
                                otherRoot, path.substr(0, otherRoot.size() + nameAt), first);
        path = std::move(folder.append(name));
    }
    if (!ignoreCase_ && !HasNonAscii(name))
        return path;
    std::string onDisk = fs_.counterpartPath(path, ignoreCase_);
    if (onDisk.empty())
        return path;
    const std::string_view found =
        std::string_view(onDisk).substr(onDisk.rfind(kPathSeparator) + 1);
    // Another spelling of this name beside it stays a file of its own: the match has to meet
    // this very file back.
    if (first && found != name && !EqualButForAsciiCase(found, name) &&
        onDisk.starts_with(otherRoot)) {
        const std::string walkRoot = walked.substr(0, rootLength);
        const std::string back = looseCounterpart(
            onDisk, otherRoot.size(), walkRoot, walkRoot + onDisk.substr(otherRoot.size()), false);
        if (back != walked)
            return path;
    }
    return onDisk;
}

std::string FolderWalker::counterpartFolderOf(std::string_view walkedFolder, std::size_t rootLength,
                                              const std::string& otherRoot, std::string asBuilt,
                                              bool first) {
    if (first && walkedFolder == folderAsked_)
        return folderFound_;
    std::string found = fs_.counterpartFolder(asBuilt, ignoreCase_);
    if (found.empty() || !found.starts_with(otherRoot)) {
        found = asBuilt;
        // A folder not there yet goes below the deepest one that is, as spelt there.
        const std::string_view below = std::string_view(asBuilt).substr(otherRoot.size());
        const std::size_t cut =
            below.size() > 1 ? below.rfind(kPathSeparator, below.size() - 2) : std::string::npos;
        if (cut != std::string_view::npos && HasNonAscii(below.substr(0, cut + 1))) {
            const std::string_view rest = below.substr(cut + 1);
            std::string parent = counterpartFolderOf(
                walkedFolder.substr(0, walkedFolder.size() - rest.size()), rootLength, otherRoot,
                asBuilt.substr(0, asBuilt.size() - rest.size()), first);
            found = std::move(parent.append(rest));
        }
    } else if (first && found != asBuilt &&
               !EqualButForAsciiCase(std::string_view(found).substr(otherRoot.size()),
                                     std::string_view(asBuilt).substr(otherRoot.size()))) {
        const std::string walkRoot(walkedFolder.substr(0, rootLength));
        const std::string back = counterpartFolderOf(
            found, otherRoot.size(), walkRoot, walkRoot + found.substr(otherRoot.size()), false);
        if (back != walkedFolder)
            found = asBuilt;
    }
    if (first) {
        folderAsked_.assign(walkedFolder);
        folderFound_ = found;
    }
    return found;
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
    // Stats are awaited first: a folder listed whose files could not be read is unreadable too.
    const bool ownStatus = awaitStatus(listed) && !listed.statusLost;
    if (ownStatus && !Searchable(listed)) {
        store_.NoteUnreadable(folder);
        return;
    }
    // Walk 1 reads the counterpart folder itself, and marks on it what walk 2 will ask; walk 2
    // then needs nothing of Folder 1's listing. A counterpart folder that could not be read
    // leaves its files to the disk to answer.
    ListedFolder* other = side == 1 ? current.other : nullptr;
    const CounterpartState state = listed.counterpart;
    bool answers = side == 1 ? current.otherKnown && (!other || other->readable)
                             : state != CounterpartState::Unknown;
    // A folder's files are classified once its stats are in; after a Stop the disk answers
    // instead of the wait.
    const bool otherStatus = !answers || !other || (awaitStatus(*other) && !other->statusLost);
    const bool statusIn = ownStatus && otherStatus;
    // A counterpart folder whose files could not be read tells nothing of them.
    if (answers && other && statusIn && !Searchable(*other))
        answers = false;
    classifier_.enterListedFolder(side, std::string_view(folder).substr(rootLength));
    // The folder's path stays in front of each name.
    path_.assign(folder);
    std::size_t hint = 0;
    // Where the counterpart folder is spelt otherwise, its files' paths start with it.
    const std::string_view otherBase = current.otherPath;
    for (const ListedEntry& entry : listed.entries) {
        const DirectoryEntry seen{listed.name(entry), entry.type};
        if (TakesPart(seen)) {
            ListedEntry* there = answers && other ? other->find(seen.name, hint) : nullptr;
            std::string_view otherName = seen.name;
            bool twin = false;
            if (answers && other && (!there || there->type != seen.type) &&
                HasNonAscii(seen.name)) {
                if (ListedEntry* found = twinOf(listed, *other, seen.name, seen.type)) {
                    there = found;
                    otherName = other->name(*found);
                    twin = true;
                }
            }
            // The counterpart's path, only where it is not the same path below the other root.
            auto otherPathOf = [&](std::string_view leaf) {
                std::string path;
                if (!twin && otherBase.empty())
                    return path;
                if (otherBase.empty())
                    path.append(side == 1 ? store_.Folder2 : store_.Folder1)
                        .append(folder, rootLength, std::string::npos);
                else
                    path.append(otherBase);
                return path.append(leaf);
            };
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
                std::string otherPath = otherPathOf(otherName);
                if (!otherPath.empty())
                    otherPath.push_back(kPathSeparator);
                if (side == 2 && !matchedFolders_.empty() && child)
                    if (auto met = matchedFolders_.find(child); met != matchedFolders_.end())
                        otherPath = std::move(met->second);
                if (side == 1 && otherChild && !otherPath.empty())
                    matchedFolders_[otherChild] = full;
                pending.push_back(
                    {std::move(full), child, otherChild, answers, std::move(otherPath)});
            } else {
                path_.resize(folder.size());
                path_.append(seen.name);
                // Stats not in (a Stop) may still be written by a worker: not read at all.
                const ListedAnswer walked{statusIn, statusIn ? StatusOf(&entry) : std::nullopt,
                                          true};
                if (side == 1) {
                    const bool otherFile = there && there->type == EntryType::File;
                    if (otherFile)
                        there->fileThere = true;
                    // A counterpart listed without its stat is for the disk to answer.
                    const bool otherIn = answers && statusIn && (!otherFile || there->hasStatus);
                    classifier_.ClassifyListed1(path_, walked,
                                                {otherIn, otherIn ? StatusOf(there) : std::nullopt,
                                                 otherFile && !otherIn, !answers},
                                                otherPathOf(otherName));
                } else {
                    classifier_.ClassifyListed2(
                        path_, walked,
                        answers
                            ? std::optional(state == CounterpartState::Marked && entry.fileThere)
                            : std::nullopt,
                        otherPathOf(otherName));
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

const ListedEntry* FolderWalker::leastTwin(const ListedFolder& folder, std::string_view name,
                                           EntryType type) {
    const std::string key = NfcKey(name);
    if (key.empty())
        return nullptr;
    TwinIndex* index = nullptr;
    for (TwinIndex& kept : twinIndex_)
        if (kept.folder == &folder)
            index = &kept;
    if (!index) {
        index = &twinIndex_[twinNext_];
        twinNext_ = 1 - twinNext_;
        index->folder = &folder;
        index->keys.clear();
        for (std::uint32_t i = 0; i < folder.entries.size(); ++i)
            if (const std::string_view listed = folder.name(folder.entries[i]); HasNonAscii(listed))
                if (std::string listedKey = NfcKey(listed); !listedKey.empty())
                    index->keys.emplace_back(std::move(listedKey), i);
        std::sort(index->keys.begin(), index->keys.end());
    }
    const ListedEntry* least = nullptr;
    auto it = std::lower_bound(index->keys.begin(), index->keys.end(),
                               std::make_pair(key, std::uint32_t{0}));
    for (; it != index->keys.end() && it->first == key; ++it) {
        const ListedEntry& candidate = folder.entries[it->second];
        if (candidate.type == type && folder.name(candidate) != name &&
            (!least || folder.name(candidate) < folder.name(*least)))
            least = &candidate;
    }
    return least;
}

ListedEntry* FolderWalker::twinOf(const ListedFolder& walked, ListedFolder& other,
                                  std::string_view name, EntryType type) {
    const ListedEntry* found = leastTwin(other, name, type);
    if (!found)
        return nullptr;
    // As the walk reading folder by folder: the twin is taken only where it has no exact
    // counterpart of its own here and its least twin here is name.
    const std::string_view twinName = other.name(*found);
    std::size_t hint = 0;
    if (const ListedEntry* exact = walked.find(twinName, hint); exact && exact->type == type)
        return nullptr;
    const ListedEntry* back = leastTwin(walked, twinName, type);
    if (!back || walked.name(*back) != name)
        return nullptr;
    return const_cast<ListedEntry*>(found);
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
    twinIndex_[0] = twinIndex_[1] = TwinIndex{};
    if (side == 1)
        matchedFolders_.clear();
    ListedFolder& root = listing_->root(side);
    walkListed({walkRoot, &root, &listing_->root(side == 1 ? 2 : 1), true, {}}, walkRoot.size(),
               side, pending, true);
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
    folderAsked_.clear();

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
