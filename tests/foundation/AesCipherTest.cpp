/*
 * Compares the AES-CBC helpers with the openssl command-line tool, which must be available for
 * these tests to pass. Encryption is checked by enciphering the same text both ways, decryption by
 * feeding it the tool's output. The encrypting helper returns lower-case hex text, while the
 * decrypting one takes and returns raw bytes. Both give an empty result for input they refuse.
 */
#include "foundation/crypto/AesCipher.h"

#include "ToolOracle.h"
#include "foundation/crypto/HexText.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

TEST(AesCipher, MatchesOpenSslForBothKeySizes) {
    const test::TempDir dir;
    const std::string iv = "0123456789abcdef";
    const std::pair<std::string, std::string> keys[] = {
        {"16-byte-key-abcd", "-aes-128-cbc"},
        {"a-32-byte-key-for-aes-256-cbc!!!", "-aes-256-cbc"},
    };
    for (const auto& [key, cipherName] : keys) {
        // The texts are empty, shorter than a block, exactly one block, and multi-byte. The tool
        // pads by default, so 16 bytes grow to 32, or 64 hex digits, and the empty text still
        // yields one block.
        for (const std::string plain : {"", "12345", "exactly 16 bytes", "{\"userid\":\"中文\",\"x\":1}"}) {
            test::writeFileBytes(dir / "in", test::bytesOf(plain));
            // The tool expects key and IV in hex, while the helper takes their bytes directly.
            const auto expected = test::toolOutput({"openssl", "enc", cipherName, "-K", lowerHex(test::bytesOf(key)),
                                                    "-iv", lowerHex(test::bytesOf(iv)), "-in", (dir / "in").string()});
            ASSERT_TRUE(expected);
            EXPECT_EQ(AES256WithEncryptStr(plain, key, iv), lowerHex(*expected)) << cipherName << " " << plain;
        }
    }
}

TEST(AesCipher, OtherKeyOrIvLengthsGiveNothing) {
    const std::string iv(16, 'v');
    // 24 bytes is a valid AES key length and the decrypting helper accepts it, but encryption
    // takes only 16 or 32.
    EXPECT_FALSE(AES256WithEncryptStr("text", std::string(24, 'k'), iv));
    EXPECT_FALSE(AES256WithEncryptStr("text", std::string(15, 'k'), iv));
    EXPECT_FALSE(AES256WithEncryptStr("text", "", iv));
    EXPECT_FALSE(AES256WithEncryptStr("text", std::string(16, 'k'), std::string(15, 'v')));
    EXPECT_FALSE(AES256WithEncryptStr("text", std::string(16, 'k'), std::string(17, 'v')));
    // Lengths count UTF-8 bytes: 5 three-byte characters and one letter make 16.
    EXPECT_TRUE(AES256WithEncryptStr("text", "密钥密钥密k", iv));
}

TEST(AesCipher, DecryptsWhatOpenSslEnciphersWithEachKeySize) {
    const test::TempDir dir;
    const std::string iv = "fedcba9876543210";
    const std::pair<std::string, std::string> keys[] = {
        {"16-byte-key-abcd", "-aes-128-cbc"},
        {"a-24-byte-key-for-192!!!", "-aes-192-cbc"},
        {"a-32-byte-key-for-aes-256-cbc!!!", "-aes-256-cbc"},
    };
    for (const auto& [key, cipherName] : keys) {
        for (const std::string plain : {"", "a||b", "exactly 16 bytes", "文字||text"}) {
            test::writeFileBytes(dir / "in", test::bytesOf(plain));
            const auto cipher = test::toolOutput({"openssl", "enc", cipherName, "-K", lowerHex(test::bytesOf(key)),
                                                  "-iv", lowerHex(test::bytesOf(iv)), "-in", (dir / "in").string()});
            ASSERT_TRUE(cipher);
            // The result must have the padding removed: the empty text comes back as zero bytes,
            // not as a block of 16.
            EXPECT_EQ(AESDecryptWithKey(*cipher, key, iv), test::bytesOf(plain)) << cipherName << " " << plain;
        }
    }
}

TEST(AesCipher, DecryptionRefusesWrongKeysAndDamagedData) {
    const std::string key(24, 'k'), iv(16, 'v');
    const test::TempDir dir;
    test::writeFileBytes(dir / "in", test::bytesOf("some plain text of the table"));
    const auto cipher = test::toolOutput({"openssl", "enc", "-aes-192-cbc", "-K", lowerHex(test::bytesOf(key)), "-iv",
                                          lowerHex(test::bytesOf(iv)), "-in", (dir / "in").string()});
    ASSERT_TRUE(cipher);
    // CBC carries no checksum, so a wrong key of the right length shows only in the padding of the
    // last block. Key, IV and text are fixed, which keeps the outcome the same on each run.
    EXPECT_FALSE(AESDecryptWithKey(*cipher, std::string(24, 'x'), iv));
    // The 28-byte text is padded to 32; without its last byte the data is 31 long and no longer
    // whole blocks.
    EXPECT_FALSE(AESDecryptWithKey(plat::Bytes(cipher->begin(), cipher->end() - 1), key, iv));
    // Neither 20 bytes for a key nor 8 for an IV is a length AES-CBC can use.
    EXPECT_FALSE(AESDecryptWithKey(*cipher, std::string(20, 'k'), iv));
    EXPECT_FALSE(AESDecryptWithKey(*cipher, key, std::string(8, 'v')));
}
