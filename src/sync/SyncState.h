// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "compare/VocabularyCodes.h"
#include "platform/FileSystemServices.h"

namespace pairwell {

// The reason of a row whose copy a Stop cut short.
inline constexpr const char* kStoppedReason = "stopped";

// What the pass did with one row of its list.
struct RowCopy {
    SyncCode code = SyncCode::Nothing;  // the row's code when it was copied
    bool copied = false;                // the copy answered success and is on the disk
    bool stopped = false;               // the copy gave up for a Stop: failed, kStoppedReason
};

// The window's synchronisation fields.
struct SyncState {
    // The command of the last run; qualified because the field takes the name of its type.
    pairwell::SyncMode SyncMode = pairwell::SyncMode::All;
    // Raised by a Stop button, and by a signal handler (a lock-free store): a copy under way
    // gives up within a block, and the pass stops before its next row.
    std::atomic<bool> StopSync{false};
    // The last copy gave up because StopSync was raised.
    bool CopyStopped = false;

    // Rows still to copy, per comparison view and mode; recounted before every pass.
    std::array<std::array<std::int32_t, kSyncModeCount>, kComparisonViewCount> Pending{};
    std::int32_t& PendingOf(View view, pairwell::SyncMode mode) {
        return Pending[static_cast<std::size_t>(view)][static_cast<std::size_t>(mode)];
    }
    std::int32_t PendingOf(View view, pairwell::SyncMode mode) const {
        return Pending[static_cast<std::size_t>(view)][static_cast<std::size_t>(mode)];
    }

    // True from the start of a sync command to its end. While it is set no second sync
    // command runs, and the window must not start a comparison either: the lists are in use.
    bool Busy = false;

    // The outcome of each row the pass of this command tried, by index in its list. A row with
    // no copy that answered success never verifies, whatever the files look like afterwards.
    std::vector<RowCopy> CopiedRows;
    // Where the deletion rows of the pass went in the trash, by index in its list: the
    // verification looks for them there. Few rows delete, so they are kept apart.
    std::map<std::int32_t, TrashResult> TrashedRows;

    void ResetCopiedRows() {
        CopiedRows.clear();
        TrashedRows.clear();
    }
    void RecordCopy(std::int32_t index, SyncCode code, bool copied, bool stopped = false) {
        if (index < 0)
            return;
        if (CopiedRows.size() <= static_cast<std::size_t>(index))
            CopiedRows.resize(static_cast<std::size_t>(index) + 1);
        CopiedRows[static_cast<std::size_t>(index)] = RowCopy{code, copied, stopped};
    }
    bool WasCopied(std::int32_t index, SyncCode code) const {
        if (index < 0 || static_cast<std::size_t>(index) >= CopiedRows.size())
            return false;
        const RowCopy& row = CopiedRows[static_cast<std::size_t>(index)];
        return row.copied && row.code == code;
    }

    void ResetPending() { Pending = {}; }
};

}  // namespace pairwell
