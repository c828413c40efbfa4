// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace pairwell {

// What a synchronisation is to do, or did, with one file. The numbers are the ones exports and
// the command line's tab-separated output carry.
enum class SyncCode : std::int16_t {
    Nothing = 0,
    CopyToFolder2 = 11,
    CopyToFolder1 = 12,
    ReplaceFolder2 = 21,
    ReplaceFolder1 = 22,
    // Deletions carried over from the other side by the memory of the last sync: the copy
    // left behind goes to the trash.
    DeleteFolder1 = 13,  // gone from Folder 2: Folder 1's copy goes
    DeleteFolder2 = 14,  // gone from Folder 1: Folder 2's copy goes
    FailedToFolder2 = 31,
    FailedToFolder1 = 32,
    Excluded = 40,
    Conflict = 41,  // both copies changed since the last sync: nothing until the user picks
};
// Whether a copy of this code reads Folder 1's file and writes Folder 2's.
constexpr bool CopiesToFolder2(SyncCode code) {
    return code == SyncCode::CopyToFolder2 || code == SyncCode::ReplaceFolder2;
}
constexpr bool IsDeletion(SyncCode code) {
    return code == SyncCode::DeleteFolder1 || code == SyncCode::DeleteFolder2;
}
constexpr std::int16_t CodeNumber(SyncCode code) {
    return static_cast<std::int16_t>(code);
}

}  // namespace pairwell
