// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/CliOptions.h"

namespace pairwell::cli {
namespace {

TEST(TsvOutputTest, PathsEscapeTheFourSpecialBytesAndKeepEveryOtherByte) {
    struct Case {
        std::string path;
        std::string expected;
    };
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
    EXPECT_EQ(std::string(text, size),
              "New\t11\t2020/09/13 12:26:40\t00:00:00\t12\t\t/one/a\\tb\t/two/a\\tb\n");
    std::free(text);
}

}  // namespace
}  // namespace pairwell::cli
