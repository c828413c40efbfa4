// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <set>

#include "compare/SyncCode.h"

namespace pairwell::testing {
namespace {

using enum SyncCode;
using Op = SyncOperation;
using Side = SyncSide;

// Every code with its number and what its work does: exports, the command line and the memory
// carry these numbers, and sync, grid, panel and lists read the rest.
TEST(SyncCodeTest, EveryCodeHasItsNumberOperationAndSides) {
    struct Case {
        SyncCode code;
        int number;
        Op operation;
        Side reads;
        Side writes;
        bool copiesToFolder2;
    };
    const Case cases[] = {
        {Nothing, 0, Op::Nothing, Side::None, Side::None, false},
        {CopyToFolder2, 11, Op::Copy, Side::Folder1, Side::Folder2, true},
        {CopyToFolder1, 12, Op::Copy, Side::Folder2, Side::Folder1, false},
        {DeleteFolder1, 13, Op::Delete, Side::None, Side::Folder1, false},
        {DeleteFolder2, 14, Op::Delete, Side::None, Side::Folder2, false},
        {ReplaceFolder2, 21, Op::Replace, Side::Folder1, Side::Folder2, true},
        {ReplaceFolder1, 22, Op::Replace, Side::Folder2, Side::Folder1, false},
        {FailedToFolder2, 31, Op::Failed, Side::Folder1, Side::Folder2, false},
        {FailedToFolder1, 32, Op::Failed, Side::Folder2, Side::Folder1, false},
        {Excluded, 40, Op::Excluded, Side::None, Side::None, false},
        {Conflict, 41, Op::Conflict, Side::None, Side::None, false},
    };
    ASSERT_EQ(std::size(cases), kSyncCodes.size());
    std::set<int> numbers;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.number);
        EXPECT_EQ(kSyncCodes[i].code, c.code);
        EXPECT_EQ(CodeNumber(c.code), c.number);
        EXPECT_TRUE(numbers.insert(c.number).second);
        EXPECT_EQ(&FactsOf(c.code), &kSyncCodes[i]);
        EXPECT_EQ(OperationOf(c.code), c.operation);
        EXPECT_EQ(ReadSide(c.code), c.reads);
        EXPECT_EQ(WrittenSide(c.code), c.writes);
        EXPECT_EQ(CopiesToFolder2(c.code), c.copiesToFolder2);
        EXPECT_EQ(IsCopy(c.code), c.operation == Op::Copy || c.operation == Op::Replace);
        EXPECT_EQ(IsDeletion(c.code), c.operation == Op::Delete);
        // An operation toward a folder names its code again.
        if (c.writes != Side::None) {
            EXPECT_EQ(CodeOf(c.operation, c.writes), c.code);
        }
    }
}

// A number no code has (a damaged record, an old export) reads as Nothing, never past the table.
TEST(SyncCodeTest, NumbersOutsideTheTableReadAsNothing) {
    for (const int number : {1, 7, 15, 30, 33, 39, 42, 99, 1000, -1, -32768}) {
        SCOPED_TRACE(number);
        const auto code = static_cast<SyncCode>(number);
        EXPECT_EQ(OperationOf(code), Op::Nothing);
        EXPECT_EQ(WrittenSide(code), Side::None);
        EXPECT_FALSE(IsCopy(code));
        EXPECT_FALSE(IsDeletion(code));
    }
    EXPECT_EQ(CodeOf(Op::Copy, Side::None), Nothing);
    EXPECT_EQ(CodeOf(Op::Conflict, Side::Folder1), Nothing);
}

}  // namespace
}  // namespace pairwell::testing
