// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "cli/CliOptions.h"

namespace pairwell::cli {
namespace {

std::string Printed(const std::function<void(std::FILE*)>& print) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    print(out);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

TEST(CliReportTest, UnreadableFoldersOnePerLineAfterAHeading) {
    CompareStore store;
    bool any = true;
    EXPECT_EQ(Printed([&](std::FILE* f) { any = ReportUnreadableFolders(f, store); }), "");
    EXPECT_FALSE(any);

    store.UnreadableFolders = {"/one/private/", "/two/odd\nname/"};
    EXPECT_EQ(Printed([&](std::FILE* f) { any = ReportUnreadableFolders(f, store); }),
              "pairwell-cli: 2 folders could not be read; the files in them are not compared:\n"
              "  /one/private/\n"
              "  /two/odd\\nname/\n");
    EXPECT_TRUE(any);
    store.UnreadableFolders.resize(1);
    EXPECT_TRUE(Printed([&](std::FILE* f) {
                    ReportUnreadableFolders(f, store);
                }).starts_with("pairwell-cli: 1 folder could not be read; the files in it "));
}

TEST(CliReportTest, RefusedRowsAsPathAndReason) {
    CompareStore store;
    EXPECT_EQ(Printed([&](std::FILE* f) { ReportFailReasons(f, store); }), "");
    store.FailReasons = {{"/one/Readme.txt", "another name differs only in case"},
                         {"/one/a\tb", "a link stands at the target"}};
    EXPECT_EQ(Printed([&](std::FILE* f) { ReportFailReasons(f, store); }),
              "pairwell-cli: refused:\n"
              "  /one/Readme.txt: another name differs only in case\n"
              "  /one/a\\tb: a link stands at the target\n");
}

}  // namespace
}  // namespace pairwell::cli
