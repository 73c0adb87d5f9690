/*
 * Pins the hex codec and the 16-byte hash helpers to exact bytes and text, using short
 * hand-written values and patterned arrays.
 */
#include "engine/net/common/Hash.h"
#include "engine/net/common/Hex.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(HexTest, DecodeAndEncode) {
    // An odd last digit fills the high half of its own byte: F becomes F0.
    EXPECT_EQ(HexDecode("0aF"), std::string("\x0A\xF0", 2));
    EXPECT_EQ(HexEncode(std::string("\x0A\xF0", 2)), "0AF0");
    EXPECT_EQ(HexDecode(""), "");
    // Characters outside the digits are not rejected: 'g' counts 16, 'z' 35.
    EXPECT_EQ(HexDecode("g0"), std::string("\x00", 1));
    // 35 * 16 + 35 is 595, or 0x253, and the byte keeps just 0x53.
    EXPECT_EQ(HexDecode("zz"), std::string("\x53", 1));

    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    const std::string hex = HexEncode(all);
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    EXPECT_EQ(hex.substr(hex.size() - 4), "FEFF");
    EXPECT_EQ(HexDecode(hex), all);
}

TEST(HashTest, EqualSumAndText) {
    std::array<std::uint8_t, 16> a{};
    for (int i = 0; i < 16; ++i) a[i] = static_cast<std::uint8_t>(0xF0 + i);
    auto b = a;
    EXPECT_TRUE(common::HashEqual(a, b));
    b[15] ^= 1;
    EXPECT_FALSE(common::HashEqual(a, b));
    // The low digits 0 to 15 add up to 120, so 3960 is expected: the sum is not cut to a byte.
    EXPECT_EQ(common::HashSum(a), 16 * 0xF0 + 120);
    EXPECT_EQ(common::HashToHex(a), "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");

    std::array<std::uint8_t, 16> counting{};
    for (int i = 0; i < 16; ++i) counting[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(common::HashToHex(counting), "000102030405060708090a0b0c0d0e0f") << "leading zeros kept";
    counting[7] = 0xAB;
    // With two digits a byte, byte 7 starts at character 14.
    EXPECT_EQ(common::HashToHex(counting).substr(14, 2), "ab");
}

}  // namespace
