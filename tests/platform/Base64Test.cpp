/*
 * Round-trips short byte strings through the encoder and decoder so that each padding length
 * occurs, then tries irregular input on the decoder alone.
 */
#include "platform/text/Base64.h"

#include <gtest/gtest.h>

TEST(Base64, EncodesAndDecodesWithPadding) {
    struct Case {
        std::string plain, encoded;
    };
    const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        const plat::Bytes bytes(c.plain.begin(), c.plain.end());
        EXPECT_EQ(plat::base64Encode(bytes), c.encoded);
        EXPECT_EQ(plat::base64Decode(c.encoded), bytes);
    }
    // A line break inside the text is skipped, not treated as a foreign character like the "!"
    // below.
    EXPECT_EQ(plat::base64Decode("Zm9v\nYmFy"), (plat::Bytes{'f', 'o', 'o', 'b', 'a', 'r'}));
    EXPECT_FALSE(plat::base64Decode("Zm9v!"));
    // Padding may only end the text, so two padded groups in a row are refused.
    EXPECT_FALSE(plat::base64Decode("Zg==Zg=="));
}
