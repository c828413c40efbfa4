// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/CliOptions.h"

namespace pairwell::cli {
namespace {

TEST(TsvOutputTest, PathsEscapeTheFourSpecialBytesAndKeepEveryOtherByte) {
    struct Case {
        std::string path;
        std::string expected;
    };
    // The backslash is escaped along with tab, line feed and carriage return; otherwise a name
    // with a real tab and a name with a backslash followed by t would read the same. The case with
    // a NUL gives its length of 10, since a plain literal would end at the NUL.
    const Case cases[] = {
        {"/a/plain name.txt", "/a/plain name.txt"},
        {"", ""},
        {"\\", "\\\\"},
        {"a\tb\nc\rd\\e", "a\\tb\\nc\\rd\\\\e"},
        {"\t\t", "\\t\\t"},
        {"end\\", "end\\\\"},
        {std::string("nul\0byte\xff\xfe", 10), std::string("nul\0byte\xff\xfe", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(EscapeTsvPath(c.path), c.expected);
    }
}

// Long paths are skipped eight bytes at a time: a special byte is found wherever it falls in a
// word, and bytes close to the special ones (other control bytes, 0x5b, 0x5d, 0xdc) stay.
TEST(TsvOutputTest, LongPathsEscapeASpecialByteWhereverItFalls) {
    struct Case {
        char byte;
        std::string escaped;
    };
    const Case cases[] = {
        {'\\', "\\\\"},   {'\t', "\\t"},    {'\n', "\\n"},    {'\r', "\\r"},
        {'\x0e', "\x0e"}, {'\x0b', "\x0b"}, {'\x01', "\x01"}, {'[', "["},
        {']', "]"},       {'\xdc', "\xdc"}, {'\x8e', "\x8e"}, {'\0', std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        // 27 bytes are three words of eight and three bytes over, so the byte passes through each
        // position of a word and through the rest at the end, where no full word is left.
        for (std::size_t at = 0; at < 27; ++at) {
            // Named by its number, because many of these bytes cannot be seen in a failure
            // message.
            SCOPED_TRACE(std::to_string(static_cast<unsigned char>(c.byte)) + " at " +
                         std::to_string(at));
            std::string path(27, 'x');
            path[at] = c.byte;
            // One byte is replaced, so at + 26 - at plain bytes surround it, whether its escaped
            // form is one byte long or two.
            const std::string expected =
                std::string(at, 'x') + c.escaped + std::string(26 - at, 'x');
            EXPECT_EQ(EscapeTsvPath(path), expected);
        }
    }
}

// Lines written through the writer come out whole and in order, across its pieces.
TEST(TsvOutputTest, WriterGivesTheSameLinesAsWritingThemOneByOne) {
    std::vector<CompareEntry> rows(20000);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The index makes each row unlike the others, so a lost, doubled or swapped line shows;
        // the backslash sends each path through the escaping.
        rows[i].setFile1("/one/folder\\" + std::to_string(i));
        rows[i].setFile2("/two/folder\\" + std::to_string(i));
        rows[i].setRead1(FileTime{1600000000 + static_cast<std::int64_t>(i) * 7919, 0, true},
                         static_cast<std::int64_t>(i));
        rows[i].setMissingFile2();
    }
    // Writes the same rows either through one writer or by single calls, and returns everything
    // that reached the stream.
    auto written = [&rows](bool buffered) {
        char* text = nullptr;
        std::size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        if (buffered) {
            // The writer lives in this block only, so it is gone before the stream is closed and
            // cannot hold back lines past that point.
            TsvWriter writer(out);
            for (const CompareEntry& e : rows)
                writer.write("Same", e);
        } else {
            for (const CompareEntry& e : rows)
                WriteTsvEntry(out, "Same", e);
        }
        std::fclose(out);
        std::string all(text, size);
        std::free(text);
        return all;
    };
    const std::string one = written(false);
    // Guards the test itself: unless the output is larger than 1 MiB, equal texts would say little
    // about how the writer joins its pieces.
    EXPECT_GT(one.size(), std::size_t{1} << 20);
    EXPECT_EQ(written(true), one);
}

TEST(TsvOutputTest, EntryIsOneLineOfEightTabSeparatedFields) {
    CompareEntry e;
    e.setFile1("/one/a\tb");
    e.setFile2("/two/a\tb");
    e.setMD1("2020/09/13 12:26:40");
    e.setMD2("00:00:00");
    e.setSize1("12");
    e.setSyncCode(SyncCode::CopyToFolder2);
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    WriteTsvEntry(out, "New", e);
    std::fclose(out);
    // The second size was never set, yet its field is there, empty between two tabs, so the paths
    // stay in columns seven and eight. The tabs inside the names are escaped, which keeps the line
    // at seven real tabs.
    EXPECT_EQ(std::string(text, size),
              "New\t11\t2020/09/13 12:26:40\t00:00:00\t12\t\t/one/a\\tb\t/two/a\\tb\n");
    std::free(text);
}

}  // namespace
}  // namespace pairwell::cli
