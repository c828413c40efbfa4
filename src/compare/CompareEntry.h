#pragma once

#include <cstdint>
#include <string>

#include "compare/FixedText.h"
#include "compare/SyncCode.h"
#include "platform/FileTime.h"

namespace pairwell {

// One file seen under both roots. Paths are full paths as the file system gives them.
struct CompareEntry {
    std::string File1;
    std::string File2;
    ShortText MD1;
    ShortText MD2;
    ShortText Size1;  // "" when File1 does not exist
    ShortText Size2;  // "" when File2 does not exist
    // Qualified: the member takes the name of its type.
    pairwell::SyncCode SyncCode = pairwell::SyncCode::Nothing;
    // The times behind MD1 and MD2 at full precision, so a copy can tell whether a target
    // changed after the comparison. Zero where the file was missing.
    FileTime Time1;
    FileTime Time2;

    bool operator==(const CompareEntry&) const = default;
};

}  // namespace pairwell
