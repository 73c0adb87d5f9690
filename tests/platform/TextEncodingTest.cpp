/*
 * Checks conversions between UTF-8 and other encodings against Python's codec, and that input
 * which cannot be converted gives nullopt.
 */
#include "platform/text/TextEncoding.h"

#include "support/Process.h"

#include <gtest/gtest.h>

TEST(TextEncoding, Gb18030MatchesPythonCodecs) {
    // Mixes two-byte Chinese characters, an accented letter and an emoji outside the 16-bit range,
    // which takes four bytes in GB18030.
    const std::string text = "中文 歌曲 €é \U0001F3B5 abc";
    const auto oracle =
        test::runProcess({"python3", "-c", "import sys; sys.stdout.buffer.write(sys.argv[1].encode('gb18030'))", text});
    ASSERT_EQ(oracle.exitCode, 0);
    const auto encoded = plat::convertEncoding(text, "UTF-8", "GB18030");
    EXPECT_EQ(encoded, oracle.output);
    EXPECT_EQ(plat::convertEncoding(oracle.output, "GB18030", "UTF-8"), text);
}

TEST(TextEncoding, GrowsItsOutputAndRefusesBadInput) {
    const std::string ascii(5000, 'a');
    const auto wide = plat::convertEncoding(ascii, "UTF-8", "UTF-32LE");
    ASSERT_TRUE(wide);
    // UTF-32 takes four bytes a character and the LE form adds no byte order mark: 5000 letters
    // become exactly 20000 bytes.
    EXPECT_EQ(wide->size(), 4 * ascii.size());
    EXPECT_EQ(plat::convertEncoding("", "UTF-8", "GB18030"), "");

    EXPECT_EQ(plat::convertEncoding("ok \xFF", "UTF-8", "GB18030"), std::nullopt);
    EXPECT_EQ(plat::convertEncoding("\xE4\xB8", "UTF-8", "GB18030"), std::nullopt);  // cut short
    EXPECT_EQ(plat::convertEncoding("abc", "UTF-8", "NO-SUCH-ENCODING"), std::nullopt);
    EXPECT_EQ(plat::convertEncoding("中", "UTF-8", "ASCII"), std::nullopt);
}
