// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "compare/MemoryVerdict.h"

namespace pairwell {
namespace {

// Checks the verdict on a path found in one folder, both or neither, given what a past sync
// recorded for it. One table feeds JudgeAgainstMemory two current states, an optional record and a
// time rule; a smaller one feeds JudgeUnremembered two states alone. Current and remembered states
// are built from the same base instant T, so a row's offset from T shows whether that side counts
// as changed. No file system is involved: the states are plain values.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t T = 1'700'000'000;

FileTime At(std::int64_t seconds, std::int32_t nanoseconds = 0) {
    return FileTime{seconds, nanoseconds, true};
}

// Stands for a file that is present; an empty optional stands for one missing from that folder.
std::optional<FileStatus> Now(std::int64_t size, FileTime time) {
    return FileStatus{size, time};
}

TEST(MemoryVerdictTest, EveryRowOfTheTableAndTheTimeRule) {
    // Remembered: 10 bytes, Folder 1 at T, Folder 2 one second later (a coarser disk).
    const RememberedFile remembered{10, At(T), At(T + 1)};
    // Pairs a remembered zero time with a current zero time: the two are equal, yet the row
    // expects a change, so equality alone must not count as unchanged.
    const RememberedFile unreadable{10, At(T), FileTime::zero()};
    const auto same1 = Now(10, At(T));
    // Differs from same1 by the second that separates the two remembered times, so the row with
    // both unchanged passes only if the sides are not compared with each other first.
    const auto same2 = Now(10, At(T + 1));
    const std::optional<FileStatus> absent;
    // The first number is a tolerance in nanoseconds that a difference must stay below: with 1, a
    // single nanosecond is already a change.
    const TimeRule exact{1, 0};
    // With a tolerance of two seconds, T + 2 against the remembered T + 1 is unchanged, while T +
    // 2 against T reaches the limit and is a change.
    const TimeRule fat{2 * kSecond, 0};
    // The second number lets times a whole hour apart count as the same, so T + 3600 matches the
    // remembered T.
    const TimeRule hourShift{kSecond, 1};
    struct Case {
        const char* name;
        std::optional<FileStatus> now1, now2;
        // Null means that no record exists for the path.
        const RememberedFile* memory;
        TimeRule rule;
        MemoryVerdict expected;
    };
    // A change is any departure from the record in size or time, in either direction, which is why
    // a restored older version wins over an untouched newer one. When both sides changed, they are
    // held against each other: 12 bytes at T + 60 on both is one edit and no conflict, while 12
    // bytes at T + 60 against 13 at T + 120 is ChangedInBoth.
    const std::vector<Case> cases = {
        {"unchanged, deleted in Folder 2", same1, absent, &remembered, exact,
         MemoryVerdict::DeletedInFolder2},
        {"deleted in Folder 1, unchanged", absent, same2, &remembered, exact,
         MemoryVerdict::DeletedInFolder1},
        {"newer in Folder 1, deleted in Folder 2", Now(10, At(T + 60)), absent, &remembered, exact,
         MemoryVerdict::ChangedInFolder1DeletedInFolder2},
        {"resized in Folder 1, same time, deleted in Folder 2", Now(11, At(T)), absent, &remembered,
         exact, MemoryVerdict::ChangedInFolder1DeletedInFolder2},
        {"deleted in Folder 1, newer in Folder 2", absent, Now(10, At(T + 60)), &remembered, exact,
         MemoryVerdict::ChangedInFolder2DeletedInFolder1},
        {"modified in Folder 1", Now(12, At(T + 60)), same2, &remembered, exact,
         MemoryVerdict::ModifiedInFolder1},
        {"an older version restored in Folder 1 still wins", Now(9, At(T - 3600)), same2,
         &remembered, exact, MemoryVerdict::ModifiedInFolder1},
        {"modified in Folder 2", same1, Now(12, At(T + 60)), &remembered, exact,
         MemoryVerdict::ModifiedInFolder2},
        {"an older version restored in Folder 2 still wins", same1, Now(10, At(T - 3600)),
         &remembered, exact, MemoryVerdict::ModifiedInFolder2},
        {"changed on both sides", Now(12, At(T + 60)), Now(13, At(T + 120)), &remembered, exact,
         MemoryVerdict::ChangedInBoth},
        {"gone from both sides", absent, absent, &remembered, exact, MemoryVerdict::Forgotten},
        {"both unchanged", same1, same2, &remembered, exact, MemoryVerdict::AsWithoutMemory},
        {"the same edit made on both sides", Now(12, At(T + 60)), Now(12, At(T + 60)), &remembered,
         exact, MemoryVerdict::AsWithoutMemory},
        // Without a record, what is new stays new and nothing is deleted.
        {"no memory, only in Folder 1", same1, absent, nullptr, exact,
         MemoryVerdict::AsWithoutMemory},
        {"no memory, only in Folder 2", absent, same2, nullptr, exact,
         MemoryVerdict::AsWithoutMemory},
        {"no memory, on both sides", Now(12, At(T + 60)), same2, nullptr, exact,
         MemoryVerdict::AsWithoutMemory},
        // Each side is held against its own remembered time.
        {"Folder 1 at Folder 2's remembered time", Now(10, At(T + 1)), absent, &remembered, exact,
         MemoryVerdict::ChangedInFolder1DeletedInFolder2},
        {"1 s off on a 2 s disk is unchanged", absent, Now(10, At(T + 2)), &remembered, fat,
         MemoryVerdict::DeletedInFolder1},
        {"1 s off at exact times is a change", absent, Now(10, At(T + 2)), &remembered, exact,
         MemoryVerdict::ChangedInFolder2DeletedInFolder1},
        {"2 s off on a 2 s disk is a change", Now(10, At(T + 2)), absent, &remembered, fat,
         MemoryVerdict::ChangedInFolder1DeletedInFolder2},
        {"1 ns off at exact times is a change", Now(10, At(T, 1)), same2, &remembered, exact,
         MemoryVerdict::ModifiedInFolder1},
        {"an hour's shift taken as the same time", Now(10, At(T + 3600)), absent, &remembered,
         hourShift, MemoryVerdict::DeletedInFolder2},
        {"an hour's shift without the option", Now(10, At(T + 3600)), absent, &remembered, exact,
         MemoryVerdict::ChangedInFolder1DeletedInFolder2},
        {"an unreadable time is never unchanged", Now(10, FileTime::zero()), absent, &remembered,
         exact, MemoryVerdict::ChangedInFolder1DeletedInFolder2},
        {"nor is an unreadable time remembered", absent, Now(10, FileTime::zero()), &unreadable,
         exact, MemoryVerdict::ChangedInFolder2DeletedInFolder1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JudgeAgainstMemory(c.now1, c.now2, c.memory, c.rule), c.expected);
    }
}

// Without a record, only differing sizes on two present files make a conflict: 10 against 12 bytes
// gives CreatedInBoth, while 10 against 10, a minute apart, does not. JudgeAgainstMemory with a
// null record is laxer, giving AsWithoutMemory even for 12 against 10 bytes, so the two calls are
// not interchangeable.
TEST(MemoryVerdictTest, FilesMadeOnBothSidesSinceTheLastSync) {
    const std::optional<FileStatus> absent;
    struct Case {
        const char* name;
        std::optional<FileStatus> now1, now2;
        MemoryVerdict expected;
    };
    const std::vector<Case> cases = {
        {"other sizes: neither may overwrite the other", Now(10, At(T + 60)), Now(12, At(T)),
         MemoryVerdict::CreatedInBoth},
        {"the same size: the newer wins as without memory", Now(10, At(T + 60)), Now(10, At(T)),
         MemoryVerdict::AsWithoutMemory},
        {"only in Folder 1 is new", Now(10, At(T)), absent, MemoryVerdict::AsWithoutMemory},
        {"only in Folder 2 is new", absent, Now(10, At(T)), MemoryVerdict::AsWithoutMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JudgeUnremembered(c.now1, c.now2), c.expected);
    }
}

}  // namespace
}  // namespace pairwell
