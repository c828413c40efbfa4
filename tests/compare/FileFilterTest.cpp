// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "compare/FileFilter.h"

namespace pairwell {
namespace {

// Checks how an extension is cut from a path, how a filter's extension list and mode decide which
// files pass, and how a typed list becomes the entries a filter holds. The three meet in one form:
// entries are lower case, carry no dot and are stored with a slash before each, so a filter can
// compare them whole with the text after a file name's last dot.
TEST(GetExtensionTest, TakesTheTextAfterTheLastDotOfTheFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/report.txt", "txt"},   {"/a/archive.tar.gz", "gz"},
        {"/a/name.", ""},           {"/a/noextension", ""},
        {"/a.dir/noextension", ""},  // a dot in a folder name is not the file's
        {"/a/photo.JPEG", "JPEG"},  {"/a/very.longextension123", "longextension123"},
        {"plain.md", "md"},
    };
    for (auto [path, ext] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(GetExtension(path), ext);
    }
}

TEST(FileFilterTest, MatchesWholeLowerCasedEntries) {
    // Mode 1 passes files whose extension is listed, mode 0 those whose extension is not, so the
    // same list and path give opposite results.
    struct Case {
        const char* exts;
        std::int16_t mode;
        const char* path;
        bool passes;
    };
    const Case cases[] = {
        {"", 1, "/r/a.bin", true},  // empty list filters nothing in either mode
        {"", 0, "/r/a.bin", true},
        {"/txt", 1, "/r/report.txt", true},
        {"/txt", 0, "/r/report.txt", false},
        {"/txt", 1, "/r/Report.TXT", true},
        {"/jpg", 1, "/r/a.jp", false},  // no substring match
        {"/jpg", 1, "/r/a.pg", false},
        {"/jpg", 0, "/r/a.jp", true},
        {"/jpg", 1, "/r/noext", false},  // no extension matches no entry
        {"/jpg", 0, "/r/noext", true},
        {"/jpg", 1, "/r/name.", false},
        {"/jpg/gif", 1, "/r/x.gif", true},
        {"/jpg/gif", 1, "/r/x.jpg.gz", false},
        {"/gz", 1, "/r/x.jpg.gz", true},
        {"/jpg", 1, "/r/x.jpg/inside", false},  // the folder's extension is not the file's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exts) + " mode " + std::to_string(c.mode) + " " + c.path);
        EXPECT_EQ(FileFilter(c.exts, c.mode).passes(c.path), c.passes);
    }
}

TEST(FileFilterTest, TypedListBecomesLowerCaseEntriesWithoutRepeats) {
    EXPECT_EQ(ParseTypedExtensions("JPG,Bmp"), (std::vector<std::string>{"jpg", "bmp"}));
    // Blanks are trimmed, the empty item between two commas is dropped and JPG repeats jpg once
    // lowered, which leaves jpg and gif in typed order.
    EXPECT_EQ(ParseTypedExtensions(" jpg , jpg,,JPG,gif "),
              (std::vector<std::string>{"jpg", "gif"}));
    // An entry with a dot could never equal the text after a last dot, so tar.gz is dropped.
    EXPECT_EQ(ParseTypedExtensions("tar.gz,mp3"), (std::vector<std::string>{"mp3"}));
    EXPECT_TRUE(ParseTypedExtensions("").empty());
    EXPECT_EQ(JoinFilterExts({"jpg", "bmp"}), "/jpg/bmp");
    EXPECT_EQ(SplitFilterExts("/jpg/bmp"), (std::vector<std::string>{"jpg", "bmp"}));
    EXPECT_TRUE(SplitFilterExts("").empty());
}

}  // namespace
}  // namespace pairwell
