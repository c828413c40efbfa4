// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "compare/CompareFixture.h"

namespace pairwell::testing {
namespace {

using ClassifierTest = CompareFixture;

constexpr std::int64_t T = 1'700'000'000;

// One comparison covers all the cases; each expected row is then looked up by its path in the list
// it belongs to.
TEST_F(ClassifierTest, EveryCaseLandsInItsListWithItsFields) {
    one.file("same.txt", "aaa", T);
    two.file("same.txt", "bbbbbb", T);  // sizes differ, times equal: still the same
    one.file("newer1.txt", "12345", T + 60);
    // Sizes of 5 and 2 bytes, so that a mix-up of the two size columns would show.
    two.file("newer1.txt", "12", T);
    one.file("newer2.txt", "1", T);
    two.file("newer2.txt", "22", T + 60);
    one.file("only1.txt", "abcd", T);
    two.file("only2/x.txt", "xyz", T);
    // Same second, different nanoseconds: modified, and the newer copy wins.
    one.file("subsecond1.txt", "a", T, 900'000'000);
    two.file("subsecond1.txt", "a", T, 100'000'000);
    one.file("subsecond2.txt", "a", T, 100'000'000);
    two.file("subsecond2.txt", "a", T, 900'000'000);
    compare();

    // The expected texts are made from whole seconds. The subsecond rows expect t0 on both sides:
    // their times read alike although the files count as modified.
    std::string t0 = FormatTime(FileTime{T, 0, true});
    std::string t60 = FormatTime(FileTime{T + 60, 0, true});
    struct Expect {
        const CompareTable* list;
        std::string rel, md1, md2, size1, size2;
        SyncCode code;
    };
    // A missing side has an empty size and a placeholder time, and the placeholder depends on the
    // side: "00:00:00" for Folder 2, "1899/12/30 00:00:00" for Folder 1.
    const Expect expected[] = {
        {&store.SameList, "same.txt", t0, t0, "3", "6", SyncCode::Nothing},
        {&store.ChgList, "newer1.txt", t60, t0, "5", "2", SyncCode::ReplaceFolder2},
        {&store.ChgList, "newer2.txt", t0, t60, "1", "2", SyncCode::ReplaceFolder1},
        {&store.ChgList, "subsecond1.txt", t0, t0, "1", "1", SyncCode::ReplaceFolder2},
        {&store.ChgList, "subsecond2.txt", t0, t0, "1", "1", SyncCode::ReplaceFolder1},
        {&store.NewList, "only1.txt", t0, "00:00:00", "4", "", SyncCode::CopyToFolder2},
        {&store.NewList, "only2/x.txt", "1899/12/30 00:00:00", t0, "", "3",
         SyncCode::CopyToFolder1},
    };
    // 1 same, 4 changed and 2 new. The loop below looks only for expected rows, so this sum is
    // what catches a surplus one.
    EXPECT_EQ(store.SameCount() + store.ChgCount() + store.NewCount(), 7);
    for (const Expect& x : expected) {
        SCOPED_TRACE(x.rel);
        const CompareEntry* found = nullptr;
        x.list->forEach([&](const CompareEntry& e) {
            if (e.File1() == one.path(x.rel))
                found = &e;
        });
        // Ends the test here when the row is not in its list, before the pointer is followed.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->File2(), two.path(x.rel));
        EXPECT_EQ(found->MD1(), x.md1);
        EXPECT_EQ(found->MD2(), x.md2);
        EXPECT_EQ(found->Size1(), x.size1);
        EXPECT_EQ(found->Size2(), x.size2);
        EXPECT_EQ(found->SyncCode(), x.code);
    }
    EXPECT_EQ(store.NewChgCount(), store.NewCount() + store.ChgCount());
    EXPECT_EQ(store.FilesLeft, 0);
}

TEST_F(ClassifierTest, FilteredFilesLeaveNoTraceAndKeepTheCountdown) {
    one.file("keep.txt");
    one.file("drop.bin");
    two.file("drop2.bin");
    two.file("keep.txt");
    filter.set("/txt", 1);
    compare();
    EXPECT_EQ(store.SameCount(), 1);
    EXPECT_EQ(store.NewCount(), 0);
    // Four files were counted and the keep.txt pair took off two, which leaves 4 - 2 = 2.
    EXPECT_EQ(store.FilesLeft, 2);  // the two dropped files were never counted down
}

TEST_F(ClassifierTest, NameThatIsNotUtf8IsComparedUnderItsExactName) {
    // Not UTF-8: \xe9 lacks its continuation bytes, and \xff and \xfe occur in no valid text. The
    // character after a hex escape must not be a hex digit, or it would become part of the escape.
    const std::string name = "caf\xe9-\xff\xfe.txt";
    one.file(name, "a", T);
    two.file(name, "a", T);
    one.file("x\xc3(.dat", "b", T);
    compare();
    ASSERT_EQ(store.SameCount(), 1);
    EXPECT_EQ(store.SameList[0].File1(), one.path(name));
    EXPECT_EQ(store.SameList[0].File2(), two.path(name));
    ASSERT_EQ(store.NewCount(), 1);
    // Folder 2 has no such file, yet its path is filled in with the same raw bytes.
    EXPECT_EQ(store.NewList[0].File2(), two.path("x\xc3(.dat"));
}

TEST_F(ClassifierTest, SizesOfTwoGibibytesAndMoreAreExact) {
    // 3,221,225,477 bytes, more than a signed 32-bit number can hold. The LL makes the
    // multiplication 64 bits wide.
    const std::int64_t big = 3LL * 1024 * 1024 * 1024 + 5;
    std::string path = one.file("big.img", "", T);
    ASSERT_EQ(truncate(path.c_str(), big), 0);  // sparse: no disk used
    // Changing the size also changed the modification time, so it is set again.
    TempTree::setTime(path, T);
    compare();
    ASSERT_EQ(store.NewCount(), 1);
    EXPECT_EQ(store.NewList[0].Size1(), std::to_string(big));
}

TEST_F(ClassifierTest, CaptionsCountUpAndTheCountdownReachesZero) {
    one.file("a");
    one.file("b");
    two.file("b");
    two.file("c");
    compare();
    // Counted 4 files; one call per classified file, the shared file counted down twice.
    EXPECT_EQ(observer.filesLeft, (std::vector<std::int32_t>{3, 2, 1, 0}));
    // One change for each of a, b and c; the two countdown steps of b belong to a single row.
    EXPECT_EQ(observer.countChanges, 3);
}

// Same versus modified, and the newer side, by the run's time rule: the window given or the
// roots' precision, and the whole-hour shifts.
TEST_F(ClassifierTest, TimeRuleOfTheRunDecidesSameAndDirection) {
    constexpr std::int64_t kSecond = 1'000'000'000;
    struct Case {
        const char* name;
        // No value leaves the window to the precision of the roots, whereas 0 is a window given.
        std::optional<std::int64_t> window;
        int hourShift;
        std::int64_t seconds2;  // Folder 1 holds T.5
        std::int32_t nanoseconds2;
        SyncCode code;  // Nothing for the Same list
    };
    // A difference as large as the window is already outside it: exactly 2 s is modified under a 2
    // s window. A shift is taken off first: 1 h 1 s less 1 h leaves 1 s, outside the 1 s window,
    // while T - 7200 + 0.9 s against T + 0.5 s is 0.4 s short of two hours and counts as same.
    const std::vector<Case> cases = {
        {"exact, 1 ns older", std::nullopt, 0, T, 499'999'999, SyncCode::ReplaceFolder2},
        {"exact, 1 ns newer", std::nullopt, 0, T, 500'000'001, SyncCode::ReplaceFolder1},
        {"window 0, 1 ns", 0, 0, T, 500'000'001, SyncCode::ReplaceFolder1},
        {"2 s window, 1.9 s", 2 * kSecond, 0, T - 1, 600'000'000, SyncCode::Nothing},
        {"2 s window, 2 s older", 2 * kSecond, 0, T - 2, 500'000'000, SyncCode::ReplaceFolder2},
        {"2 s window, 2 s newer", 2 * kSecond, 0, T + 2, 500'000'000, SyncCode::ReplaceFolder1},
        {"1 h, no shift", kSecond, 0, T + 3600, 500'000'000, SyncCode::ReplaceFolder1},
        {"1 h, shift 1", kSecond, 1, T + 3600, 500'000'000, SyncCode::Nothing},
        {"-1 h, shift 1", kSecond, 1, T - 3600, 500'000'000, SyncCode::Nothing},
        {"1 h 1 s, shift 1", kSecond, 1, T + 3601, 500'000'000, SyncCode::ReplaceFolder1},
        {"-2 h, shift 2", kSecond, 2, T - 7200, 900'000'000, SyncCode::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the root folder as well, so the file written below has to bring it back.
        std::filesystem::remove_all(two.root());
        one.file("f.txt", "1", T, 500'000'000);
        two.file("f.txt", "22", c.seconds2, c.nanoseconds2);
        options.timeWindowNs = c.window;
        options.ignoreHourShift = c.hourShift;
        // The store is shared by all cases; the counts below must be those of this case alone.
        store.ResetLists();
        compare();
        const CompareTable& list = c.code == SyncCode::Nothing ? store.SameList : store.ChgList;
        ASSERT_EQ(list.count(), 1);
        // With one row in the chosen list, a sum of 1 means the other list is empty.
        EXPECT_EQ(store.SameCount() + store.ChgCount(), 1);
        EXPECT_EQ(list[0].SyncCode(), c.code);
    }
}

}  // namespace
}  // namespace pairwell::testing
