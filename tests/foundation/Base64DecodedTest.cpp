#include "foundation/crypto/Base64Decoded.h"

#include "ToolOracle.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

TEST(Base64Decoded, LenientCases) {
    const std::pair<std::string, std::string> cases[] = {
        {"YWJj", "abc"},
        {"YW\nJj", "abc"},
        {"YWI=", "ab"},
        {"YWI", ""},         // incomplete group without "=" is dropped
        {"YWJjYWI", "abc"},  // ... but earlier groups stay
        {"YW=Jj", "a"},      // the first "=" ends the text
        {"YQ==", "a"},
        {"YWJjZA==", "abcd"},
        {"Y*W J\r\nj!", "abc"},  // stray characters are skipped
        {"", ""},
        {"Y=", ""},  // one value cannot stand for a byte
        {"YWJjY=", ""},
        {"/+/+", "\xff\xef\xfe"},
    };
    for (const auto& [encoded, decoded] : cases) {
        EXPECT_EQ(base64Decoded(test::bytesOf(encoded)), test::bytesOf(decoded)) << encoded;
    }
}

TEST(Base64Decoded, ReadsWrappedOutputOfOpenSsl) {
    const test::TempDir dir;
    const plat::Bytes bytes = test::randomBytes(1000, 3);
    test::writeFileBytes(dir / "plain", bytes);
    const auto encoded = test::toolOutput({"openssl", "base64", "-in", (dir / "plain").string()});
    ASSERT_TRUE(encoded);
    ASSERT_NE(std::count(encoded->begin(), encoded->end(), '\n'), 0);  // lines of 64 characters
    EXPECT_EQ(base64Decoded(*encoded), bytes);
}
