// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <string>

#include "compare/CompareEntry.h"
#include "compare/Vocabulary.h"

// Which rows a sync command acts on, and on which of their files: the twelve passes and the
// codes each carries.
namespace pairwell {

// One of the twelve passes: a comparison view's list walked in one mode's direction.
struct SyncPassMember {
    const char* name;  // "DoubleSyncNew"
    View view;
    SyncMode mode;
    bool countDownFirst;   // the one-way passes show the count before they copy
    bool yieldBeforeCopy;  // and all but the NewChg ones yield once more in between
};

inline constexpr std::array<SyncPassMember, 12> kSyncPasses{{
    {"DoubleSyncNew", View::New, SyncMode::All, false, false},
    {"LeftSyncNew", View::New, SyncMode::Left_to_Right, true, true},
    {"RightSyncNew", View::New, SyncMode::Right_to_Left, true, true},
    {"DoubleSyncChg", View::Chg, SyncMode::All, false, false},
    {"LeftSyncChg", View::Chg, SyncMode::Left_to_Right, true, true},
    {"RightSyncChg", View::Chg, SyncMode::Right_to_Left, true, true},
    {"DoubleSyncNewChg", View::NewChg, SyncMode::All, false, false},
    {"LeftSyncNewChg", View::NewChg, SyncMode::Left_to_Right, true, false},
    {"RightSyncNewChg", View::NewChg, SyncMode::Right_to_Left, true, false},
    {"DoubleSyncSame", View::Same, SyncMode::All, false, false},
    {"LeftSyncSame", View::Same, SyncMode::Left_to_Right, true, true},
    {"RightSyncSame", View::Same, SyncMode::Right_to_Left, true, true},
}};

// The pass of a comparison view and a mode.
const SyncPassMember& SyncPassFor(View view, SyncMode mode);

// Whether a command of mode copies a row with code over view's list (a comparison view).
bool ActsOn(View view, SyncMode mode, SyncCode code);

// The row's path on a side; "" for neither.
std::string PathOn(const CompareEntry& row, SyncSide side);
// The file a deletion row takes away: Folder 1's copy for DeleteFolder1, Folder 2's for
// DeleteFolder2; "" for any other row.
std::string DeletedPath(const CompareEntry& row);

}  // namespace pairwell
