/*
 * Holds UTF-8 text to UTF-16 measure: lengths and cut ranges count code units, not bytes or
 * characters, and conversions must keep the text whole.
 */
#include "platform/text/Utf16.h"

#include <gtest/gtest.h>

TEST(Utf16, LengthsCountCodeUnits) {
    EXPECT_EQ(plat::utf16Length(""), 0u);
    EXPECT_EQ(plat::utf16Length("abc"), 3u);
    EXPECT_EQ(plat::utf16Length("歌词"), 2u);      // two units, six bytes
    EXPECT_EQ(plat::utf16Length("a😀b"), 4u);       // the emoji takes a surrogate pair
    EXPECT_EQ(plat::utf16Length("\xff\xfe"), 2u);  // malformed bytes count one each
}

TEST(Utf16, SubstringsTakeUtf16Ranges) {
    struct Case {
        const char* text;
        std::size_t location, length;
        const char* expected;
    };
    // The units of "a😀b" are a, high half, low half, b. Two units from 2 take a lone low half,
    // which comes out as U+FFFD, then b. Ranges past the end are clipped.
    const Case cases[] = {
        {"hello", 1, 3, "ell"},   {"歌词同步", 1, 2, "词同"}, {"a😀b", 1, 2, "😀"},
        {"a😀b", 2, 2, "\uFFFDb"}, {"abc", 2, 10, "c"},        {"abc", 5, 1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::utf16Substring(c.text, c.location, c.length), c.expected) << c.text;
}

TEST(Utf16, ConversionsRoundTripAndValidate) {
    const std::string text = "x歌😀";
    EXPECT_EQ(plat::fromUtf16(plat::toUtf16(text)), text);
    EXPECT_EQ(plat::toUtf16(text).size(), 4u);
    EXPECT_TRUE(plat::isValidUtf8(text));
    EXPECT_TRUE(plat::isValidUtf8("\uFFFD"));
    // A stray byte, two cut sequences, an overlong slash and an encoded surrogate.
    for (const char* bad : {"\xff", "\xc3", "\xe6\xad", "\xc0\xaf", "\xed\xa0\x80"})
        EXPECT_FALSE(plat::isValidUtf8(bad));
    EXPECT_EQ(plat::latin1ToUtf8("a\xe9"), "aé");
}
