/*
 * Checks that packed records survive a round trip and that damaged chunks are refused. PackRecord
 * appends records to one string; UnpackRecords adds them to a RememberedFiles and returns false at
 * a bad one, keeping those before it, so a caller must go by the result and not by what was added.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/RecordPacking.h"

namespace pairwell {
namespace {

TEST(RecordPackingTest, MalformedChunksAreRefusedWithoutReadingPastTheirEnd) {
    const RememberedFile file{42, FileTime{1'700'000'000, 5, true}, FileTime::zero()};
    std::string whole;
    PackRecord(whole, "a/b.txt", file);
    // A path long enough for a two-byte length.
    PackRecord(whole, std::string(300, 'p'), file);
    std::string negativeSize;
    PackRecord(negativeSize, "n", RememberedFile{-1, file.time1, file.time2});
    std::string badNanoseconds;
    PackRecord(badNanoseconds, "t", file);
    // Offset 18 lies behind the length byte, the one-byte path and two eight-byte fields. The
    // bytes are 0x3b9aca00 with the lowest first, which is 1,000,000,000, one more than the
    // nanoseconds of a second can reach.
    badNanoseconds.replace(1 + 1 + 8 + 8, 4, std::string("\x00\xca\x9a\x3b", 4));  // 1e9 ns

    struct Case {
        const char* name;
        std::string chunk;
        bool whole;
        std::size_t records;
    };
    // A length byte with its top bit set promises another one, so two of 0x80 never end a length.
    // The nine-byte length decodes to 2^63 - 1, far beyond the chunk.
    const std::vector<Case> cases = {
        {"two records", whole, true, 2},
        {"nothing", "", true, 0},
        {"the last byte missing", whole.substr(0, whole.size() - 1), false, 1},
        {"a length without its end", std::string("\x80\x80", 2), false, 0},
        {"a length longer than the chunk", std::string("\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 9),
         false, 0},
        {"an empty path", std::string(1 + 28, '\0'), false, 0},
        {"a negative size", negativeSize, false, 0},
        {"a billion nanoseconds", badNanoseconds, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RememberedFiles files;
        EXPECT_EQ(UnpackRecords(c.chunk, files), c.whole);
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
