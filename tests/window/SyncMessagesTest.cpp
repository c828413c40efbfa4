// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/SyncMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pairwell::testing {
namespace {

// Checks the message texts and box styles of a sync as plain function results, without a window.
// Tables of cases feed the result message, the error message and the text about conflicts and
// files copied back. The strings are compared whole, so spacing and line breaks count as part of
// the result.
constexpr auto Both = SyncMode::All;
constexpr auto Left = SyncMode::Left_to_Right;
constexpr auto Right = SyncMode::Right_to_Left;

TEST(SyncMessagesTest, ResultMessageNamesTheViewOnlyForDoubleSync) {
    struct Case {
        SyncMode direction;
        std::int32_t succeeded, failed;
        const char* text;
        int style;
    };
    // The failure line appears only when the failed count is above zero, and the same condition
    // changes the style from 64 to 48.
    const std::vector<Case> cases = {
        {Both, 3, 0, "Synchronization  'New Files'  completed.      \r\n\r\nSucceed:   3  Files.",
         64},
        {Both, 2, 1,
         "Synchronization  'New Files'  completed.      \r\n\r\nSucceed:   2  Files.\r\nFail:   1  "
         "Files.",
         48},
        {Left, 0, 0, "Synchronization completed.      \r\n\r\nSucceed:   0  Files.", 64},
        {Right, 10, 12,
         "Synchronization completed.      \r\n\r\nSucceed:   10  Files.\r\nFail:   12  Files.", 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The view name is passed in every case, so its absence from the one-way messages comes
        // from the direction alone.
        SyncMessage m = SyncResultMessage(c.direction, "New Files", c.succeeded, c.failed);
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(m.style, c.style);
    }
}

// An error's box says by its mark and its icon which step the error ended.
TEST(SyncMessagesTest, ErrorBoxMarksTheStepItEnded) {
    struct Case {
        SyncErrorPlace place;
        const char* text;
        int style;
    };
    // An error that ends the pass is the only one with style 48 and a number in its brackets. The
    // other two share style 16 and differ only in the empty brackets.
    const std::vector<Case> cases = {
        {SyncErrorPlace::Count, "Disk gone", 16},
        {SyncErrorPlace::Pass, "Disk gone (13)", 48},
        {SyncErrorPlace::Command, "Disk gone ()", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SyncMessage m = SyncErrorMessage({c.place, "Disk gone"});
        EXPECT_EQ(m.text, c.text);
        EXPECT_EQ(m.style, c.style);
    }
}

// The conflicts kept and the files copied back follow the counts, named up to ten each.
TEST(SyncMessagesTest, MemoryOutcomeNamesConflictsAndCopiesBack) {
    // Twelve names are two over the limit, so the text must list f1 to f10 and end with "... and 2
    // more" while the heading still counts 12.
    std::vector<std::string> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back("f" + std::to_string(i));
    std::string firstTen;
    for (int i = 1; i <= 10; ++i)
        firstTen += "\r\n    f" + std::to_string(i);
    struct Case {
        const char* name;
        std::vector<std::string> conflicts, restored;
        std::string text;
    };
    // An empty report gives an empty string, with no heading. Each list that has names brings its
    // own leading blank line, so the sections can simply follow one another.
    const std::vector<Case> cases = {
        {"none", {}, {}, ""},
        {"one conflict",
         {"sub/c.txt"},
         {},
         "\r\n\r\nConflicts left as they are:   1  Files.\r\n    sub/c.txt"},
        {"both",
         {"c.txt"},
         {"b.txt", "d.txt"},
         "\r\n\r\nConflicts left as they are:   1  Files.\r\n    c.txt\r\n\r\nCopied back, "
         "changed on one side and deleted on the other:   2  Files.\r\n    b.txt\r\n    d.txt"},
        {"more than ten",
         twelve,
         {},
         "\r\n\r\nConflicts left as they are:   12  Files." + firstTen + "\r\n    ... and 2 more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncReport report;
        report.conflicts = c.conflicts;
        report.restored = c.restored;
        EXPECT_EQ(MemoryOutcomeText(report), c.text);
    }
}

}  // namespace
}  // namespace pairwell::testing
