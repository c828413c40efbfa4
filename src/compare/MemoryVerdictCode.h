// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace pairwell {

// What the memory of the last sync makes of one path. "Changed" is a size or a time (under the
// run's time rule) other than the remembered one. One byte: every compared row carries it.
enum class MemoryVerdict : std::uint8_t {
    AsWithoutMemory,                   // not remembered, or the same on both sides now
    DeletedInFolder2,                  // Folder 1's copy unchanged: delete it
    DeletedInFolder1,                  // Folder 2's copy unchanged: delete it
    ChangedInFolder1DeletedInFolder2,  // conflict; copying to Folder 2 is proposed
    ChangedInFolder2DeletedInFolder1,  // conflict; copying to Folder 1 is proposed
    ModifiedInFolder1,                 // replace Folder 2's copy, even with a newer one
    ModifiedInFolder2,                 // replace Folder 1's copy, even with a newer one
    ChangedInBoth,                     // conflict: nothing done until the user picks
    CreatedInBoth,                     // not remembered, made on both sides apart: conflict
    Forgotten,                         // gone from both sides
};

// The verdicts that leave the user to settle the row: both copies changed, or one changed while
// the other was deleted.
constexpr bool IsConflictVerdict(MemoryVerdict v) {
    return v == MemoryVerdict::ChangedInFolder1DeletedInFolder2 ||
           v == MemoryVerdict::ChangedInFolder2DeletedInFolder1 ||
           v == MemoryVerdict::ChangedInBoth || v == MemoryVerdict::CreatedInBoth;
}

}  // namespace pairwell
