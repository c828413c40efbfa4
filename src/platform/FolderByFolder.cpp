// SPDX-License-Identifier: GPL-3.0-or-later
#include <utility>

#include "platform/Side.h"
#include "platform/TreeListing.h"

namespace pairwell {

// Walks a tree breadth first using the side's own folder listing and status calls, for building a
// TreeListing on the calling thread. Each turn takes one folder from a growing queue, gathers its
// names, then turns them into entries and queues the subfolders found. The listing is marked
// built, with the count of files seen, after the queue runs out; when keepGoing answers false it
// is returned partly filled and without that mark.
std::unique_ptr<TreeListing> ListFolderByFolder(Side& side, const EntryPredicate& admit,
                                                const std::function<bool()>& keepGoing,
                                                const HashCache* cache) {
    auto listing = std::make_unique<TreeListing>();
    std::vector<std::pair<ListedFolder*, std::string>> todo{{&listing->root(), std::string()}};
    std::int64_t files = 0;
    for (std::size_t next = 0; next < todo.size(); ++next) {
        if (!keepGoing())
            return listing;
        // The reference is to the folder itself, not to the queue's element, so it stays good when
        // emplace_back below moves the queue. The path is moved out now for the same reason.
        ListedFolder& folder = *todo[next].first;
        const std::string below = std::move(todo[next].second);
        std::vector<std::pair<std::string, EntryType>> found;
        if (!side.listFolder(below, [&](const DirectoryEntry& entry) {
                found.emplace_back(std::string(entry.name), entry.type);
                return true;
            })) {
            // An unlistable folder stays empty, names gathered before the failure included, and is
            // flagged so here because FinishFolder is skipped.
            folder.statused.store(true, std::memory_order_release);
            continue;
        }
        for (auto& [name, type] : found) {
            const bool takesPart = !FileSystemServices::isTemporaryCopyName(name);
            std::string path = below + name;
            if (type == EntryType::Folder && takesPart)
                path.push_back(kPathSeparator);
            // A folder is offered with its trailing separator. A refused one gets no entry and is
            // not queued, so nothing beneath it is seen.
            if ((type == EntryType::Folder || type == EntryType::File) && takesPart && admit &&
                !admit(path))
                continue;
            ListedEntry entry;
            entry.type = type;
            // Names lie end to end, each closed by a null: after "a.txt" at 0 with length 5, the
            // next name starts at 6.
            entry.nameAt = static_cast<std::uint32_t>(folder.names.size());
            entry.nameLength = static_cast<std::uint32_t>(name.size());
            folder.names.append(name).push_back('\0');
            if (type == EntryType::File && takesPart) {
                ++files;
                if (const auto status = side.status(path)) {
                    entry.hasStatus = true;
                    entry.status = *status;
                    // The entry is appended further down, so the present size of entries is the
                    // index it will have.
                    if (const auto key = cache ? side.contentKey(path) : std::nullopt)
                        TreeListing::KeepKey(folder, folder.entries.size(), *key, *cache);
                }
            } else if (type == EntryType::Folder && takesPart) {
                entry.folder = static_cast<std::int32_t>(folder.folders.size());
                auto child = std::make_unique<ListedFolder>();
                child->parent = &folder;
                child->nameInParent = entry.nameAt;
                todo.emplace_back(child.get(), std::move(path));
                folder.folders.push_back(std::move(child));
            }
            folder.entries.push_back(entry);
        }
        TreeListing::FinishFolder(folder);
    }
    listing->markBuilt(files);
    return listing;
}

}  // namespace pairwell
