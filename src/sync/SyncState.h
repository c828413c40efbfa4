#pragma once

#include <cstdint>
#include <string>

namespace pairwell {

// The directions of the three sync commands, also naming their Stop buttons.
enum class SyncDirection { Both, LeftToRight, RightToLeft };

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

    void ResetPending() {
        NewPendingLR = NewPendingRL = NewPendingAll = 0;
        ChgPendingLR = ChgPendingRL = ChgPendingAll = 0;
        NewChgPendingLR = NewChgPendingRL = NewChgPendingAll = 0;
        SamePendingLR = SamePendingRL = SamePendingAll = 0;
    }
};

}  // namespace pairwell
