// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>

#include "compare/CompareOptions.h"
#include "platform/FileSystemServices.h"

namespace pairwell {

// Prepares comparison options and decides which of two file times is newer. OptionsForRoots fills
// in the time rule and caseFree from the roots' traits; PrunedByRules reads caseFree, so it must
// run after that for the ignore rules to fold case. CompareFileTimes applies the time rule, which
// CoarsenedRule can widen when a coarser precision turns up.
void PrunedByRules(CompareOptions& options) {
    if (!options.ignore || options.ignore->empty())
        return;
    if (options.caseFree && !options.ignore->caseFold()) {
        // The folding goes into a copy, so other holders of the shared rules see no change.
        auto folded = std::make_shared<IgnoreRules>(*options.ignore);
        folded->setCaseFold(true);
        options.ignore = std::move(folded);
    }
    // Asked by the listing's workers at once: the rules are only read.
    options.admit = [rules = options.ignore,
                     before = std::move(options.admit)](std::string_view below) {
        const bool ignored = below.ends_with('/')
                                 ? rules->ignoresFolder(below.substr(0, below.size() - 1))
                                 : rules->ignoresFile(below);
        return !ignored && (!before || before(below));
    };
}

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kNsPerHour = 3600 * kNsPerSecond;

// time1 - time2 in nanoseconds, saturated far outside any tolerance and with room left for
// the hour shifts added to it.
std::int64_t DifferenceNs(const FileTime& time1, const FileTime& time2) {
    // 4,611,686,018 seconds, about 146 years: as nanoseconds this is half the int64 range, so a
    // shift of up to 24 hours cannot overflow the result.
    const std::int64_t limit = INT64_MAX / kNsPerSecond / 2;
    std::int64_t seconds = 0;
    // A wrapped difference has lost its sign, so the operands themselves tell the direction.
    if (__builtin_sub_overflow(time1.seconds, time2.seconds, &seconds))
        seconds = time1.seconds > time2.seconds ? limit : -limit;
    seconds = std::clamp(seconds, -limit, limit);
    return seconds * kNsPerSecond + (time1.nanoseconds - time2.nanoseconds);
}

bool WithinTolerance(std::int64_t difference, std::int64_t tolerance) {
    const std::int64_t magnitude = difference < 0 ? -difference : difference;
    // The bound is exclusive: under a 2 s tolerance, 1.9 s is equal and 2 s is not. Zero passes
    // even a zero tolerance.
    return magnitude == 0 || magnitude < tolerance;
}

}  // namespace

TimeOrder CompareFileTimes(const FileTime& time1, const FileTime& time2, const TimeRule& rule) {
    if (time1.isZero() || time2.isZero()) {
        // A zero time counts as older than a real one; two zero times tie.
        if (time1.isZero() == time2.isZero())
            return TimeOrder::Equal;
        return time1.isZero() ? TimeOrder::Folder2Newer : TimeOrder::Folder1Newer;
    }
    const std::int64_t difference = DifferenceNs(time1, time2);
    if (WithinTolerance(difference, rule.toleranceNs))
        return TimeOrder::Equal;
    for (int hours = 1; hours <= rule.hourShifts; ++hours) {
        const std::int64_t shift = hours * kNsPerHour;
        // With one hour allowed and a 2 s tolerance, 3601 s leaves 1 s after the shift and counts
        // as equal.
        if (WithinTolerance(difference - shift, rule.toleranceNs) ||
            WithinTolerance(difference + shift, rule.toleranceNs))
            return TimeOrder::Equal;
    }
    return difference > 0 ? TimeOrder::Folder1Newer : TimeOrder::Folder2Newer;
}

TimeRule ResolveTimeRule(const CompareOptions& options, std::int64_t precision1Ns,
                         std::int64_t precision2Ns) {
    TimeRule rule;
    rule.toleranceNs =
        options.timeWindowNs ? *options.timeWindowNs : std::max(precision1Ns, precision2Ns);
    rule.hourShifts = std::clamp(options.ignoreHourShift, 0, 24);
    return rule;
}

TimeRule CoarsenedRule(const TimeRule& rule, const CompareOptions& options,
                       std::int64_t precisionNs) {
    TimeRule coarser = rule;
    // A window set in the options stands, whatever the precision.
    if (!options.timeWindowNs)
        coarser.toleranceNs = std::max(rule.toleranceNs, precisionNs);
    return coarser;
}

CompareOptions OptionsForRoots(CompareOptions user, FileSystemServices& fs,
                               const std::string& folder1, const std::string& folder2) {
    return OptionsForRoots(std::move(user), fs.rootTraits(folder1), fs.rootTraits(folder2));
}

CompareOptions OptionsForRoots(CompareOptions user, const RootTraits& traits1,
                               const RootTraits& traits2) {
    user.time = ResolveTimeRule(user, traits1.timePrecisionNs, traits2.timePrecisionNs);
    user.caseFree = traits1.caseInsensitive || traits2.caseInsensitive;
    return user;
}

}  // namespace pairwell
