#pragma once

#include <cstdint>
#include <string>

#include "compare/FixedText.h"
#include "platform/FileTime.h"

namespace pairwell {

// What a synchronisation is to do, or did, with one file.
namespace SyncCodes {
inline constexpr std::int16_t Nothing = 0;
inline constexpr std::int16_t CopyToFolder2 = 11;
inline constexpr std::int16_t CopyToFolder1 = 12;
inline constexpr std::int16_t ReplaceFolder2 = 21;
inline constexpr std::int16_t ReplaceFolder1 = 22;
inline constexpr std::int16_t FailedToFolder2 = 31;
inline constexpr std::int16_t FailedToFolder1 = 32;
inline constexpr std::int16_t Excluded = 40;
}  // namespace SyncCodes

// One file seen under both roots. Paths are full paths as the file system gives them.
struct CompareEntry {
    std::string File1;
    std::string File2;
    ShortText MD1;
    ShortText MD2;
    ShortText Size1;  // "" when File1 does not exist
    ShortText Size2;  // "" when File2 does not exist
    std::int16_t SyncCode = SyncCodes::Nothing;
    // The times behind MD1 and MD2 at full precision, so a copy can tell whether a target
    // changed after the comparison. Zero where the file was missing.
    FileTime Time1;
    FileTime Time2;

    bool operator==(const CompareEntry&) const = default;
};

}  // namespace pairwell
