// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "profiles/FilterCaption.h"

namespace pairwell {
namespace {

TEST(FilterCaptionTest, CaptionAndTipFollowListAndMode) {
    struct Case {
        const char* exts;
        std::int16_t mode;
        const char* caption;
        const char* tip;
    };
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

}  // namespace
}  // namespace pairwell
