// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "platform/FileTime.h"

struct stat;

namespace pairwell {

// What names one state of a file's content without reading it: a file whose key is unchanged
// since its hash was taken holds the same bytes (a write moves its change time).
struct ContentKey {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    FileTime modified;
    FileTime changed;
    bool operator==(const ContentKey&) const = default;
};

// The XXH3-128 hash of a file's whole content.
struct ContentHash {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const ContentHash&) const = default;
};

// The key of a file from its stat.
ContentKey KeyOf(const struct stat& st);

}  // namespace pairwell
