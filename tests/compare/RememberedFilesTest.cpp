// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare/RememberedFiles.h"

namespace pairwell {
namespace {

RememberedFile Sized(std::int64_t size) {
    return RememberedFile{size, FileTime{1'700'000'000, 5, true}, FileTime{1'700'000'001, 0, true}};
}

TEST(RememberedFilesTest, FindsEveryPathAddedThroughGrowthAndNothingElse) {
    RememberedFiles files;
    EXPECT_EQ(files.find("a"), nullptr);
    // Prefixes of one another, bytes that are not UTF-8, an embedded zero byte.
    std::vector<std::string> paths = {"a",
                                      "a/b",
                                      "a/b/c.txt",
                                      std::string("caf\xe9", 4),
                                      std::string("nul\0byte", 8),
                                      std::string("nul", 3)};
    // The running number makes every path distinct, so 5,006 adds give 5,006 records and position
    // i belongs to paths[i].
    for (int i = 0; i < 5000; ++i)
        paths.push_back("folder" + std::to_string(i % 37) + "/file" + std::to_string(i));
    for (std::size_t i = 0; i < paths.size(); ++i)
        files.add(paths[i], Sized(static_cast<std::int64_t>(i)));

    ASSERT_EQ(files.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        ASSERT_EQ(files.indexOf(paths[i]), i);
        EXPECT_EQ(files.path(i), paths[i]);
        ASSERT_NE(files.find(paths[i]), nullptr);
        EXPECT_EQ(*files.find(paths[i]), Sized(static_cast<std::int64_t>(i)));
    }
    // The last two come closest: 5000 is one past the highest number used, and the four-byte name
    // lies between the stored three-byte and eight-byte ones.
    const std::vector<std::string> missing = {"", "a/", "a/b/c", "folder0/file5000",
                                              std::string("nul\0", 4)};
    for (const std::string& path : missing)
        EXPECT_EQ(files.indexOf(path), RememberedFiles::kNone) << path;
}

TEST(RememberedFilesTest, AHintOnlySpeedsTheLookUp) {
    RememberedFiles files;
    for (const char* path : {"a", "b", "c"})
        files.add(path, Sized(1));
    struct Case {
        const char* path;
        std::size_t hint;
        std::size_t expected;
    };
    // A right hint, a wrong one, one past the last position and kNone all find the path, while a
    // valid hint cannot make an absent path match.
    const Case cases[] = {
        {"b", 1, 1},
        {"b", 2, 1},
        {"c", 3, 2},
        {"a", RememberedFiles::kNone, 0},
        {"d", 0, RememberedFiles::kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(files.indexOf(c.path, c.hint), c.expected) << c.path << " hint " << c.hint;
}

TEST(RememberedFilesTest, AddingAPathAgainReplacesItsRecord) {
    RememberedFiles files;
    files.reserve(2, 8);
    files.add("x", Sized(1));
    files.add("y", Sized(2));
    // The repeated path keeps position 0 and the table stays at two records.
    files.add("x", Sized(3));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(*files.find("x"), Sized(3));
    EXPECT_EQ(*files.find("y"), Sized(2));
    EXPECT_EQ(files.path(0), "x");
}

// The fingerprint is kept beside the records a sync writes and checked when they are read
// back, by this version and the next ones: it is the records' alone, however they came.
TEST(RememberedFilesTest, TheFingerprintIsThatOfTheRecordsHeldHoweverTheyCame) {
    RememberedFiles added;
    for (const char* path : {"a", "b/c", "d"})
        added.add(path, Sized(1));
    added.add("b/c", Sized(7));  // replaced
    RememberedFiles appended;    // read back in another order, one record twice
    appended.append("d", Sized(1));
    appended.append("b/c", Sized(2));
    appended.append("a", Sized(1));
    appended.append("b/c", Sized(7));
    appended.finishAppending();
    RememberedFiles other;
    for (const char* path : {"a", "b/c", "d"})
        other.add(path, Sized(1));

    EXPECT_EQ(added.fingerprint(), appended.fingerprint());
    EXPECT_NE(added.fingerprint(), other.fingerprint());
    EXPECT_EQ(RememberedFiles().fingerprint(), 0u);
    // The value memories written so far hold for these records.
    EXPECT_EQ(added.fingerprint(), 17604617122222524729u);
}

}  // namespace
}  // namespace pairwell
