// SPDX-License-Identifier: GPL-3.0-or-later
#include "compare/CompareStore.h"

#include <algorithm>
#include <cassert>

namespace pairwell {

// Cuts paths down to their part below a root and maintains a store's result lists: emptying them
// by group, joining new and changed rows, and looking up failures. Nothing here takes a lock, so
// threads sharing a store must order their calls themselves.
std::string_view RelativePath(std::string_view path, std::string_view root) {
    assert(path.starts_with(root));
    return path.substr(root.size());
}

std::string RelativePath(const CompareEntry& entry, const CompareStore& store) {
    return entry.HasPath(0) ? entry.RelativeTo(0, store.Folder1)
                            : entry.RelativeTo(1, store.Folder2);
}

void CompareStore::NoteUnreadable(std::string folder) {
    // Searched from the back, so a repeat of the folder noted last is found at once.
    if (std::find(UnreadableFolders.rbegin(), UnreadableFolders.rend(), folder) ==
        UnreadableFolders.rend())
        UnreadableFolders.push_back(std::move(folder));
}

// The first match wins. The pointer leads into FailReasons, so adding a reason or calling
// ResetLists can leave it dangling.
const FailReason* CompareStore::FailReasonOf(std::string_view path) const {
    for (const FailReason& kept : FailReasons)
        if (kept.path == path)
            return &kept;
    return nullptr;
}

void CompareStore::ResetLists() {
    ClearComparisonLists();
    ClearSyncLists();
    UnreadableFolders.clear();
    ChangedWhileRead.clear();
    WalkStopped = false;
    // ClearSyncLists leaves the reasons alone; only this full reset drops them.
    FailReasons.clear();
}

void CompareStore::ClearComparisonLists() {
    NewList.clear();
    ChgList.clear();
    NewChgList.clear();
    SameList.clear();
}

void CompareStore::ClearSyncLists() {
    SyncLRList.clear();
    SyncRLList.clear();
    FailList.clear();
    SyncAllList.clear();
}

void CompareStore::BuildNewChgList() {
    if (NewCount() + ChgCount() < 1)
        return;
    // Emptied first so that a second call doesn't double the rows: 3 new and 2 changed give 5, the
    // changed ones at 3 and 4.
    NewChgList.clear();
    // Handles only: the rows are shared with the two lists, each list keeps its own codes.
    NewList.forEach([this](const CompareEntry& e) { NewChgList.append(e); });
    ChgList.forEach([this](const CompareEntry& e) { NewChgList.append(e); });
}

}  // namespace pairwell
