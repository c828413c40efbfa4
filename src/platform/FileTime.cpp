// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileTime.h"

#include <array>
#include <atomic>
#include <ctime>

namespace pairwell {

namespace {

// localtime_r is slow (it takes a lock and re-reads TZ); files come in bursts of nearby times,
// so remember the local time of the UTC hours last seen. An hour is used from the cache only
// where its UTC offset is the same at both ends; otherwise each time takes localtime_r.
struct HourCache {
    std::int64_t hour = INT64_MIN;
    unsigned generation = 0;
    bool steady = false;  // one offset, no leap second: local time runs with UTC all hour
    std::tm start{};      // broken-down local time of the hour's first second
};

thread_local std::array<HourCache, 8> cache;
std::atomic<unsigned> generation{1};

// The first and last second that "yyyy" can show for years 0000 and 9999 in any zone; further
// out the text is clamped without asking the C library (whose years stop at the range of int).
constexpr std::int64_t kFirstShown = -62167219200 - 2 * 86400;
constexpr std::int64_t kLastShown = 253402300799 + 2 * 86400;
constexpr const char* kEarliestText = "0000/01/01 00:00:00";
constexpr const char* kLatestText = "9999/12/31 23:59:59";

int SecondOfDay(const std::tm& t) {
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

// The last two decimal digits of value.
char* PutTwo(char* out, int value) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

bool LocalTime(std::int64_t seconds, std::tm& t) {
    std::time_t at = static_cast<std::time_t>(seconds);
    return localtime_r(&at, &t) != nullptr;
}

// The local time at seconds, from the cache where its hour runs steadily.
bool LocalTimeCached(std::int64_t seconds, std::tm& t) {
    std::int64_t hour = seconds / 3600 - (seconds % 3600 < 0 ? 1 : 0);
    HourCache& slot = cache[static_cast<std::size_t>(hour) & 7u];
    const unsigned now = generation.load(std::memory_order_relaxed);
    if (slot.hour != hour || slot.generation != now) {
        std::tm end{};
        if (!LocalTime(hour * 3600, slot.start) || !LocalTime(hour * 3600 + 3599, end))
            return false;
        int elapsed = SecondOfDay(end) - SecondOfDay(slot.start);
        if (end.tm_yday != slot.start.tm_yday)
            elapsed += 86400;
        slot.steady = end.tm_gmtoff == slot.start.tm_gmtoff && elapsed == 3599;
        slot.hour = hour;
        slot.generation = now;
    }
    if (slot.steady) {
        int intoDay = SecondOfDay(slot.start) + static_cast<int>(seconds - hour * 3600);
        if (intoDay < 86400) {
            t = slot.start;
            t.tm_hour = intoDay / 3600;
            t.tm_min = intoDay / 60 % 60;
            t.tm_sec = intoDay % 60;
            return true;
        }
    }
    // The offset changes within the hour, or local midnight falls in it: the slow road.
    return LocalTime(seconds, t);
}

}  // namespace

void ForgetLocalTimeCache() {
    generation.fetch_add(1, std::memory_order_relaxed);
}

std::string FormatTime(const FileTime& time) {
    char buffer[kFormattedTimeLength];
    return std::string(FormatTimeTo(time, buffer));
}

std::string_view FormatTimeTo(const FileTime& time, char (&buffer)[kFormattedTimeLength]) {
    if (time.isZero())
        return kZeroDateFormatted;
    if (time.seconds < kFirstShown)
        return kEarliestText;
    if (time.seconds > kLastShown)
        return kLatestText;
    std::tm t{};
    if (!LocalTimeCached(time.seconds, t))
        return time.seconds < 0 ? kEarliestText : kLatestText;
    // Four digits hold the years 0000 to 9999; a time beyond shows the nearest end, never a
    // wrong date.
    int year = t.tm_year + 1900;
    if (year < 0)
        return kEarliestText;
    if (year > 9999)
        return kLatestText;
    char* out = PutTwo(buffer, year / 100);
    out = PutTwo(out, year % 100);
    *out++ = '/';
    out = PutTwo(out, t.tm_mon + 1);
    *out++ = '/';
    out = PutTwo(out, t.tm_mday);
    *out++ = ' ';
    out = PutTwo(out, t.tm_hour);
    *out++ = ':';
    out = PutTwo(out, t.tm_min);
    *out++ = ':';
    PutTwo(out, t.tm_sec);
    return std::string_view(buffer, kFormattedTimeLength);
}

}  // namespace pairwell
