// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "profiles/FilterCaption.h"
#include "profiles/PairIgnoreRules.h"

namespace pairwell {
namespace {

// Checks the caption and tip made for a filter and its ignore rules, and the message for a rule
// that cannot be read. A FileFilter is built from a slash-led extension list and a mode, and
// ShowFilterCaption turns it into both texts. Rule text goes through ReadPairIgnoreRules first,
// and only the resulting count reaches the caption. Text with a bad rule gives an error instead,
// from which IgnoreRuleMessage builds what the user reads.
TEST(FilterCaptionTest, CaptionAndTipFollowListAndMode) {
    struct Case {
        const char* exts;
        std::int16_t mode;
        const char* caption;
        const char* tip;
    };
    // With an empty list the mode makes no difference. With a list, mode 0 excludes, while 1 and
    // -1 both mean "only these". The excluding texts differ in one word, "Sync" in the caption and
    // "Copy" in the tip.
    const Case cases[] = {
        {"", 0, "Sync all type of file.", "Sync all type of file."},
        {"", 1, "Sync all type of file.", "Sync all type of file."},
        {"/jpg/bmp", 1, "Only sync files with extensions:  .jpg .bmp",
         "Only sync files with extensions:  .jpg .bmp"},
        {"/jpg", -1, "Only sync files with extensions:  .jpg",
         "Only sync files with extensions:  .jpg"},
        {"/tmp/bak", 0, "Sync all files excluding:  .tmp .bak",
         "Copy all files excluding:  .tmp .bak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exts) + " mode " + std::to_string(c.mode));
        const FilterCaption shown = ShowFilterCaption(FileFilter(c.exts, c.mode));
        EXPECT_EQ(shown.caption, c.caption);
        EXPECT_EQ(shown.tip, c.tip);
    }
}

TEST(FilterCaptionTest, IgnoreRulesAreCountedOnlyWhenThereAreSome) {
    struct Case {
        const char* exts;
        std::int16_t mode;
        const char* rules;
        const char* caption;
        const char* tip;
    };
    // Comments and blank lines are not counted, negated rules are: the six lines of the "/jpg" row
    // hold 4 rules. Line ends of "\r\n" add nothing to the count.
    const Case cases[] = {
        {"", 0, "", "Sync all type of file.", "Sync all type of file."},
        {"", 0, "# only a comment\n\n   \n", "Sync all type of file.", "Sync all type of file."},
        {"", 0, "node_modules/", "Sync all type of file, 1 ignore rule.",
         "Sync all type of file, 1 ignore rule."},
        {"/jpg", 1, "# output\nnode_modules/\n*.tmp\n\n!keep.tmp\n/build/\n",
         "Only sync files with extensions:  .jpg, 4 ignore rules",
         "Only sync files with extensions:  .jpg, 4 ignore rules"},
        {"/tmp/bak", 0, "a\r\nb\r\n", "Sync all files excluding:  .tmp .bak, 2 ignore rules",
         "Copy all files excluding:  .tmp .bak, 2 ignore rules"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        const PairIgnoreRules rules = ReadPairIgnoreRules(c.rules);
        ASSERT_FALSE(rules.error);
        const FilterCaption shown = ShowFilterCaption(FileFilter(c.exts, c.mode), rules.count());
        EXPECT_EQ(shown.caption, c.caption);
        EXPECT_EQ(shown.tip, c.tip);
    }
}

TEST(FilterCaptionTest, ABadRuleIsNamedByItsLine) {
    const PairIgnoreRules rules = ReadPairIgnoreRules("# first\n*.o\n\nsrc/[abc\nlast/");
    EXPECT_EQ(rules.rules, nullptr);
    EXPECT_EQ(rules.count(), 0u);
    ASSERT_TRUE(rules.error);
    EXPECT_EQ(rules.error->source, "Ignore rules");
    EXPECT_EQ(rules.error->line, 4);
    EXPECT_EQ(IgnoreRuleMessage(*rules.error), "The ignore rule on line 4 is not valid: " +
                                                   rules.error->reason + "\r\n\r\nsrc/[abc");
}

}  // namespace
}  // namespace pairwell
