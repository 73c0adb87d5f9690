/*
 * Checks parsing and formatting by pattern against seconds since 1970, with GMT assumed when the
 * text names no zone.
 */
#include "platform/text/DateText.h"

#include <gtest/gtest.h>

TEST(DateText, ParsesInGmtWithOptionalZone) {
    struct Case {
        const char* text;
        const char* pattern;
        std::optional<double> seconds;
    };
    // A zone ahead of GMT is subtracted: 08:00 at GMT+8 is midnight GMT, so 1577952000 - 28800 =
    // 1577923200. The nullopt rows must be refused: a zone missing from the text or not asked for
    // by the pattern, a day or hour out of range, or a zone name that is not accepted.
    const Case cases[] = {
        {"2020-01-02 08:00:00", "yyyy-MM-dd HH:mm:ss", 1577952000},
        {"2020-01-02 08:00:00 GMT", "yyyy-MM-dd HH:mm:ss z", 1577952000},
        {"2020-01-02 08:00:00 GMT+8", "yyyy-MM-dd HH:mm:ss z", 1577952000 - 8 * 3600},
        {"2020-01-02 08:00:00 GMT-05:30", "yyyy-MM-dd HH:mm:ss z", 1577952000 + 5.5 * 3600},
        {"2020/1/2 8:00:00", "yyyy/MM/dd HH:mm:ss", 1577952000},
        {"1970-01-01 00:00:00.250", "yyyy-MM-dd HH:mm:ss.SSS", 0.25},
        {"2020-01-02 08:00:00", "yyyy-MM-dd HH:mm:ss z", std::nullopt},
        {"2020-01-02 08:00:00 GMT", "yyyy-MM-dd HH:mm:ss", std::nullopt},
        {"2020-02-30 08:00:00", "yyyy-MM-dd HH:mm:ss", std::nullopt},
        {"2020-01-02 25:00:00", "yyyy-MM-dd HH:mm:ss", std::nullopt},
        {"2020-01-02 08:00:00 CET", "yyyy-MM-dd HH:mm:ss z", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto date = plat::parseDate(c.text, c.pattern);
        ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
        if (date) {
            EXPECT_DOUBLE_EQ(date->secondsSince1970, *c.seconds) << c.text;
        }
    }
}

TEST(DateText, FormatsInGmt) {
    EXPECT_EQ(plat::formatDate({1577952000.5}, "yyyyMMdd HH:mm:ss.SSS z"), "20200102 08:00:00.500 GMT");
    // Times before 1970 count backwards, so -1 is the last second of 1969.
    EXPECT_EQ(plat::formatDate({-1}, "yyyy-MM-dd HH:mm:ss"), "1969-12-31 23:59:59");
}
