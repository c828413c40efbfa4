// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileTime.h"

#include <array>
#include <atomic>
#include <ctime>
#include <memory>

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

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    int month, day, hour, minute, second;
};

Civil CivilFromLocalSeconds(std::int64_t local) {
    std::int64_t days = local / 86400;
    std::int64_t intoDay = local % 86400;
    if (intoDay < 0) {
        intoDay += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    Civil c{};
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2);
    c.hour = static_cast<int>(intoDay / 3600);
    c.minute = static_cast<int>(intoDay / 60 % 60);
    c.second = static_cast<int>(intoDay % 60);
    return c;
}

// How far local time runs ahead of UTC at seconds, as the C library's broken-down time reads.
bool LocalLead(std::int64_t seconds, std::int64_t& lead) {
    std::tm t{};
    if (!LocalTime(seconds, t))
        return false;
    lead = DaysFromCivil(std::int64_t{t.tm_year} + 1900, t.tm_mon + 1, t.tm_mday) * 86400 +
           SecondOfDay(t) - seconds;
    return true;
}

// Whole UTC days whose local time runs with UTC throughout, found by the lead being the same at
// every hour from the day's start to the next one's: then any second of the day is its UTC
// time plus that lead, and a random spread of file times costs 25 look-ups a day instead of two
// an hour. A day with a change of offset or a leap second goes the way of the hour cache.
struct DayCache {
    std::int64_t day = INT64_MIN;
    std::int64_t lead = 0;
    unsigned generation = 0;
    bool steady = false;
};
constexpr std::size_t kCachedDays = 4096;

thread_local std::unique_ptr<DayCache[]> days;

bool SteadyDayCivil(std::int64_t seconds, Civil& civil) {
    const std::int64_t day = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
    if (!days)
        days = std::make_unique<DayCache[]>(kCachedDays);
    DayCache& slot = days[static_cast<std::size_t>(day) & (kCachedDays - 1)];
    const unsigned now = generation.load(std::memory_order_relaxed);
    if (slot.day != day || slot.generation != now) {
        slot.day = day;
        slot.generation = now;
        slot.steady = LocalLead(day * 86400, slot.lead);
        for (int hour = 1; hour <= 24 && slot.steady; ++hour) {
            std::int64_t lead = 0;
            slot.steady = LocalLead(day * 86400 + hour * 3600, lead) && lead == slot.lead;
        }
    }
    if (!slot.steady)
        return false;
    civil = CivilFromLocalSeconds(seconds + slot.lead);
    return true;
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
    Civil c{};
    if (!SteadyDayCivil(time.seconds, c)) {
        std::tm t{};
        if (!LocalTimeCached(time.seconds, t))
            return time.seconds < 0 ? kEarliestText : kLatestText;
        c = {
            std::int64_t{t.tm_year} + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    }
    // Four digits hold the years 0000 to 9999; a time beyond shows the nearest end, never a
    // wrong date.
    if (c.year < 0)
        return kEarliestText;
    if (c.year > 9999)
        return kLatestText;
    const int year = static_cast<int>(c.year);
    char* out = PutTwo(buffer, year / 100);
    out = PutTwo(out, year % 100);
    *out++ = '/';
    out = PutTwo(out, c.month);
    *out++ = '/';
    out = PutTwo(out, c.day);
    *out++ = ' ';
    out = PutTwo(out, c.hour);
    *out++ = ':';
    out = PutTwo(out, c.minute);
    *out++ = ':';
    PutTwo(out, c.second);
    return std::string_view(buffer, kFormattedTimeLength);
}

}  // namespace pairwell
