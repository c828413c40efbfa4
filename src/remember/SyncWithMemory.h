// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "compare/CompareOptions.h"
#include "compare/CompareStore.h"
#include "compare/RememberedFiles.h"
#include "memory/PairMemory.h"
#include "platform/FileSystemServices.h"
#include "sync/SyncContext.h"

namespace pairwell {

// The memory's steps around a comparison and the sync of its lists, the same for every front
// end: the records read while the trees are listed, the guard against mass deletion, the
// records of a sync that did nothing, and the write after the verification. What is said on
// the way goes through the PairMemory's own Say.
class SyncWithMemory {
  public:
    // Before the walk: the pair's memory opened (a sync's pair taken now; false, said, when
    // another sync holds it: nothing may be done then), its records read by the walk while the
    // trees are listed.
    static bool OpenForWalk(PairMemory& memory, FileSystemServices& fs, const std::string& folder1,
                            const std::string& folder2, bool forSync, CompareOptions& compare);

    // A sync of lists the comparison judged by judgedBy (nullptr: no records to trust), its
    // records written to memory, whose pair the sync has taken.
    SyncWithMemory(PairMemory& memory, const RememberedFiles* judgedBy)
        : memory_(memory), remembering_{judgedBy, {}} {}

    // For the sync's context.
    SyncRemembering& remembering() { return remembering_; }
    // Why the command's deletions are too many to carry out unasked; "" when they may go.
    // Counted before the pass: an unmounted disk must not empty the other side.
    std::string massDeletionReason(const CompareStore& store, View view, SyncMode mode) const;
    // After the command: one that found nothing to do, or an empty list, remembers the lists as
    // compared; the records are written unless another command ran or an error ended it.
    // False (said) when they could not be written.
    bool finish(SyncContext& ctx, const SyncReport& report);

  private:
    PairMemory& memory_;
    SyncRemembering remembering_;
};

}  // namespace pairwell
