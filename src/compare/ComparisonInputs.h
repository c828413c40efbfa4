// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace pairwell {

// What a comparison's lists were made from: the two folders as the boxes named them and every
// choice that changes which rows there are or what they propose.
struct ComparisonInputs {
    std::string folder1;  // the boxes' texts as typed
    std::string folder2;
    std::string filterExts;
    std::int16_t filterMode = 0;
    bool ignoreHourShift = false;
    bool remember = false;      // judged against the memory of the last sync
    bool keepReplaced = false;  // trash folders left out, replaced copies kept
    bool operator==(const ComparisonInputs&) const = default;
};

inline constexpr const char* kFoldersChangedMessage =
    "The folders have changed since the comparison. Compare again first.";
inline constexpr const char* kOptionsChangedMessage =
    "The file filter or the options have changed since the comparison. Compare again first.";

// "" while lists made from compared still stand for now; else why no sync may act on them.
std::string StaleListsReason(const ComparisonInputs& compared, const ComparisonInputs& now);

}  // namespace pairwell
