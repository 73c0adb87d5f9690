/*
 * Covers two generators over the same 62 characters: a seeded one whose output is pinned exactly,
 * and a secure one that can only be judged by length, alphabet and distribution.
 */
#include "foundation/crypto/RandomStringGenerator.h"

#include <gtest/gtest.h>

#include <map>

namespace {
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
}

TEST(RandomStringGenerator, SeededStringsAreFixed) {
    struct Case {
        std::uint64_t seed;
        std::size_t len;
        std::string text;
    };
    // Seeds 61 and 62 with length 1 show the wrap: index 61 is '9', the last character, and 62
    // modulo 62 is 0, which is 'a'.
    const Case cases[] = {
        {1, 8, "bbcehlqw"}, {1700000000, 32, "0M3kBS9qHYfwN4lCTarIZgxO5mDUbsJ0"}, {1, 0, ""}, {61, 1, "9"},
        {62, 1, "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(RandomStringGenerator::generateString(c.seed, c.len), c.text) << c.seed;
    // Long strings wrap the 64-bit arithmetic without leaving the alphabet.
    const std::string wrapped = RandomStringGenerator::generateString(UINT64_MAX, 1000);
    EXPECT_EQ(wrapped.find_first_not_of(kAlphabet), std::string::npos);
}

TEST(RandomStringGenerator, SecureStringsAreUniformOverTheAlphabet) {
    // Length 0 must still give a string, an empty one, and not a missing result.
    for (const std::size_t len : {0, 1, 32, 65}) {
        const auto text = RandomStringGenerator::generateSecureString(len);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->size(), len);
        EXPECT_EQ(text->find_first_not_of(kAlphabet), std::string::npos);
    }
    EXPECT_NE(RandomStringGenerator::generateSecureString(32), RandomStringGenerator::generateSecureString(32));

    // 1000 expected per character, standard deviation about 31: a modulo bias
    // (+25 % for the first characters) or a missing character stands out.
    const auto text = RandomStringGenerator::generateSecureString(62000);
    ASSERT_TRUE(text);
    std::map<char, int> counts;
    for (const char c : *text) ++counts[c];
    // Checked first because a character that did not occur has no map entry, so the loop below
    // would pass over it.
    ASSERT_EQ(counts.size(), kAlphabet.size());
    for (const auto& [c, count] : counts) {
        EXPECT_GT(count, 800) << c;
        // Taking a random byte modulo 62 would give the first eight characters 5 chances in 256,
        // about 1211 of 62000, which is above this limit.
        EXPECT_LT(count, 1200) << c;
    }
}
