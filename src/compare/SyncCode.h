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
    FailedToFolder2 = 31,
    FailedToFolder1 = 32,
    Excluded = 40,
};
constexpr std::int16_t CodeNumber(SyncCode code) {
    return static_cast<std::int16_t>(code);
}

}  // namespace pairwell
