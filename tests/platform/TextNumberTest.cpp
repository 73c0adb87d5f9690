/*
 * Checks that numbers and booleans are read from the start of a text, ignoring what follows, with
 * 0 or false when nothing fits.
 */
#include "platform/text/TextNumber.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(TextNumber, IntegersReadTheLeadingNumberAndSaturate) {
    struct Case {
        const char* text;
        std::int64_t longLong;
        std::int32_t integer;
    };
    // 1234567890123 fits 64 bits but not 32, so only the narrower reading saturates.
    const Case cases[] = {
        {"42", 42, 42},
        {"  -17abc", -17, -17},
        {"+8", 8, 8},
        {"12ab", 12, 12},
        {"ab12", 0, 0},
        {"", 0, 0},
        {"1234567890123", 1234567890123, INT32_MAX},
        {"-99999999999999999999", INT64_MIN, INT32_MIN},
        {"99999999999999999999", INT64_MAX, INT32_MAX},
        {"3.9", 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::longLongValueOf(c.text), c.longLong) << c.text;
        EXPECT_EQ(plat::intValueOf(c.text), c.integer) << c.text;
    }
}

TEST(TextNumber, RealsReadTheLeadingDecimal) {
    struct Case {
        const char* text;
        double value;
    };
    // An exponent without digits is left out, so "1e" is 1; hexadecimal is not read, so "0x10"
    // stops after its 0; "1e-400" underflows to 0.
    const Case cases[] = {{"3.5", 3.5}, {" -2.5e2x", -250}, {"+.5", 0.5}, {"1e", 1},
                          {"abc", 0},   {".", 0},           {"0x10", 0},  {"1e-400", 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(plat::doubleValueOf(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isinf(plat::doubleValueOf("1e400")));
}

TEST(TextNumber, BooleansFollowTheLeadingCharacter) {
    // Leading blanks, signs and zeros are skipped: " 007" reaches its 7, while "000" has nothing
    // left.
    for (const char* yes : {"YES", "y", "true", "T", "1", " 007", "-5"}) EXPECT_TRUE(plat::boolValueOf(yes)) << yes;
    for (const char* no : {"NO", "false", "0", "", "000", "abc"}) EXPECT_FALSE(plat::boolValueOf(no)) << no;
}
