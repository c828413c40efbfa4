// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/TemporaryName.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>

namespace pairwell {

namespace {

// Builds the names of temporary files from a process id, that process's start time and a running
// counter, and takes such names apart again. Names go out through one fixed-width format, so the
// check can go by length and position alone, and the creator is read only from a name that passed
// it. A start time comes from /proc and is kept beside the pid because the system hands a pid out
// again once its process is gone.
constexpr std::string_view kTemporaryPrefix = ".pairwell-";
constexpr std::string_view kTemporarySuffix = ".part";
// Hex digits of the three fields of a temporary name: pid, process start, counter.
constexpr std::size_t kPidDigits = 8;
constexpr std::size_t kStartDigits = 16;
constexpr std::size_t kCounterDigits = 8;

bool LowerHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Expects digits LowerHex has accepted, at most 16 of them, as more would push the high bits out.
// "2a" gives 2 * 16 + 10 = 42.
std::uint64_t ParseHex(std::string_view text) {
    std::uint64_t value = 0;
    for (char c : text)
        value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    return value;
}

}  // namespace

std::string TemporaryFileName(std::uint32_t pid, std::uint64_t processStart,
                              std::uint32_t counter) {
    char name[64];
    // Prefix, suffix and widths here must agree with the constants above, or IsTemporaryFileName
    // turns down the names made here. A name has 10 + 8 + 1 + 16 + 1 + 8 + 5 = 49 characters,
    // which fits the buffer.
    std::snprintf(name, sizeof name, ".pairwell-%08x-%016llx-%08x.part", pid,
                  static_cast<unsigned long long>(processStart), counter);
    return name;
}

namespace {

// This process's id, asked once; a forked child asks again, as its copies carry its own.
std::atomic<std::uint32_t> ownPid{0};

std::uint32_t OwnPid() {
    std::uint32_t pid = ownPid.load(std::memory_order_relaxed);
    if (pid == 0) {
        // Registered once per process. Where registering fails the pid is never stored, so each
        // call asks getpid and a forked child still gets its own.
        static const bool watched = pthread_atfork(nullptr, nullptr, [] { ownPid = 0; }) == 0;
        pid = static_cast<std::uint32_t>(getpid());
        if (watched)
            ownPid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

}  // namespace

std::string TemporaryFileName() {
    static std::atomic<std::uint32_t> counter{0};
    // The atomic step gives threads naming files at the same time different counters.
    return TemporaryFileName(OwnPid(), OwnStartTime(), counter.fetch_add(1));
}

bool IsTemporaryFileName(std::string_view name) {
    constexpr std::size_t length = kTemporaryPrefix.size() + kPidDigits + 1 + kStartDigits + 1 +
                                   kCounterDigits + kTemporarySuffix.size();
    if (name.size() != length || !name.starts_with(kTemporaryPrefix) ||
        !name.ends_with(kTemporarySuffix))
        return false;
    // The 34 characters between prefix and suffix, with dashes at 8 and 25. The length check above
    // keeps every index below in range.
    std::string_view fields = name.substr(
        kTemporaryPrefix.size(), length - kTemporaryPrefix.size() - kTemporarySuffix.size());
    return fields[kPidDigits] == '-' && fields[kPidDigits + 1 + kStartDigits] == '-' &&
           LowerHex(fields.substr(0, kPidDigits)) &&
           LowerHex(fields.substr(kPidDigits + 1, kStartDigits)) &&
           LowerHex(fields.substr(kPidDigits + 1 + kStartDigits + 1));
}

std::optional<std::uint64_t> ProcessStartTime(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The name in parentheses may hold blanks and parentheses: fields count from the last ')'.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::string_view rest = std::string_view(line).substr(close + 1);
    // starttime is field 22; field 3 (the state) is the first after the name.
    for (int field = 3; field <= 22; ++field) {
        std::size_t begin = rest.find_first_not_of(' ');
        if (begin == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(begin);
        // The last field has no blank after it: npos is cut down to what is left.
        std::size_t end = std::min(rest.find(' '), rest.size());
        if (field == 22) {
            std::uint64_t value = 0;
            for (char c : rest.substr(0, end)) {
                if (c < '0' || c > '9')
                    return std::nullopt;
                value = value * 10 + static_cast<std::uint64_t>(c - '0');
            }
            return value;
        }
        rest.remove_prefix(end);
    }
    return std::nullopt;
}

// The start time of this process, read once; 0 when /proc cannot tell.
std::uint64_t OwnStartTime() {
    static const std::uint64_t start =
        ProcessStartTime(static_cast<std::uint32_t>(getpid())).value_or(0);
    return start;
}

std::optional<TemporaryCreator> CreatorOfTemporary(std::string_view name) {
    if (!IsTemporaryFileName(name))
        return std::nullopt;
    // For ".pairwell-0000002a-00000000000003e8-00000001.part" this gives pid 42 and start 1000.
    const std::string_view fields = name.substr(kTemporaryPrefix.size());
    return TemporaryCreator{static_cast<std::uint32_t>(ParseHex(fields.substr(0, kPidDigits))),
                            ParseHex(fields.substr(kPidDigits + 1, kStartDigits))};
}

}  // namespace pairwell
