#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/FileTime.h"

namespace pairwell {
namespace {

class FileTimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        saved_ = old ? old : "";
        hadTz_ = old != nullptr;
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void UseZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    std::string saved_;
    bool hadTz_ = false;
};

TEST_F(FileTimeTest, FormatsLocalTimeInSortableLayout) {
    struct Case {
        const char* zone;
        std::int64_t seconds;
        const char* expected;
    };
    // Each case sits in an hour no other case uses, so zones cannot share a cached hour.
    const Case cases[] = {
        {"UTC0", 1236449109, "2009/03/07 18:05:09"},
        {"UTC0", 0, "1970/01/01 00:00:00"},
        {"CET-1", 1236452709 + 3600 * 5, "2009/03/08 01:05:09"},
        {"IST-5:30", 1236452709 + 3600 * 9, "2009/03/08 09:35:09"},
        {"IST-5:30", 1236452709 + 3600 * 9 + 1800, "2009/03/08 10:05:09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.seconds));
        UseZone(c.zone);
        EXPECT_EQ(FormatTime(FileTime{c.seconds, 999'999'999, true}), c.expected);
    }
}

TEST_F(FileTimeTest, ZeroTimeIsOlderThanAnyRealTimeAndFormatsAsTheZeroDate) {
    EXPECT_EQ(FormatTime(FileTime::zero()), "1899/12/30 00:00:00");
    EXPECT_LT(FileTime::zero(), (FileTime{-5'000'000'000, 0, true}));
    EXPECT_LT((FileTime{100, 1, true}), (FileTime{100, 2, true}));
}

}  // namespace
}  // namespace pairwell
