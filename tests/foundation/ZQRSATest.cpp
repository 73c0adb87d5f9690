/*
 * Checks RSA public-key encryption by letting the openssl command line play the other side. The
 * suite setup makes one key pair per size, and the tests share those keys through static members.
 * A test encrypts with the public PEM text, turns the hex or Base64 result back into bytes and has
 * openssl decrypt them with the private key file. Input that cannot be encrypted, whether a bad
 * key or content that is too long, must give an empty string.
 */
#include "foundation/crypto/ZQRSA.h"

#include "ToolOracle.h"
#include "platform/text/Base64.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {

plat::Bytes fromHex(std::string_view hex) {
    plat::Bytes bytes;
    // Stepping by whole pairs drops a lone last digit, which is why the tests check the length of
    // the text before decoding it.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

bool isUpperHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Key pairs made at test time; only the public half goes to the code under test.
class ZQRSATest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = std::make_unique<test::TempDir>();
        for (const int bits : {1024, 2048}) {
            const auto privatePath = privateKeyPath(bits);
            // The key is written to a file because decrypt later hands openssl its path; the
            // public half is kept in memory as PEM text.
            ASSERT_TRUE(test::toolOutput({"openssl", "genrsa", "-out", privatePath, std::to_string(bits)}));
            const auto publicPem = test::toolOutput({"openssl", "rsa", "-in", privatePath, "-pubout"});
            ASSERT_TRUE(publicPem);
            publicKeys[bits] = std::string(publicPem->begin(), publicPem->end());
        }
    }
    static void TearDownTestSuite() { dir.reset(); }

    static std::string privateKeyPath(int bits) {
        return (*dir / ("private" + std::to_string(bits) + ".pem")).string();
    }

    /// What the private key's owner reads from the cipher bytes.
    static std::optional<plat::Bytes> decrypt(int bits, const plat::Bytes& cipher, std::string_view padding) {
        // Each call overwrites the same file, so only the latest cipher is on disk.
        const auto cipherPath = *dir / "cipher.bin";
        test::writeFileBytes(cipherPath, cipher);
        return test::toolOutput({"openssl", "pkeyutl", "-decrypt", "-inkey", privateKeyPath(bits), "-in",
                                 cipherPath.string(), "-pkeyopt", "rsa_padding_mode:" + std::string(padding)});
    }

    static inline std::unique_ptr<test::TempDir> dir;
    static inline std::map<int, std::string> publicKeys;
};

}  // namespace

TEST_F(ZQRSATest, Pkcs1TakesUpToTheModulusLess11Bytes) {
    for (const auto& [bits, key] : publicKeys) {
        // PKCS #1 v1.5 encryption padding takes at least 11 bytes of the block: 1024 bits are 128
        // bytes and leave 117 for content, 2048 bits are 256 bytes and leave 245.
        const std::size_t limit = bits / 8 - 11;
        const std::string content(limit, 'x');
        const std::string hex = ZQRSA::rsaPublicKey(key, content, true);
        // The cipher is as long as the modulus, and a byte takes two hex digits: 1024 / 4 = 256
        // characters.
        ASSERT_EQ(hex.size(), std::size_t(bits / 4)) << bits;
        EXPECT_TRUE(isUpperHex(hex));
        EXPECT_EQ(decrypt(bits, fromHex(hex), "pkcs1"), test::bytesOf(content)) << bits;

        // One byte past the limit gives empty text; the content is neither cut nor split into
        // blocks.
        EXPECT_EQ(ZQRSA::rsaPublicKey(key, content + "x", true), "") << bits;
    }
}

TEST_F(ZQRSATest, Pkcs1Base64IsOneLineAndDecrypts) {
    const std::string content = "4a6f8c1e\t中文 client key";
    const std::string text = ZQRSA::rsaPublicKey(publicKeys[1024], content, false);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const auto cipher = plat::base64Decode(text);
    ASSERT_TRUE(cipher);
    ASSERT_EQ(cipher->size(), 128u);
    EXPECT_EQ(decrypt(1024, *cipher, "pkcs1"), test::bytesOf(content));
    // Random padding: the same content enciphers differently each time.
    EXPECT_NE(ZQRSA::rsaPublicKey(publicKeys[1024], content, false), text);
}

TEST_F(ZQRSATest, NoPaddingZeroFillsTheContentToTheModulus) {
    const std::string hex = ZQRSA::rsaPublickeyWithNopadding(publicKeys[1024], "abc", true);
    ASSERT_EQ(hex.size(), 256u);
    EXPECT_TRUE(isUpperHex(hex));
    plat::Bytes expected = test::bytesOf("abc");
    // The zeros follow the content: "abc" and then 125 zero bytes. Decrypting with padding mode
    // "none" returns the whole block, so the fill is visible here.
    expected.resize(128, 0);
    EXPECT_EQ(decrypt(1024, fromHex(hex), "none"), expected);
    // Deterministic: raw RSA of the same block.
    EXPECT_EQ(ZQRSA::rsaPublickeyWithNopadding(publicKeys[1024], "abc", true), hex);

    // A full block needs no fill. It works because 'a' is 0x61, while a 1024-bit modulus has its
    // top bit set, so the block is the smaller number.
    EXPECT_EQ(ZQRSA::rsaPublickeyWithNopadding(publicKeys[1024], std::string(128, 'a'), true).size(), 256u);
    EXPECT_EQ(ZQRSA::rsaPublickeyWithNopadding(publicKeys[1024], std::string(129, 'a'), true), "");
    // A block that reads as a number above the modulus cannot be enciphered.
    EXPECT_EQ(ZQRSA::rsaPublickeyWithNopadding(publicKeys[1024], std::string(128, '\xff'), true), "");
}

TEST_F(ZQRSATest, KeysThatAreNotRsaPublicKeysGiveEmptyText) {
    const auto ecPrivate = *dir / "ec.pem";
    ASSERT_TRUE(test::toolOutput(
        {"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", ecPrivate.string()}));
    // This PEM has the same "PUBLIC KEY" label as an RSA one, so the label alone cannot rule it
    // out; the kind of key inside has to be noticed.
    const auto ecPublic = test::toolOutput({"openssl", "pkey", "-in", ecPrivate.string(), "-pubout"});
    ASSERT_TRUE(ecPublic);
    const auto rsaPrivate = test::readFileBytes(privateKeyPath(1024));

    // The last entry is a genuine key cut after 100 characters, so it has a valid beginning but no
    // end line.
    const std::string keys[] = {
        "",
        "not a key",
        std::string(ecPublic->begin(), ecPublic->end()),
        std::string(rsaPrivate.begin(), rsaPrivate.end()),  // a private key block is not a "PUBLIC KEY" block
        publicKeys[1024].substr(0, 100),
    };
    for (const auto& key : keys) {
        EXPECT_EQ(ZQRSA::rsaPublicKey(key, "abc", true), "") << key;
        EXPECT_EQ(ZQRSA::rsaPublickeyWithNopadding(key, "abc", true), "") << key;
    }
}

TEST(ZQRSA, StringByteLengthCountsUtf8Bytes) {
    EXPECT_EQ(ZQRSA::stringByteLength(""), 0u);
    EXPECT_EQ(ZQRSA::stringByteLength("abc"), 3u);
    EXPECT_EQ(ZQRSA::stringByteLength("中"), 3u);
    // The three characters take 2, 3 and 4 bytes in UTF-8, 9 in all.
    EXPECT_EQ(ZQRSA::stringByteLength("é中😀"), 9u);
}
