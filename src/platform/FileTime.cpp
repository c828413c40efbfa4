#include "platform/FileTime.h"

#include <array>
#include <ctime>

namespace pairwell {

namespace {

// localtime_r is slow (it takes a lock and re-reads TZ); files come in bursts of nearby times,
// so remember the offset of the last hour seen. Offsets only change on whole-hour boundaries
// in practice, and this cache is keyed on the exact UTC hour.
struct HourCache {
    std::int64_t hour = INT64_MIN;
    std::tm start{};  // broken-down local time of the hour's first second
};

thread_local std::array<HourCache, 8> cache;

// The last two decimal digits of value.
char* PutTwo(char* out, int value) {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

}  // namespace

std::string FormatTime(const FileTime& time) {
    char buffer[kFormattedTimeLength];
    return std::string(FormatTimeTo(time, buffer));
}

std::string_view FormatTimeTo(const FileTime& time, char (&buffer)[kFormattedTimeLength]) {
    if (time.isZero())
        return kZeroDateFormatted;
    std::int64_t hour = time.seconds >= 0 ? time.seconds / 3600 : (time.seconds - 3599) / 3600;
    HourCache& slot = cache[static_cast<std::size_t>(hour) & 7u];
    if (slot.hour != hour) {
        std::time_t start = static_cast<std::time_t>(hour * 3600);
        if (!localtime_r(&start, &slot.start))
            return kZeroDateFormatted;
        slot.hour = hour;
    }
    int intoHour = static_cast<int>(time.seconds - hour * 3600);
    std::tm t = slot.start;
    int totalMinutes = t.tm_min + intoHour / 60;
    int second = t.tm_sec + intoHour % 60;
    if (second >= 60 || totalMinutes >= 60) {
        // The local hour does not start on a UTC hour (half-hour zones): take the slow road.
        std::time_t exact = static_cast<std::time_t>(time.seconds);
        if (!localtime_r(&exact, &t))
            return kZeroDateFormatted;
    } else {
        t.tm_min = totalMinutes;
        t.tm_sec = second;
    }
    int year = t.tm_year + 1900;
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
