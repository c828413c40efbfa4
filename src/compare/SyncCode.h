// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pairwell {

// What a synchronisation is to do, or did, with one file. The numbers are the ones exports and
// the command line's tab-separated output carry.
enum class SyncCode : std::int16_t {
    Nothing = 0,
    CopyToFolder2 = 11,
    CopyToFolder1 = 12,
    ReplaceFolder2 = 21,
    ReplaceFolder1 = 22,
    // Deletions carried over from the other side by the memory of the last sync: the copy
    // left behind goes to the trash.
    DeleteFolder1 = 13,  // gone from Folder 2: Folder 1's copy goes
    DeleteFolder2 = 14,  // gone from Folder 1: Folder 2's copy goes
    FailedToFolder2 = 31,
    FailedToFolder1 = 32,
    Excluded = 40,
    Conflict = 41,  // both copies changed since the last sync: nothing until the user picks
};

// What the work of a code does to the files (Failed: a sync's result, the work did not hold).
enum class SyncOperation : std::uint8_t {
    Nothing,
    Copy,
    Replace,
    Delete,
    Failed,
    Excluded,
    Conflict
};

// One folder of the pair, or neither.
enum class SyncSide : std::uint8_t { None, Folder1, Folder2 };

struct SyncCodeFacts {
    SyncCode code;
    SyncOperation operation;
    SyncSide reads;   // whose file the work copies from
    SyncSide writes;  // whose tree the work changes: its direction, toward that folder
};

// Every code once, in the order of their numbers.
inline constexpr std::array<SyncCodeFacts, 11> kSyncCodes{{
    {SyncCode::Nothing, SyncOperation::Nothing, SyncSide::None, SyncSide::None},
    {SyncCode::CopyToFolder2, SyncOperation::Copy, SyncSide::Folder1, SyncSide::Folder2},
    {SyncCode::CopyToFolder1, SyncOperation::Copy, SyncSide::Folder2, SyncSide::Folder1},
    {SyncCode::DeleteFolder1, SyncOperation::Delete, SyncSide::None, SyncSide::Folder1},
    {SyncCode::DeleteFolder2, SyncOperation::Delete, SyncSide::None, SyncSide::Folder2},
    {SyncCode::ReplaceFolder2, SyncOperation::Replace, SyncSide::Folder1, SyncSide::Folder2},
    {SyncCode::ReplaceFolder1, SyncOperation::Replace, SyncSide::Folder2, SyncSide::Folder1},
    // A failed copy keeps the side it read; a failed deletion read none.
    {SyncCode::FailedToFolder2, SyncOperation::Failed, SyncSide::Folder1, SyncSide::Folder2},
    {SyncCode::FailedToFolder1, SyncOperation::Failed, SyncSide::Folder2, SyncSide::Folder1},
    {SyncCode::Excluded, SyncOperation::Excluded, SyncSide::None, SyncSide::None},
    {SyncCode::Conflict, SyncOperation::Conflict, SyncSide::None, SyncSide::None},
}};

constexpr std::int16_t CodeNumber(SyncCode code) {
    return static_cast<std::int16_t>(code);
}

// Each number's row of kSyncCodes, so a look-up per file costs one load; 0 (Nothing) for a
// number no code has.
inline constexpr std::array<std::uint8_t, 42> kSyncCodeRows = [] {
    std::array<std::uint8_t, 42> rows{};
    for (std::size_t i = 0; i < kSyncCodes.size(); ++i)
        rows[static_cast<std::size_t>(CodeNumber(kSyncCodes[i].code))] =
            static_cast<std::uint8_t>(i);
    return rows;
}();

// The facts of a code; a number outside the table reads as Nothing.
constexpr const SyncCodeFacts& FactsOf(SyncCode code) {
    const auto number = static_cast<std::uint16_t>(CodeNumber(code));
    return kSyncCodes[number < kSyncCodeRows.size() ? kSyncCodeRows[number] : 0];
}

constexpr SyncOperation OperationOf(SyncCode code) {
    return FactsOf(code).operation;
}
constexpr SyncSide ReadSide(SyncCode code) {
    return FactsOf(code).reads;
}
constexpr SyncSide WrittenSide(SyncCode code) {
    return FactsOf(code).writes;
}

// The code of an operation toward a folder (Copy, Replace, Delete or Failed); Nothing for
// any other.
constexpr SyncCode CodeOf(SyncOperation operation, SyncSide writes) {
    for (const SyncCodeFacts& facts : kSyncCodes)
        if (facts.operation == operation && facts.writes == writes)
            return facts.code;
    return SyncCode::Nothing;
}

// A copy or a replacement: the work reads one side's file and writes the other's.
constexpr bool IsCopy(SyncCode code) {
    return OperationOf(code) == SyncOperation::Copy || OperationOf(code) == SyncOperation::Replace;
}
// Whether a copy of this code reads Folder 1's file and writes Folder 2's.
constexpr bool CopiesToFolder2(SyncCode code) {
    return IsCopy(code) && WrittenSide(code) == SyncSide::Folder2;
}
constexpr bool IsDeletion(SyncCode code) {
    return OperationOf(code) == SyncOperation::Delete;
}

}  // namespace pairwell
