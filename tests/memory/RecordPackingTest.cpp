// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/WholeRecords.h"
#include "memory/RecordPacking.h"

namespace pairwell {
namespace {

// Checks that records packed into byte chunks come back equal in both packings, and that malformed
// chunks are refused. Whole packs each record by itself through a free function, while Shared goes
// through a RecordPacker, which leans on the path packed before. Unpacking appends to a
// RememberedFiles, which is finished before it is read. Bad chunks are either good ones spoilt or
// bytes written out by hand, so the tests also pin the byte layout.
constexpr std::int64_t T = 1'700'000'000;

using Records = std::vector<std::pair<std::string, RememberedFile>>;

std::string Packed(Packing packing, const Records& records) {
    // One packer serves the whole list, so that with Shared each path can lean on the one before;
    // a packer for each record would have nothing to share.
    RecordPacker packer;
    std::string chunk;
    for (const auto& [path, file] : records) {
        if (packing == Packing::Whole)
            PackWholeRecord(chunk, path, file);
        else
            packer.pack(chunk, path, file);
    }
    return chunk;
}

TEST(RecordPackingTest, EveryRecordComesBackFromItsChunk) {
    const FileTime time{T, 5, true};
    // Paths sharing all, some or none of the one before, a path that is the start of the one
    // before, long ones; times alike, unlike, unreadable, at the epoch and before it.
    const Records records = {
        {"a/b.txt", {42, time, FileTime::zero()}},
        {"a/b.txt.bak", {0, time, time}},
        {"a/b", {INT64_MAX, FileTime{-86'400, 999'999'999, true}, FileTime{-86'400, 1, true}}},
        {"a/c", {7, FileTime::zero(), FileTime{0, 0, true}}},
        {std::string(300, 'p'), {1, FileTime::zero(), FileTime::zero()}},
        {std::string(300, 'p') + "q", {1, FileTime{-1, 0, true}, FileTime{-1, 0, true}}},
        {std::string("zero\0byte", 9), {3, FileTime{INT64_MAX, 0, true}, time}},
        {std::string("zero\0bytes", 10), {3, FileTime{INT64_MIN, 0, true}, time}},
    };
    for (const Packing packing : {Packing::Whole, Packing::Shared}) {
        SCOPED_TRACE(static_cast<int>(packing));
        // Two chunks, the second starting amid paths that share their start.
        RecordPacker packer;
        std::string first, second;
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Each chunk is unpacked by itself, so its first record cannot lean on an earlier
            // chunk. Without this call "a/b" could be packed against "a/b.txt.bak", which a reader
            // of the second chunk does not have.
            if (i == 2)
                packer.startChunk();
            std::string& chunk = i < 2 ? first : second;
            if (packing == Packing::Whole)
                PackWholeRecord(chunk, records[i].first, records[i].second);
            else
                packer.pack(chunk, records[i].first, records[i].second);
        }
        RememberedFiles files;
        ASSERT_TRUE(UnpackRecords(first, packing, files));
        ASSERT_TRUE(UnpackRecords(second, packing, files));
        // Called once, after both chunks were appended to the same files and before any record is
        // read back by its index.
        files.finishAppending();
        ASSERT_EQ(files.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(files.path(i), records[i].first);
            EXPECT_EQ(files.file(i), records[i].second) << records[i].first;
        }
    }
    // What the shared packing is for: a folder's files take a fraction of their whole bytes.
    Records folder;
    for (int i = 0; i < 100; ++i)
        folder.push_back({"Projects/2026/reports/quarterly/draft-" + std::to_string(i) + ".odt",
                          {12'345, time, time}});
    // The paths share at least their first 38 bytes and the times are all alike, so the shared
    // form must take less than a third of the whole one.
    EXPECT_LT(3 * Packed(Packing::Shared, folder).size(), Packed(Packing::Whole, folder).size());
}

TEST(RecordPackingTest, MalformedChunksAreRefusedWithoutReadingPastTheirEnd) {
    const RememberedFile file{42, FileTime{T, 5, true}, FileTime::zero()};
    const Records two = {{"a/b.txt", file}, {std::string(300, 'p'), file}};
    std::string badNanoseconds = Packed(Packing::Whole, {{"t", file}});
    // Offset 18 is where the nanoseconds start: one byte of length, one of path, then sixteen
    // more. The bytes 00 ca 9a 3b are 0x3b9aca00 in little-endian order, one above the largest
    // valid 999'999'999.
    badNanoseconds.replace(1 + 1 + 8 + 8, 4, std::string("\x00\xca\x9a\x3b", 4));  // 1e9 ns
    // A Shared record of "t" is 00 01 't', the size, the flags, then its times.
    const std::string sharedT("\x00\x01t\x2a", 4);
    std::string sharedBadNanoseconds = Packed(Packing::Shared, {{"t", file}});
    // The second time of file is unreadable, so the record ends with the nanoseconds of the first.
    sharedBadNanoseconds.replace(sharedBadNanoseconds.size() - 4, 4,
                                 std::string("\x00\xca\x9a\x3b", 4));

    // whole is what UnpackRecords must return and records is how many it leaves in files. A
    // refusal keeps the records before the bad one: two records less their last byte give false
    // and 1.
    struct Case {
        const char* name;
        Packing packing;
        std::string chunk;
        bool whole;
        std::size_t records;
    };
    // Lengths carry seven bits a byte, low bits first, with the top bit set while more follow.
    // Eight ff and a 7f make 2^63 - 1, a length that could overflow when added to an offset; nine
    // 80 and a 01 make a size of 2^63, one above INT64_MAX. In Shared, 00 7f asks for 127 bytes
    // where three are left, and a leading 01 asks for a shared byte where no path came before.
    const std::vector<Case> cases = {
        {"two records", Packing::Whole, Packed(Packing::Whole, two), true, 2},
        {"nothing", Packing::Whole, "", true, 0},
        {"the last byte missing", Packing::Whole,
         Packed(Packing::Whole, two).substr(0, Packed(Packing::Whole, two).size() - 1), false, 1},
        {"a length without its end", Packing::Whole, std::string("\x80\x80", 2), false, 0},
        {"a length longer than the chunk", Packing::Whole,
         std::string("\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 9), false, 0},
        {"an empty path", Packing::Whole, std::string(1 + 28, '\0'), false, 0},
        {"a negative size", Packing::Whole,
         Packed(Packing::Whole, {{"n", RememberedFile{-1, file.time1, file.time2}}}), false, 0},
        {"a billion nanoseconds", Packing::Whole, badNanoseconds, false, 0},

        {"two records, shared", Packing::Shared, Packed(Packing::Shared, two), true, 2},
        {"nothing, shared", Packing::Shared, "", true, 0},
        {"the last byte missing, shared", Packing::Shared,
         Packed(Packing::Shared, two).substr(0, Packed(Packing::Shared, two).size() - 1), false, 1},
        {"a rest longer than the chunk", Packing::Shared, std::string("\x00\x7f", 2) + "abc", false,
         0},
        {"more shared than the path before", Packing::Shared, std::string("\x01\x01t\x2a\x00", 5),
         false, 0},
        {"an empty path, shared", Packing::Shared, std::string("\x00\x00\x2a\x00", 4), false, 0},
        {"a size beyond the largest", Packing::Shared,
         std::string("\x00\x01t\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01\x00", 14), false, 0},
        {"no flags", Packing::Shared, sharedT, false, 0},
        {"a flag unknown", Packing::Shared, sharedT + '\x08', false, 0},
        {"Folder 2's time as Folder 1's, neither readable", Packing::Shared, sharedT + '\x04',
         false, 0},
        {"a time cut short", Packing::Shared, sharedT + std::string("\x01\x02", 2), false, 0},
        {"a billion nanoseconds, shared", Packing::Shared, sharedBadNanoseconds, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RememberedFiles files;
        EXPECT_EQ(UnpackRecords(c.chunk, c.packing, files), c.whole);
        files.finishAppending();
        ASSERT_EQ(files.size(), c.records);
        if (c.records == 2) {
            EXPECT_EQ(files.path(1), std::string(300, 'p'));
            EXPECT_EQ(*files.find("a/b.txt"), file);
        }
    }
}

}  // namespace
}  // namespace pairwell
