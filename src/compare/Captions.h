// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace pairwell {

// The view-tab captions a comparison writes.
inline std::string NewFilesCaption(std::int32_t n) {
    // The blank after the closing parenthesis belongs to the caption: 3 gives "New Files ( 3 ) ".
    return "New Files ( " + std::to_string(n) + " ) ";
}
inline std::string ChgFilesCaption(std::int32_t n) {
    return "Modified Files ( " + std::to_string(n) + " ) ";
}
// The caller passes the combined count; nothing is summed here.
inline std::string NewChgFilesCaption(std::int32_t n) {
    return "New and Modified Files ( " + std::to_string(n) + " ) ";
}
inline std::string SameFilesCaption(std::int32_t n) {
    // Zero gets no special wording: "Same Files ( 0 ) ".
    return "Same Files ( " + std::to_string(n) + " ) ";
}

}  // namespace pairwell
