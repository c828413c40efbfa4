// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/FolderWalker.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <vector>

#include "platform/UnicodeNames.h"

namespace pairwell {

namespace {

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

// The key the listing kept of entry of folder, where it is to be taken.
std::optional<ListedKey> KeyOf(bool take, const ListedFolder& folder, const ListedEntry* entry) {
    if (!take || !entry)
        return std::nullopt;
    const ListedKey* key = folder.keyOf(*entry);
    return key ? std::optional(*key) : std::nullopt;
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
    const bool ownStatus = awaitStatus(side, listed) && !listed.statusLost;
    if (ownStatus && !Searchable(listed)) {
        store_.NoteUnreadable(folder);
        return;
    }
    // Walk 1 reads the counterpart folder itself, and marks on it what walk 2 will ask; walk 2
    // then needs nothing of Folder 1's listing, but where names are matched case-free. A
    // counterpart folder that could not be read leaves its files to the disk to answer.
    ListedFolder* other = side == 1 ? current.other : nullptr;
    const CounterpartState state = listed.counterpart;
    bool answers = side == 1 ? current.otherKnown && (!other || other->readable)
                             : state != CounterpartState::Unknown;
    ListedFolder* partner = nullptr;  // walk 2, case-free: the Folder 1 folder met with this one
    if (side == 2 && ignoreCase_ && state == CounterpartState::Marked)
        if (auto met = partners_.find(&listed); met != partners_.end())
            partner = met->second;
    // A folder's files are classified once its stats are in; after a Stop the disk answers
    // instead of the wait.
    const bool otherStatus =
        !answers || !other || (awaitStatus(3 - side, *other) && !other->statusLost);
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
                (ignoreCase_ || HasNonAscii(seen.name))) {
                if (ListedEntry* found = ignoreCase_
                                             ? caseTwinOf(listed, *other, seen.name, seen.type)
                                             : twinOf(listed, *other, seen.name, seen.type)) {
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
                    // The other tree's other spellings of it are this one folder to a case-free
                    // root: walk 2 leaves their files to the disk, in this folder's spelling.
                    if (side == 1 && ignoreCase_)
                        for (const auto& [folded, index] : foldedAlike(*other, seen.name))
                            if (ListedEntry& variant = other->entries[index];
                                &variant != there && variant.type == EntryType::Folder) {
                                variant.folderThere = true;
                                if (ListedFolder* variantChild = other->subfolder(variant))
                                    matchedFolders_[variantChild] = full;
                            }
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
                if (side == 1 && otherChild && ignoreCase_ && child)
                    partners_[otherChild] = child;
                pending.push_back(
                    {std::move(full), child, otherChild, answers, std::move(otherPath)});
            } else {
                path_.resize(folder.size());
                path_.append(seen.name);
                // Stats not in (a Stop) may still be written by a worker: not read at all.
                const ListedAnswer walked{statusIn, statusIn ? StatusOf(&entry) : std::nullopt,
                                          true, false, KeyOf(statusIn, listed, &entry)};
                if (side == 1) {
                    const bool otherFile = there && there->type == EntryType::File;
                    if (otherFile)
                        there->fileThere = true;
                    // A counterpart listed without its stat is for the disk to answer.
                    const bool otherIn = answers && statusIn && (!otherFile || there->hasStatus);
                    classifier_.ClassifyListed1(
                        path_, walked,
                        {otherIn, otherIn ? StatusOf(there) : std::nullopt, otherFile && !otherIn,
                         !answers, KeyOf(otherIn && otherFile, *other, there)},
                        otherPathOf(otherName));
                } else {
                    bool present = state == CounterpartState::Marked && entry.fileThere;
                    // Walk 1 met another spelling of this name: that root takes them as one.
                    if (!present && partner) {
                        std::size_t exactHint = 0;
                        const ListedEntry* exact = partner->find(seen.name, exactHint);
                        present = (exact && exact->type == EntryType::File) ||
                                  caseTwinOf(listed, *partner, seen.name, EntryType::File);
                    }
                    classifier_.ClassifyListed2(path_, walked,
                                                answers ? std::optional(present) : std::nullopt,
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

std::span<const std::pair<std::string, std::uint32_t>> FolderWalker::foldedAlike(
    const ListedFolder& other, std::string_view name) {
    if (foldIndex_.folder != &other) {
        foldIndex_.folder = &other;
        foldIndex_.keys.clear();
        for (std::uint32_t i = 0; i < other.entries.size(); ++i)
            foldIndex_.keys.emplace_back(LowerAscii(other.name(other.entries[i])), i);
        std::sort(foldIndex_.keys.begin(), foldIndex_.keys.end(),
                  [&](const auto& a, const auto& b) {
                      return a.first != b.first ? a.first < b.first
                                                : other.name(other.entries[a.second]) <
                                                      other.name(other.entries[b.second]);
                  });
    }
    const std::string folded = LowerAscii(name);
    const auto less = [](const auto& key, const std::string& wanted) { return key.first < wanted; };
    const auto from =
        std::lower_bound(foldIndex_.keys.begin(), foldIndex_.keys.end(), folded, less);
    auto to = from;
    while (to != foldIndex_.keys.end() && to->first == folded)
        ++to;
    return {from, to};
}

ListedEntry* FolderWalker::caseTwinOf(const ListedFolder& walked, ListedFolder& other,
                                      std::string_view name, EntryType type) {
    for (const auto& [folded, index] : foldedAlike(other, name))
        if (ListedEntry& candidate = other.entries[index]; candidate.type == type)
            return &candidate;
    // Spelt in another Unicode form as well: taken only where it meets this name back.
    const std::string key = NfcKey(name);
    if (key.empty())
        return nullptr;
    auto meets = [&](const ListedFolder& in, std::string_view wanted,
                     EntryType kind) -> const ListedEntry* {
        const ListedEntry* least = nullptr;
        for (const ListedEntry& candidate : in.entries) {
            const std::string_view listed = in.name(candidate);
            if (candidate.type != kind || !HasNonAscii(listed) || listed == wanted)
                continue;
            if (LowerAscii(NfcKey(listed)) != LowerAscii(NfcKey(wanted)))
                continue;
            if (!least || listed < in.name(*least))
                least = &candidate;
        }
        return least;
    };
    const ListedEntry* found = meets(other, name, type);
    if (!found)
        return nullptr;
    const ListedEntry* back = meets(walked, other.name(*found), type);
    if (!back || walked.name(*back) != name)
        return nullptr;
    return const_cast<ListedEntry*>(found);
}

bool FolderWalker::awaitStatus(int side, const ListedFolder& folder) {
    // The workers are mostly ahead; a wait that lasts is cut by yields, so Stop still acts.
    constexpr std::chrono::milliseconds kSlice{2};
    constexpr int kSlicesBeforeYield = 10;
    for (int slices = 1; !listings_[side - 1]->waitForStatus(folder, kSlice); ++slices) {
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
    foldIndex_ = FoldIndex{};
    if (side == 1) {
        matchedFolders_.clear();
        partners_.clear();
    }
    ListedFolder& root = listings_[side - 1]->root();
    ListedFolder& otherRoot = listings_[2 - side]->root();
    if (side == 1 && ignoreCase_)
        partners_[&otherRoot] = &root;
    walkListed({walkRoot, &root, &otherRoot, true, {}}, walkRoot.size(), side, pending, true);
    // Neither walk comes back to a folder it has passed, and walk 2 reads no Folder 1 listing
    // but to match names case-free.
    const bool keep = side == 1 && ignoreCase_;
    if (!keep)
        root.releaseEntries();
    // The same order as reading folder by folder: the listing keeps each folder's own order.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        // Taken out: a folder's path is not needed once it is walked, and pending may grow.
        const ListedPending current = std::move(pending[i]);
        walkListed(current, walkRoot.size(), side, pending, false);
        if (!keep)
            current.folder->releaseEntries();
        yielder_.yield();
        if (store_.StopCompare)
            break;
        yielder_.yield();
    }
    return 1;
}

int FolderWalker::ScanFolderTree(std::string walkRoot, std::string /*otherRoot*/, int side) {
    if ((side != 1 && side != 2) || !listings_[0] || !listings_[1])
        return 1;
    return scanListed(WithTrailingSeparator(std::move(walkRoot)), side);
}

}  // namespace pairwell
