/*
 * Checks DESEncrypt and DESDecrypt with the openssl command line tool as an independent oracle.
 * Both sides encipher the same bytes under the same key text, the results are compared, and the
 * cipher text is deciphered again to close the round trip. The remaining tests pin which key bytes
 * matter and which inputs make DESDecrypt return nothing.
 */
#include "foundation/crypto/DesCipher.h"

#include "ToolOracle.h"
#include "foundation/crypto/HexText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

/// The DES key that a key text stands for: its first 8 UTF-8 bytes, zero-filled.
std::string desKeyHex(std::string_view keyText) {
    // Starting from eight zero bytes does the padding: "abcde" ends up as 6162636465000000 in hex.
    plat::Bytes key(8, 0);
    std::copy_n(keyText.begin(), std::min<std::size_t>(keyText.size(), 8), key.begin());
    return lowerHex(key);
}

std::optional<plat::Bytes> opensslDes(const test::TempDir& dir, const plat::Bytes& input, std::string_view keyText,
                                      bool decrypt) {
    test::writeFileBytes(dir / "in", input);
    // OpenSSL 3 keeps single DES in its legacy provider, and naming one provider stops the default
    // from loading by itself, so both are named. -K takes the raw key in hex, which keeps salt and
    // key derivation out of the comparison.
    std::vector<std::string> argv = {
        "openssl",          "enc", "-des-ecb",           "-provider", "legacy", "-provider", "default", "-K",
        desKeyHex(keyText), "-in", (dir / "in").string()};
    if (decrypt) argv.push_back("-d");
    return test::toolOutput(argv);
}

}  // namespace

TEST(DesCipher, MatchesOpenSslByteForByte) {
    const test::TempDir dir;
    // The fourth text is exactly eight bytes long, two characters of three bytes each and two
    // letters.
    const std::string keys[] = {"abcdefgh", "abcde", "a much longer application key of 32", "密钥ab", ""};
    for (const auto& key : keys) {
        for (const std::size_t size : {0, 1, 7, 8, 9, 100, 4096}) {
            const plat::Bytes plain = test::randomBytes(size, static_cast<std::uint32_t>(size));
            const auto cipher = DESEncrypt(plain, key);
            ASSERT_TRUE(cipher) << key << " " << size;
            // Padding adds 1 to 8 bytes, so a full block still grows: 7 gives 8, 8 gives 16.
            EXPECT_EQ(cipher->size(), size / 8 * 8 + 8);
            EXPECT_EQ(cipher, opensslDes(dir, plain, key, false)) << key << " " << size;
            EXPECT_EQ(DESDecrypt(*cipher, key), plain) << key << " " << size;
        }
    }
}

TEST(DesCipher, OnlyTheFirstEightKeyBytesCount) {
    const plat::Bytes plain = test::bytesOf(R"({"config": "local copy"})");
    EXPECT_EQ(DESEncrypt(plain, "abcdefgh-one"), DESEncrypt(plain, "abcdefgh-two"));
    // The explicit length 8 keeps the three NULs, which a plain literal would lose.
    EXPECT_EQ(DESEncrypt(plain, "abcde"), DESEncrypt(plain, std::string("abcde\0\0\0", 8)));
    // DES ignores the lowest bit of each key byte. 'e' (0x65) and 'f' (0x66) also differ in the
    // next bit, so these are different keys, which 'd' and 'e' would not be.
    EXPECT_NE(DESEncrypt(plain, "abcde"), DESEncrypt(plain, "abcdf"));
}

TEST(DesCipher, WrongKeyOrDamagedDataGivesNothing) {
    const plat::Bytes plain = test::bytesOf(R"({"userid": 12345, "token": "t"})");
    const auto cipher = DESEncrypt(plain, "the right key");
    ASSERT_TRUE(cipher);
    EXPECT_FALSE(DESDecrypt(*cipher, "a wrong key"));

    // The 31 bytes of text make 32 of cipher, so dropping one leaves a partial block.
    plat::Bytes truncated(cipher->begin(), cipher->end() - 1);
    EXPECT_FALSE(DESDecrypt(truncated, "the right key"));
    EXPECT_FALSE(DESDecrypt({}, "the right key"));
}
