// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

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
        ForgetLocalTimeCache();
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

// The C library's own answer, the reference for every zone and instant.
std::string Reference(std::int64_t seconds) {
    std::time_t at = static_cast<std::time_t>(seconds);
    std::tm t{};
    if (!localtime_r(&at, &t))
        return "(none)";
    char text[64];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &t);
    return text;
}

// Around changes of UTC offset that fall off the whole UTC hour (a minute past, a half hour,
// at local midnight), by 45 minutes, and before the epoch: every second-stepped instant of a
// few hours, walked forwards and backwards so the remembered hours come from either side.
TEST_F(FileTimeTest, MatchesTheCLibraryAroundOffsetChangesInEveryZone) {
    struct Case {
        const char* zone;
        std::int64_t around;
    };
    const Case cases[] = {
        {"America/Moncton", 1112502600},      // 2005-04-03 04:30 UTC, a minute-past change
        {"America/Moncton", 1130641260},      // and back in the autumn
        {"Asia/Gaza", 1585346400},            // at local midnight
        {"Asia/Gaza", 1603490400},            //
        {"America/Goose_Bay", 1268539260},    // 00:01 local
        {"America/Goose_Bay", 1289098860},    //
        {"Australia/Lord_Howe", 1617462000},  // half-hour shifts
        {"Australia/Lord_Howe", 1633188600},  //
        {"Asia/Kathmandu", 504901800},        // +5:30 to +5:45
        {"America/New_York", 1615705200},     // 2021 spring forward
        {"America/New_York", 1636264800},     // 2021 fall back: one local hour twice
        {"America/New_York", -21488400},      // 1969, before the epoch
        {"America/New_York", -5767200},       //
        {"Europe/London", 0},                 // the epoch, in a zone an hour off UTC then
        {"UTC0", 0},                          //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " around " + std::to_string(c.around));
        UseZone(c.zone);
        for (int direction : {1, -1}) {
            ForgetLocalTimeCache();
            int wrong = 0;
            for (std::int64_t step = -3 * 3600; step <= 3 * 3600 && wrong < 3; step += 17) {
                std::int64_t at = c.around + direction * step;
                std::string expected = Reference(at);
                std::string got = FormatTime(FileTime{at, 0, true});
                if (got != expected) {
                    ++wrong;
                    ADD_FAILURE() << "at " << at << ": " << got << " instead of " << expected;
                }
            }
            for (std::int64_t at : {c.around - 1, c.around, c.around + 1})
                EXPECT_EQ(FormatTime(FileTime{at, 0, true}), Reference(at)) << at;
        }
    }
}

// Times scattered over decades, in an order that keeps no day or hour in a row, and every
// second around leap seconds in a zone that counts them: each text is the C library's.
TEST_F(FileTimeTest, MatchesTheCLibraryForTimesScatteredOverYears) {
    struct Case {
        const char* zone;
        std::int64_t from;  // the span the times are drawn from
        std::int64_t span;
    };
    const Case cases[] = {
        {"UTC0", -2208988800, 4102444800LL + 2208988800},  // 1900 to 2100
        {"America/New_York", -2208988800, 4102444800LL + 2208988800},
        {"Australia/Lord_Howe", 0, 2145916800},
        {"Asia/Gaza", 946684800, 1262304000},
        {"Europe/Dublin", -1000000000, 3000000000},  // its winter offset is the lower one
        {"right/UTC", 78796800, 1483228826 + 86400 - 78796800},
        {"right/Europe/Berlin", 78796800, 1483228826 + 86400 - 78796800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        UseZone(c.zone);
        std::uint64_t state = 88172645463325252ULL;
        int wrong = 0;
        for (int i = 0; i < 20000 && wrong < 3; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            const std::int64_t at =
                c.from + static_cast<std::int64_t>(state % static_cast<std::uint64_t>(c.span));
            const std::string expected = Reference(at);
            const std::string got = FormatTime(FileTime{at, 0, true});
            if (got != expected) {
                ++wrong;
                ADD_FAILURE() << "at " << at << ": " << got << " instead of " << expected;
            }
        }
        // The last leap second so far, counted in the time values of the right/ zones.
        for (std::int64_t at = 1483228826 - 5; at <= 1483228826 + 5; ++at)
            EXPECT_EQ(FormatTime(FileTime{at, 0, true}), Reference(at)) << at;
    }
}

// Four digits of year hold 0000 to 9999: beyond that the nearest end is shown, never a date
// with its first digit cut off.
TEST_F(FileTimeTest, FarDatesShowTheNearestEndOfTheFormat) {
    struct Case {
        const char* zone;
        std::int64_t seconds;
        const char* expected;
    };
    const Case cases[] = {
        {"UTC0", 253402300799, "9999/12/31 23:59:59"},
        {"UTC0", 253402300800, "9999/12/31 23:59:59"},  // 10000/01/01
        {"UTC0", 253402300800 + 86400 * 400, "9999/12/31 23:59:59"},
        {"XYZ-14", 253402300799 - 3600, "9999/12/31 23:59:59"},  // already 10000 locally
        {"UTC0", INT64_MAX, "9999/12/31 23:59:59"},
        {"UTC0", -62167219200, "0000/01/01 00:00:00"},
        {"UTC0", -62167219200 + 86399, "0000/01/01 23:59:59"},
        {"UTC0", -62167219201, "0000/01/01 00:00:00"},           // the year -1
        {"XYZ+12", -62167219200 + 3600, "0000/01/01 00:00:00"},  // still -1 locally
        {"UTC0", INT64_MIN, "0000/01/01 00:00:00"},
        {"UTC0", 32503680000, "3000/01/01 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.seconds));
        UseZone(c.zone);
        EXPECT_EQ(FormatTime(FileTime{c.seconds, 0, true}), c.expected);
    }
}

TEST_F(FileTimeTest, ZeroTimeIsOlderThanAnyRealTimeAndFormatsAsTheZeroDate) {
    EXPECT_EQ(FormatTime(FileTime::zero()), "1899/12/30 00:00:00");
    EXPECT_LT(FileTime::zero(), (FileTime{-5'000'000'000, 0, true}));
    EXPECT_LT((FileTime{100, 1, true}), (FileTime{100, 2, true}));
}

}  // namespace
}  // namespace pairwell
