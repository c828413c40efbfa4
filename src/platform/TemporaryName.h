// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pairwell {

// The one naming scheme of this program's temporary files:
// ".pairwell-" PID(8 hex) "-" process start(16 hex) "-" counter(8 hex) ".part".
std::string TemporaryFileName();
std::string TemporaryFileName(std::uint32_t pid, std::uint64_t processStart, std::uint32_t counter);
// True only for names TemporaryFileName can give.
bool IsTemporaryFileName(std::string_view name);

// The process that named a temporary file, by its id and start time.
struct TemporaryCreator {
    std::uint32_t pid = 0;
    std::uint64_t start = 0;
};
// The creator a temporary name carries; nothing for a name TemporaryFileName cannot give.
std::optional<TemporaryCreator> CreatorOfTemporary(std::string_view name);

// The start of process pid in clock ticks since boot, as the kernel keeps it; nothing when
// there is no such process.
std::optional<std::uint64_t> ProcessStartTime(std::uint32_t pid);
// The start time of this process, read once; 0 when /proc cannot tell.
std::uint64_t OwnStartTime();

}  // namespace pairwell
