// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "sync/SyncFixture.h"

namespace pairwell::testing {
namespace {

using Names = std::vector<std::string>;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kBase = 1'700'000'000;

// How a file system of coarse times stores a time it cannot hold.
enum class Keeping { Truncated, RoundedUp, RoundedNearest };

// Works on one count of nanoseconds, so a carry into the next second needs no special care. With a
// precision of 2 s and a time of kBase + 1.5 s, rest is 1.5 s and down is kBase: Truncated gives
// kBase, while RoundedUp and RoundedNearest give kBase + 2 s. The precision must not be zero.
FileTime Kept(const FileTime& time, std::int64_t precision, Keeping keeping) {
    const std::int64_t total = time.seconds * kSecond + time.nanoseconds;
    const std::int64_t rest = total % precision;
    const std::int64_t down = total - rest;
    std::int64_t kept = down;
    // A time already on a multiple stays put under each keeping, so keeping a kept time again
    // changes nothing. A tie goes up: half a second at a precision of 1 s has 2 * rest equal to
    // the precision.
    if (rest != 0 && (keeping == Keeping::RoundedUp ||
                      (keeping == Keeping::RoundedNearest && 2 * rest >= precision)))
        kept = down + precision;
    return FileTime{kept / kSecond, static_cast<std::int32_t>(kept % kSecond), true};
}

// Folder 2 is a disk that keeps times only to a precision, and says so; Folder 1 keeps them
// to the nanosecond.
class TimePrecisionTest : public SyncFixture {
  protected:
    // Call this before file2(), which stamps its file by the precision and keeping set here. The
    // hooks read the members when they run, so a later call changes what they do.
    void coarseFolder2(std::int64_t precision, Keeping keeping) {
        precision_ = precision;
        keeping_ = keeping;
        fs.traitsOf = [this](const std::string& root) {
            return RootTraits{root == two.root() ? precision_ : 1, false};
        };
        // The target is stamped again after the copy has set its time, as a coarse disk would
        // leave it. Copies into Folder 1 keep their nanoseconds.
        fs.afterCopy = [this](const std::string& target) {
            if (target.starts_with(two.root()))
                keepTime(target);
        };
    }
    // A file as the coarse disk holds it.
    std::string file2(const std::string& relative, const std::string& content, std::int64_t seconds,
                      std::int32_t nanoseconds) {
        std::string path = two.file(relative, content, seconds, nanoseconds);
        keepTime(path);
        return path;
    }
    // Reads back what the real disk holds and stores the coarse time over it. The ASSERT needs a
    // void function and leaves just this one, so a caller carries on after a failure.
    void keepTime(const std::string& path) {
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
        const FileTime kept =
            Kept(FileTime{st.st_mtim.tv_sec, static_cast<std::int32_t>(st.st_mtim.tv_nsec), true},
                 precision_, keeping_);
        TempTree::setTime(path, kept.seconds, kept.nanoseconds);
    }

    // At 1 ns there is never a rest, so times stay as they are until coarseFolder2() is called.
    std::int64_t precision_ = 1;
    Keeping keeping_ = Keeping::Truncated;
};

// A row that verifies after a sync is Same at the next compare, and a second sync copies nothing.
TEST_F(TimePrecisionTest, VerifiedRowsAreSameNextTimeAndASecondSyncCopiesNothing) {
    struct Case {
        const char* name;
        std::int64_t precision;
    };
    const std::vector<Case> precisions = {
        {"1 ns", 1}, {"100 ns", 100}, {"10 ms", 10'000'000}, {"1 s", kSecond}, {"2 s", 2 * kSecond},
    };
    const std::vector<std::pair<const char*, Keeping>> keepings = {
        {"truncated", Keeping::Truncated},
        {"rounded up", Keeping::RoundedUp},
        {"rounded to nearest", Keeping::RoundedNearest},
    };
    for (const Case& p : precisions) {
        for (const auto& [keepingName, keeping] : keepings) {
            SCOPED_TRACE(std::string(p.name) + ", " + keepingName);
            // The combinations share one fixture, so files, recorded copies and lookups of the
            // round before must go, or the counts below would add up across rounds.
            std::filesystem::remove_all(one.root());
            std::filesystem::remove_all(two.root());
            std::filesystem::create_directories(one.root());
            std::filesystem::create_directories(two.root());
            fs.copies.clear();
            // Two comparisons of two roots each make the 4 lookups expected at the end of the
            // round.
            fs.traitLookups = 0;
            coarseFolder2(p.precision, keeping);

            one.file("new1.txt", "one", kBase, 123'456'789);
            // Rounding up has to carry here: at 10 ms, kBase + 1.999999999 s becomes kBase + 2 s.
            one.file("deep/er/odd.txt", "odd second", kBase + 1, 999'999'999);
            one.file("half.txt", "half", kBase + 3, 500'000'000);
            // The changed pairs lie about 1000 s and 5000 s apart, far more than the coarsest
            // precision of 2 s, so rounding cannot turn round which side is newer.
            one.file("chg1.txt", "newer on 1", kBase + 1001, 500'000'001);
            file2("chg1.txt", "old", kBase, 0);
            one.file("chg2.txt", "old", kBase + 3, 300'000'000);
            file2("chg2.txt", "newer on 2", kBase + 5003, 700'000'000);
            file2("new2.txt", "two", kBase + 11, 111'111'111);
            // At 2 s, Folder 2 holds this as kBase + 6 truncated or kBase + 8 rounded up, against
            // kBase + 7.25 in Folder 1, and the pair must still count as Same.
            one.file("same.txt", "same", kBase + 7, 250'000'000);
            file2("same.txt", "same", kBase + 7, 250'000'000);

            compare();
            // Three files are new in Folder 1, one is new in Folder 2, and chg1 and chg2 are newer
            // on one side each.
            ASSERT_EQ(store.NewChgCount(), 6);
            ASSERT_EQ(store.SameCount(), 1);
            EXPECT_EQ(sync(), SyncCommandOutcome::Synchronized);
            EXPECT_EQ(store.FailCount(), 0);
            EXPECT_EQ(store.SyncLRCount() + store.SyncRLCount(), 6);
            const std::size_t copies = fs.copies.size();

            compare();
            EXPECT_EQ(relative(store.NewChgList), Names{});
            // The six rows just synced and same.txt.
            EXPECT_EQ(store.SameCount(), 7);
            EXPECT_EQ(sync(), SyncCommandOutcome::NothingToDo);
            EXPECT_EQ(fs.copies.size(), copies);
            // Each root's precision is asked once per comparison, never per file.
            EXPECT_EQ(fs.traitLookups, 4);
        }
    }
}

// Folder 2 says it keeps nanoseconds but keeps whole seconds: before its first copy into a
// side the sync looks at what that side keeps, once, and verifies by it; an explicit window
// is the user's and wins.
TEST_F(TimePrecisionTest, SyncVerifiesByThePrecisionItsTargetReallyKeeps) {
    using Probes = std::vector<std::pair<std::string, std::size_t>>;
    struct Case {
        const char* name;
        std::optional<std::int64_t> probed;  // what the look at Folder 2 finds
        // No value leaves the window unset; 0 is a window the user did set, and allows no
        // difference.
        std::optional<std::int64_t> window;
        SyncMode mode;
        // Counts failures among the three rows that go to Folder 2: a.txt, sub/b.txt and chg.txt.
        int failed;
        bool bothWays;  // Folder 1 was looked at too
    };
    const std::vector<Case> cases = {
        {"whole seconds found", kSecond, std::nullopt, SyncMode::Left_to_Right, 0, false},
        {"both ways", kSecond, std::nullopt, SyncMode::All, 0, true},
        {"nothing could be learnt", std::nullopt, std::nullopt, SyncMode::Left_to_Right, 3, false},
        {"an explicit window wins", kSecond, 0, SyncMode::Left_to_Right, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(one.root());
        std::filesystem::remove_all(two.root());
        std::filesystem::create_directories(one.root());
        std::filesystem::create_directories(two.root());
        fs.probes.clear();
        fs.copies.clear();
        coarseFolder2(kSecond, Keeping::Truncated);
        // Must follow coarseFolder2(), whose own traitsOf would admit the coarse precision. The
        // afterCopy hook stays, so Folder 2 claims 1 ns and still cuts to whole seconds.
        fs.traitsOf = [](const std::string&) { return RootTraits{1, false}; };
        fs.probeOf = [&](const std::string& folder) -> std::optional<std::int64_t> {
            return folder == two.root() ? c.probed : std::optional<std::int64_t>(1);
        };
        options.timeWindowNs = c.window;
        // Each file bound for Folder 2 has a part of a second to lose, if only the 1 ns of
        // chg.txt, so an exact check fails all three.
        one.file("a.txt", "a", kBase, 123'456'789);
        one.file("sub/b.txt", "b", kBase + 1, 500'000'000);
        one.file("chg.txt", "newer", kBase + 100, 1);
        file2("chg.txt", "old", kBase, 0);
        // The one row that goes to Folder 1, and so the reason that side is looked at when syncing
        // both ways.
        file2("only2.txt", "two", kBase + 5, 0);

        compare();
        sync(c.mode);
        EXPECT_EQ(store.FailCount(), c.failed);
        EXPECT_EQ(store.SyncLRCount(), 3 - c.failed);
        EXPECT_EQ(store.SyncRLCount(), c.bothWays ? 1 : 0);
        // One entry for each root copied into. Comparing whole lists also catches a second look at
        // the same root.
        Probes expected{{two.root(), 0}};
        if (c.bothWays)
            expected.push_back({one.root(), 0});
        // The roots are temporary paths, so their order says nothing; both lists are sorted before
        // they are compared.
        std::sort(fs.probes.begin(), fs.probes.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(fs.probes, expected);
    }
    options.timeWindowNs.reset();
}

}  // namespace
}  // namespace pairwell::testing
