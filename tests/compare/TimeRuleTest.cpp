// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "compare/CompareOptions.h"
#include "fixtures/EmptyFileSystem.h"

namespace pairwell {
namespace {

// Pins how two file times are ordered and where the rule for it comes from. ResolveTimeRule turns
// the user's options and the precisions of two roots into a TimeRule: a tolerance in nanoseconds
// and a number of hour shifts. CompareFileTimes applies such a rule to a pair of times.
// OptionsForRoots starts from the roots themselves, asks the file system for their precisions and
// returns options with the rule filled in; a fake file system gives the answers, so the results do
// not depend on a disk.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kBase = 1'700'000'000;

// The true marks a time that is known. It keeps At(0), the epoch, apart from FileTime::zero(),
// which sorts as older even than that.
FileTime At(std::int64_t seconds, std::int32_t nanoseconds = 0) {
    return FileTime{seconds, nanoseconds, true};
}

// The tolerance itself is already a difference: under 2 s, times 1.999999999 s apart are equal and
// times 2 s apart are not. The table tries this from both sides, as the order must not depend on
// which folder is newer.
TEST(TimeRuleTest, CompareFileTimesTable) {
    struct Case {
        const char* name;
        FileTime t1, t2;
        TimeRule rule;
        TimeOrder expected;
    };
    // Differences have to stay below the tolerance, so 1 ns lets only identical times be equal. A
    // tolerance of 0 gives the same results in the table.
    const TimeRule exact{1, 0};
    const TimeRule fat{2 * kSecond, 0};
    const TimeRule oneSecond{kSecond, 0};
    // An hour shift forgives whole hours from one up to the number given, and the tolerance then
    // applies to what is left. With 1 h 1.5 s and a 2 s tolerance, 1.5 s remain and the times are
    // equal; with 1 h 3 s they are not. Half an hour is no shift. The LLONG rows are further apart
    // than a signed 64-bit number can hold, so a plain subtraction of the seconds would overflow.
    const std::vector<Case> cases = {
        {"identical", At(kBase, 5), At(kBase, 5), exact, TimeOrder::Equal},
        {"1 ns newer, exact", At(kBase, 6), At(kBase, 5), exact, TimeOrder::Folder1Newer},
        {"1 ns across a second", At(kBase), At(kBase - 1, 999'999'999), exact,
         TimeOrder::Folder1Newer},
        {"1 ns older, exact", At(kBase - 1, 999'999'999), At(kBase), exact,
         TimeOrder::Folder2Newer},
        {"window 0 is exact", At(kBase, 1), At(kBase), TimeRule{0, 0}, TimeOrder::Folder1Newer},
        {"window 0, identical", At(kBase, 1), At(kBase, 1), TimeRule{0, 0}, TimeOrder::Equal},
        {"just below the tolerance", At(kBase + 1, 999'999'999), At(kBase), fat, TimeOrder::Equal},
        {"at the tolerance", At(kBase + 2), At(kBase), fat, TimeOrder::Folder1Newer},
        {"just below, other side", At(kBase), At(kBase + 1, 999'999'999), fat, TimeOrder::Equal},
        {"at the tolerance, other side", At(kBase), At(kBase + 2), fat, TimeOrder::Folder2Newer},
        {"both zero", FileTime::zero(), FileTime::zero(), fat, TimeOrder::Equal},
        {"zero is older", FileTime::zero(), At(0, 1), fat, TimeOrder::Folder2Newer},
        {"zero is older, other side", At(1), FileTime::zero(), fat, TimeOrder::Folder1Newer},
        {"the epoch is a real time", At(0), FileTime::zero(), exact, TimeOrder::Folder1Newer},
        {"before the epoch", At(-1), At(0), exact, TimeOrder::Folder2Newer},
        {"1 h without the option", At(kBase + kHour), At(kBase), oneSecond,
         TimeOrder::Folder1Newer},
        {"exactly 1 h with the option", At(kBase + kHour), At(kBase), TimeRule{kSecond, 1},
         TimeOrder::Equal},
        {"exactly -1 h with the option", At(kBase), At(kBase + kHour), TimeRule{kSecond, 1},
         TimeOrder::Equal},
        {"1 h 1 s", At(kBase + kHour + 1), At(kBase), TimeRule{kSecond, 1},
         TimeOrder::Folder1Newer},
        {"-1 h 1 s", At(kBase), At(kBase + kHour + 1), TimeRule{kSecond, 1},
         TimeOrder::Folder2Newer},
        {"1 h and 1.5 s on FAT", At(kBase + kHour + 1, 500'000'000), At(kBase),
         TimeRule{2 * kSecond, 1}, TimeOrder::Equal},
        {"1 h and 3 s on FAT", At(kBase + kHour + 3), At(kBase), TimeRule{2 * kSecond, 1},
         TimeOrder::Folder1Newer},
        {"3 s on FAT without a shift", At(kBase + 3), At(kBase), TimeRule{2 * kSecond, 1},
         TimeOrder::Folder1Newer},
        {"2 h with up to 1", At(kBase + 2 * kHour), At(kBase), TimeRule{kSecond, 1},
         TimeOrder::Folder1Newer},
        {"3 h with up to 3", At(kBase - 3 * kHour), At(kBase), TimeRule{kSecond, 3},
         TimeOrder::Equal},
        {"4 h with up to 3", At(kBase + 4 * kHour), At(kBase), TimeRule{kSecond, 3},
         TimeOrder::Folder1Newer},
        {"24 h with up to 24", At(kBase + 24 * kHour), At(kBase), TimeRule{kSecond, 24},
         TimeOrder::Equal},
        {"half an hour with a shift", At(kBase + kHour / 2), At(kBase), TimeRule{kSecond, 2},
         TimeOrder::Folder1Newer},
        {"far apart, no overflow", At(LLONG_MAX), At(LLONG_MIN), TimeRule{kSecond, 24},
         TimeOrder::Folder1Newer},
        {"far apart, other side", At(LLONG_MIN), At(LLONG_MAX), fat, TimeOrder::Folder2Newer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CompareFileTimes(c.t1, c.t2, c.rule), c.expected);
    }
}

// Without a window the larger of the two precisions is the tolerance, whichever root has it. A
// window given by the user replaces both, even where it is finer than they are.
TEST(TimeRuleTest, ResolvedRuleTakesTheCoarserRootUnlessAWindowIsGiven) {
    struct Case {
        const char* name;
        std::int64_t precision1, precision2;
        // Empty means that the user gave no window; 0 is a window of its own and yields tolerance
        // 0 even beside a 2 s root.
        std::optional<std::int64_t> window;
        int hourShift;
        std::int64_t tolerance;
        int shifts;
    };
    // The last two rows hold the shifts to the range 0 to 24: 30 becomes 24 and -1 becomes 0.
    const std::vector<Case> cases = {
        {"ext4 both", 1, 1, std::nullopt, 0, 1, 0},
        {"FAT second", 1, 2 * kSecond, std::nullopt, 0, 2 * kSecond, 0},
        {"FAT first", 2 * kSecond, 100, std::nullopt, 1, 2 * kSecond, 1},
        {"window 0 on FAT", 2 * kSecond, 1, 0, 0, 0, 0},
        {"window finer than the disk", 10'000'000, 1, 1, 0, 1, 0},
        {"window coarser", 1, 1, 3 * kSecond, 0, 3 * kSecond, 0},
        {"shift above 24", 1, 1, std::nullopt, 30, 1, 24},
        {"negative shift", 1, 1, std::nullopt, -1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompareOptions options;
        options.timeWindowNs = c.window;
        options.ignoreHourShift = c.hourShift;
        TimeRule rule = ResolveTimeRule(options, c.precision1, c.precision2);
        EXPECT_EQ(rule.toleranceNs, c.tolerance);
        EXPECT_EQ(rule.hourShifts, c.shifts);
    }
}

// Answers a precision per root and counts how often it is asked.
class RootPrecisions : public testing::EmptyFileSystem {
  public:
    // Lets the made-up roots pass as existing folders.
    bool folderexists(const std::string&) override { return true; }
    // Counts before it answers. A root missing from precision makes at() throw, so a request for
    // an unexpected path cannot go unnoticed.
    RootTraits rootTraits(const std::string& root) override {
        ++asked[root];
        return RootTraits{precision.at(root), false};
    }
    std::map<std::string, std::int64_t> precision;
    std::map<std::string, int> asked;
};

TEST(TimeRuleTest, OptionsForRootsAsksEachRootOnceAndKeepsTheUsersChoices) {
    RootPrecisions fs;
    fs.precision = {{"/work/", 1}, {"/media/usb/", 2 * kSecond}};
    CompareOptions user;
    user.filter.set(".txt", 1);
    user.ignoreHourShift = 2;
    // The roots have 1 ns and 2 s, so the coarser 2 s becomes the tolerance. The shift of 2 shows
    // up in the resolved rule and also stays in the option it came from.
    CompareOptions run = OptionsForRoots(user, fs, "/work/", "/media/usb/");
    EXPECT_EQ(run.time.toleranceNs, 2 * kSecond);
    EXPECT_EQ(run.time.hourShifts, 2);
    EXPECT_EQ(run.ignoreHourShift, 2);
    EXPECT_EQ(run.filter.FilterExts(), user.filter.FilterExts());
    // Comparing the whole map shows that each root was asked once and no other path was asked. It
    // has to come before the next call, since the counts are not reset.
    EXPECT_EQ(fs.asked, (std::map<std::string, int>{{"/work/", 1}, {"/media/usb/", 1}}));

    // With the roots swapped, the explicit 0 still wins over the 2 s of the first one.
    user.timeWindowNs = 0;
    EXPECT_EQ(OptionsForRoots(user, fs, "/media/usb/", "/work/").time.toleranceNs, 0);
}

}  // namespace
}  // namespace pairwell
