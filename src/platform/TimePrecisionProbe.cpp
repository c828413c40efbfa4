// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TimePrecisionProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/SafeCopy.h"
#include "platform/UniqueFd.h"

namespace pairwell {

namespace {

// Learns how finely a file system keeps times by stamping a temporary file with a known time and
// comparing what reads back. ProbeTimePrecision does the file work and hands both times to
// TimePrecisionKept, which only calculates.
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// 2020-09-13, in the range of every file system's times (FAT's, 32-bit seconds).
constexpr time_t kProbeSeconds = 1'600'000'001;
// Not one digit 0: each step from 10 ns to 1 s drops some.
constexpr long kProbeNanoseconds = 123'456'789;

bool FallsOn(const timespec& time, std::int64_t step) {
    if (step < kNsPerSecond)
        return time.tv_nsec % step == 0;
    return time.tv_nsec == 0 && time.tv_sec % (step / kNsPerSecond) == 0;
}

}  // namespace

std::optional<std::int64_t> TimePrecisionKept(const timespec& set, const timespec& kept) {
    // A difference of 2 whole seconds still passes, as the nanoseconds can bring it below 2 s.
    // Larger ones leave before the multiplication, which could overflow.
    const std::int64_t seconds = static_cast<std::int64_t>(kept.tv_sec) - set.tv_sec;
    if (seconds > 2 || seconds < -2)
        return std::nullopt;
    std::int64_t apart = seconds * kNsPerSecond + (kept.tv_nsec - set.tv_nsec);
    if (apart < 0)
        apart = -apart;
    if (apart == 0)
        return 1;
    if (apart >= 2 * kNsPerSecond)
        return std::nullopt;
    std::int64_t step = 1;
    // Set to .123456789 and kept as .123456700, the times lie 89 ns apart: the kept one falls on
    // 10 and 100 but not on 1000, so the step is 100.
    for (std::int64_t next = 10; next <= kNsPerSecond; next *= 10)
        if (FallsOn(kept, next) || apart >= step)
            step = next;
    if (FallsOn(kept, 2 * kNsPerSecond) || apart >= step)
        step = 2 * kNsPerSecond;
    return step;
}

std::optional<std::int64_t> ProbeTimePrecision(int dirFd) {
    std::string name;
    Fd file;
    for (int attempt = 0; attempt < 16 && !file.ok(); ++attempt) {
        name = TemporaryFileName();
        file = Fd(openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0600));
        // Only a name already taken is worth another try with the next counter.
        if (!file.ok() && errno != EEXIST)
            return std::nullopt;
    }
    if (!file.ok())
        return std::nullopt;
    const timespec set{kProbeSeconds, kProbeNanoseconds};
    const timespec times[2] = {set, set};
    // Read back by name once closed: some file systems stamp a file again as it is closed.
    bool ok = CopyCalls().futimens(file.get(), times) == 0;
    // close comes first in the condition so that it runs even when setting the time failed.
    ok = file.close() && ok;
    struct stat st;
    ok = ok && fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    // Removed whatever failed before, so no probe file stays behind on an error.
    unlinkat(dirFd, name.c_str(), 0);
    return ok ? TimePrecisionKept(set, st.st_mtim) : std::nullopt;
}

}  // namespace pairwell
