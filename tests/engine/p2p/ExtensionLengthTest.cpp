/*
 * Checks the variable-length number that precedes an extension, written in the manner of UTF-8
 * with one to six bytes and up to 31 bits. Values at the edges of the lengths are encoded,
 * compared with fixed bytes and read back through a ByteBuffer. Malformed input must give no value
 * and leave the reader unusable for further parsing.
 */
#include "engine/p2p/packet/ExtensionLength.h"

#include "GoldenPackets.h"

#include <gtest/gtest.h>

namespace {

using test::PacketBytes;

// The values sit on both sides of the length limits, such as 2047 in two bytes and 2048 in three.
// For 200 the upper bits give 3 and the lower six give 8, so the bytes are C0+3 = C3 and 80+8 =
// 88.
TEST(ExtensionLengthTest, EncodesAndDecodesTheShortestForm) {
    const std::pair<std::uint32_t, PacketBytes> cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0xC2, 0x80}},
        {200, {0xC3, 0x88}},
        {2047, {0xDF, 0xBF}},
        {2048, {0xE0, 0xA0, 0x80}},
        {65535, {0xEF, 0xBF, 0xBF}},
        {65536, {0xF0, 0x90, 0x80, 0x80}},
        {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
        {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
        {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
    };
    for (const auto& [value, bytes] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(mobilep2p::push::EncodeExtensionLength(value), bytes);
        // An extra byte shows that the lead byte decides how much is read, not the end of the
        // buffer.
        PacketBytes withTail = bytes;
        withTail.push_back(0x41);
        common::ByteBuffer reader;
        reader.InitReader(withTail.data(), static_cast<std::int32_t>(withTail.size()));
        EXPECT_EQ(mobilep2p::push::ReadExtensionLength(reader), value);
        EXPECT_EQ(reader.GetPosition(), static_cast<std::int32_t>(bytes.size())) << "the tail stays unread";
        EXPECT_FALSE(reader.HasError());
    }
}

TEST(ExtensionLengthTest, MatchesTheIndependentEncoding) {
    for (const std::uint32_t value : {0u, 127u, 128u, 200u, 2047u, 2048u, 65535u, 0x7FFFFFFFu}) {
        EXPECT_EQ(mobilep2p::push::EncodeExtensionLength(value), test::Golden("extlen-" + std::to_string(value)));
    }
}

// Overlong forms are refused although their bits make sense: E0 9F BF would be 2047, which fits in
// two bytes. The trailing 0x41 in many rows tells a jump to the end from a stop just behind the
// bad bytes.
TEST(ExtensionLengthTest, RejectsLeaveTheReaderAtTheEndWithItsErrorFlag) {
    const std::pair<const char*, PacketBytes> cases[] = {
        {"overlong zero in two bytes", {0xC0, 0x80, 0x41}},
        {"overlong zero in three bytes", {0xE0, 0x80, 0x80, 0x41}},
        {"overlong 2047 in three bytes", {0xE0, 0x9F, 0xBF, 0x41}},
        {"overlong in four bytes", {0xF0, 0x8F, 0xBF, 0xBF, 0x41}},
        {"continuation byte as lead", {0x80, 0x41}},
        {"lead C1", {0xC1, 0xBF, 0x41}},
        {"lead FE", {0xFE, 0x41}},
        {"lead FF", {0xFF, 0x41}},
        {"missing continuation", {0xC3}},
        {"missing second continuation", {0xE0, 0xA0}},
        {"malformed continuation", {0xC3, 0x41, 0x41}},
        {"continuation 11xxxxxx", {0xE0, 0xA0, 0xC0, 0x41}},
        {"nothing left", {}},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        common::ByteBuffer reader;
        reader.InitReader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        EXPECT_EQ(mobilep2p::push::ReadExtensionLength(reader), std::nullopt);
        EXPECT_TRUE(reader.HasError());
        EXPECT_EQ(reader.GetPosition(), static_cast<std::int32_t>(bytes.size()));
    }
}

}  // namespace
