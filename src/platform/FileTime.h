// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace pairwell {

// A last-modified time at full precision. The zero value stands for "could not be read" and is
// older than any real time.
struct FileTime {
    std::int64_t seconds = 0;  // since the Unix epoch
    std::int32_t nanoseconds = 0;
    bool valid = false;

    static FileTime zero() { return {}; }
    bool isZero() const { return !valid; }
    auto operator<=>(const FileTime& other) const {
        if (valid != other.valid)
            return valid <=> other.valid;
        if (seconds != other.seconds)
            return seconds <=> other.seconds;
        return nanoseconds <=> other.nanoseconds;
    }
    bool operator==(const FileTime& other) const = default;
};

// "yyyy/mm/dd hh:mm:ss" in local time; the zero time is "1899/12/30 00:00:00". A time whose
// local year lies outside 0000..9999 shows the nearest end: "0000/01/01 00:00:00" before,
// "9999/12/31 23:59:59" after.
std::string FormatTime(const FileTime& time);

inline constexpr std::size_t kFormattedTimeLength = 19;
// The same text written into buffer, for callers that format two times per file and keep them
// in fixed fields: no heap block per call. The answer points into buffer.
std::string_view FormatTimeTo(const FileTime& time, char (&buffer)[kFormattedTimeLength]);

// To be called after the time zone changes (TZ set anew and tzset called): the texts are
// formatted from remembered local hours.
void ForgetLocalTimeCache();

// The text the zero date-time gets from a default date-to-text conversion: midnight alone.
inline constexpr const char* kZeroDateDefaultText = "00:00:00";
inline constexpr const char* kZeroDateFormatted = "1899/12/30 00:00:00";

}  // namespace pairwell
