#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pairwell {

// The directions of the three sync commands, also naming their Stop buttons.
enum class SyncDirection { Both, LeftToRight, RightToLeft };

// What the pass did with one row of its list.
struct RowCopy {
    SyncCode code = SyncCode::Nothing;  // the row's code when it was copied
    bool copied = false;                // the copy answered success
};

// The window's synchronisation fields.
struct SyncState {
    std::string SyncMode;  // "All", "Left_to_Right" or "Right_to_Left"
    bool StopSync = false;

    // Rows still to copy, per list and direction; recounted before every pass.
    std::int32_t NewPendingLR = 0;
    std::int32_t NewPendingRL = 0;
    std::int32_t NewPendingAll = 0;
    std::int32_t ChgPendingLR = 0;
    std::int32_t ChgPendingRL = 0;
    std::int32_t ChgPendingAll = 0;
    std::int32_t NewChgPendingLR = 0;
    std::int32_t NewChgPendingRL = 0;
    std::int32_t NewChgPendingAll = 0;
    std::int32_t SamePendingLR = 0;
    std::int32_t SamePendingRL = 0;
    std::int32_t SamePendingAll = 0;

    // True from the start of a sync command to its end. While it is set no second sync
    // command runs, and the window must not start a comparison either: the lists are in use.
    bool Busy = false;

    // The outcome of each row the pass of this command tried, by index in its list. A row with
    // no copy that answered success never verifies, whatever the files look like afterwards.
    std::vector<RowCopy> CopiedRows;

    void ResetCopiedRows() { CopiedRows.clear(); }
    void RecordCopy(std::int32_t index, SyncCode code, bool copied) {
        if (index < 0)
            return;
        if (CopiedRows.size() <= static_cast<std::size_t>(index))
            CopiedRows.resize(static_cast<std::size_t>(index) + 1);
        CopiedRows[static_cast<std::size_t>(index)] = RowCopy{code, copied};
    }
    bool WasCopied(std::int32_t index, SyncCode code) const {
        if (index < 0 || static_cast<std::size_t>(index) >= CopiedRows.size())
            return false;
        const RowCopy& row = CopiedRows[static_cast<std::size_t>(index)];
        return row.copied && row.code == code;
    }

    void ResetPending() {
        NewPendingLR = NewPendingRL = NewPendingAll = 0;
        ChgPendingLR = ChgPendingRL = ChgPendingAll = 0;
        NewChgPendingLR = NewChgPendingRL = NewChgPendingAll = 0;
        SamePendingLR = SamePendingRL = SamePendingAll = 0;
    }
};

}  // namespace pairwell
