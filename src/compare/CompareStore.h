// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compare/CompareOptions.h"
#include "compare/CompareTable.h"
#include "platform/Side.h"

namespace pairwell {

// Why a row of a synchronisation was not done, as one line tells it: action "path" where:
// reason ("could not copy", "sub/a:b", "to folder 2", "Invalid argument").
struct FailReason {
    std::string path;    // the row's file that was to be copied (its source), replaced or deleted
    std::string action;  // what was not done
    std::string where;   // the folder it concerns
    std::string reason;  // the system's error text, or the rule that refused the row
    bool operator==(const FailReason&) const = default;
};

// Everything a comparison finds and a synchronisation reports, with the comparison state.
struct CompareStore {
    CompareTable NewList;
    CompareTable ChgList;
    CompareTable NewChgList;
    CompareTable SameList;
    CompareTable SyncLRList;
    CompareTable SyncRLList;
    CompareTable FailList;
    CompareTable SyncAllList;

    std::string Folder1;  // roots of the last comparison, each with one trailing separator
    std::string Folder2;
    // The two roots opened as sides by the last comparison; its sync copies through them.
    std::shared_ptr<Side> Side1;
    std::shared_ptr<Side> Side2;
    // Whether the last comparison's filter or ignore rules left a path below the roots out.
    std::function<bool(std::string_view)> LeftOutByFilter;
    std::int32_t FilesLeft = 0;
    bool StopCompare = false;
    // The time rule the last comparison classified with; its sync verifies and its panel
    // labels by the same rule, made coarser by what the sync learns of a target.
    TimeRule ComparedTimeRule;
    // Whether the last comparison judged its rows by the memory of the pair's last sync, and
    // whether it was asked to (a pair with no earlier sync, or a damaged memory, has none).
    bool ComparedWithMemory = false;
    bool MemoryAsked = false;
    // What the last comparison found of its two roots' file systems (and of their times).
    RootTraits Traits1;
    RootTraits Traits2;
    // Folders of the last comparison that could not be listed (or whose files could not be
    // read), each with its root: their files and those files' counterparts are in no list.
    std::vector<std::string> UnreadableFolders;
    // Files a comparison by content found changing while it read them (full paths): not judged.
    std::vector<std::string> ChangedWhileRead;
    // The last comparison was stopped before its walks' end: what they did not reach is unseen.
    bool WalkStopped = false;
    // Why each row the last synchronisation failed or refused was not done, in the order met.
    // Kept until the next synchronisation or comparison, so the result can name them.
    std::vector<FailReason> FailReasons;
    // The reason kept for the row whose file is path (its source, or the file to delete);
    // nullptr when none was.
    const FailReason* FailReasonOf(std::string_view path) const;

    std::int32_t NewCount() const { return NewList.count(); }
    std::int32_t ChgCount() const { return ChgList.count(); }
    std::int32_t NewChgCount() const { return NewChgList.count(); }
    std::int32_t SameCount() const { return SameList.count(); }
    std::int32_t SyncLRCount() const { return SyncLRList.count(); }
    std::int32_t SyncRLCount() const { return SyncRLList.count(); }
    std::int32_t FailCount() const { return FailList.count(); }
    std::int32_t SyncAllCount() const { return SyncAllList.count(); }

    // Adds folder to UnreadableFolders unless it is there already.
    void NoteUnreadable(std::string folder);

    // Empties all eight lists for a new comparison.
    void ResetLists();
    // Empties the four comparison lists, as the end of a synchronisation does.
    void ClearComparisonLists();
    void ClearSyncLists();
    // NewChgList becomes a snapshot of NewList followed by ChgList: it shares their rows, and
    // a code changed in one list stays there.
    void BuildNewChgList();
};

// The part of path below root. Every path in the lists starts with its root as the comparison
// recorded it, so nothing is checked.
std::string_view RelativePath(std::string_view path, std::string_view root);
// An entry's path below its root: the Folder 1 path where there is one (a comparison entry
// always has it), else the Folder 2 path, as a failure from Folder 2 carries only that.
std::string RelativePath(const CompareEntry& entry, const CompareStore& store);

}  // namespace pairwell
