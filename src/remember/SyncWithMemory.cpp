// SPDX-License-Identifier: GPL-3.0-or-later
#include "remember/SyncWithMemory.h"

#include "sync/SyncDeletion.h"
#include "sync/SyncResult.h"

namespace pairwell {

// Ties a pair's memory to one comparison and the sync that follows. OpenForWalk hooks the reading
// of the records into the walk, massDeletionReason weighs the planned deletions against the
// records from before, and finish stores the new ones. For Busy and Error, finish returns true
// without writing, so the last memory stays.
bool SyncWithMemory::OpenForWalk(PairMemory& memory, FileSystemServices& fs,
                                 const std::string& folder1, const std::string& folder2,
                                 bool forSync, CompareOptions& compare) {
    if (!memory.openForLater(fs, folder1, folder2, forSync))
        return false;
    // The lambda holds memory by reference, so the PairMemory must live as long as compare may
    // call it.
    compare.readRemembered = [&memory] { return memory.readRecords(); };
    return true;
}

std::string SyncWithMemory::massDeletionReason(const CompareStore& store, View view,
                                               SyncMode mode) const {
    return MassDeletionReason(CountDeletions(store, view, mode), remembering_.before);
}

bool SyncWithMemory::finish(SyncContext& ctx, const SyncReport& report) {
    switch (report.outcome) {
        case SyncCommandOutcome::Busy:
        case SyncCommandOutcome::Error:
            return true;
        case SyncCommandOutcome::NoView:
        case SyncCommandOutcome::NothingToDo:
            RememberWithoutSync(ctx);
            break;
        case SyncCommandOutcome::Synchronized:
        case SyncCommandOutcome::Canceled:
            break;
    }
    // Written after the verification, all at once: a crash before keeps the last memory.
    return memory_.replace(remembering_.after);
}

}  // namespace pairwell
