// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncRules.h"

namespace pairwell {

// Each pass sits at its view's row of three, in the order of the modes.
static_assert([] {
    // Runs at compile time, so a table out of step with the enums stops the build instead of
    // making SyncPassFor return another pass.
    for (std::size_t i = 0; i < kSyncPasses.size(); ++i)
        if (static_cast<std::size_t>(kSyncPasses[i].view) * kSyncModeCount +
                static_cast<std::size_t>(kSyncPasses[i].mode) !=
            i)
            return false;
    return true;
}());

// Indexes the table with no bounds check, so view must be a comparison view: Chg with
// Left_to_Right gives 1 * 3 + 1 = 4, LeftSyncChg.
const SyncPassMember& SyncPassFor(View view, SyncMode mode) {
    return kSyncPasses[static_cast<std::size_t>(view) * kSyncModeCount +
                       static_cast<std::size_t>(mode)];
}

bool ActsOn(View view, SyncMode mode, SyncCode code) {
    const ViewInfo& info = InfoOf(view);
    switch (mode) {
        case SyncMode::Left_to_Right:
            return info.toFolder2.has(code);
        case SyncMode::Right_to_Left:
            return info.toFolder1.has(code);
        case SyncMode::All:
            break;
    }
    // All ends up here and takes a code that either direction carries.
    return info.toFolder2.has(code) || info.toFolder1.has(code);
}

std::string PathOn(const CompareEntry& row, SyncSide side) {
    switch (side) {
        case SyncSide::Folder1:
            return row.File1();
        case SyncSide::Folder2:
            return row.File2();
        case SyncSide::None:
            break;
    }
    return {};
}

// Without the IsDeletion test, a row that copies would have the path it writes to returned as
// deleted.
std::string DeletedPath(const CompareEntry& row) {
    return IsDeletion(row.SyncCode()) ? PathOn(row, WrittenSide(row.SyncCode())) : std::string();
}

}  // namespace pairwell
