/*
 * Pins down how a byte buffer behaves at its edges, as a reader over given bytes and as a writer
 * into fixed memory. A transfer that goes past the end is cut short, the call returns what it
 * could move, and an error flag is raised. Initialising again clears that flag and starts over,
 * which lets one object serve several parts of a test.
 */
#include "engine/net/common/ByteBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>

namespace {

TEST(ByteBufferTest, ReaderCutShortSetsTheErrorFlagForGood) {
    const std::uint8_t data[] = {0x34, 0x12, 0x56};
    common::ByteBuffer reader;
    reader.InitReader(data, 3);
    EXPECT_TRUE(reader.IsReading());
    EXPECT_EQ(reader.ReadU16(), 0x1234);
    EXPECT_FALSE(reader.HasError());
    // The low byte comes first, so 0x34 0x12 read as 0x1234 above; the lone 0x56 becomes the low
    // byte with zero above it.
    EXPECT_EQ(reader.ReadU16(), 0x56) << "one byte left is the value";
    EXPECT_TRUE(reader.HasError());
    EXPECT_EQ(reader.GetPosition(), 3);
    reader.SetPosition(0);
    EXPECT_EQ(reader.ReadString(2), "") << "the error flag stays until a new initialisation";
    EXPECT_TRUE(reader.ReadBlob(1).empty());
}

TEST(ByteBufferTest, ReadsZeroFillWhatIsMissing) {
    const std::uint8_t data[] = {1, 2, 3, 4, 5};
    common::ByteBuffer reader;
    reader.InitReader(data, 5);
    std::array<std::uint8_t, 4> out{};
    EXPECT_EQ(reader.Read(out.data(), 3), 3);
    // The 0xEE filler proves that the zeros come from Read and were not there before.
    out.fill(0xEE);
    EXPECT_EQ(reader.Read(out.data(), 4), 2);
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{4, 5, 0, 0}));
    EXPECT_TRUE(reader.HasError());
    out.fill(0xEE);
    EXPECT_EQ(reader.Read(out.data(), 4), 0) << "at the end";
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(reader.ReadU8(), 0);

    reader.InitReader(data, 5);
    EXPECT_EQ(reader.Skip(0), 0);
    // A negative count does not move back, and the skip of 2 after it still leads to the bytes 3
    // and 4.
    EXPECT_EQ(reader.Skip(-4), 0);
    EXPECT_EQ(reader.Skip(2), 2);
    EXPECT_EQ(reader.ReadString(2), std::string("\x03\x04"));
    const std::uint8_t* ref = nullptr;
    std::int32_t count = 0;
    // One byte is left of the 9 asked for and the call still succeeds, so callers must go by
    // `count`, not by their request.
    EXPECT_TRUE(reader.ReadRef(9, ref, count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ref, data + 4) << "points into the buffer";
    EXPECT_TRUE(reader.HasError());
    EXPECT_FALSE(reader.ReadRef(1, ref, count));
}

TEST(ByteBufferTest, PositionsOutsideTheBufferHaveNoBytes) {
    const std::uint8_t data[] = {9, 8, 7};
    for (const std::int32_t position : {-1, 3, 1000}) {
        common::ByteBuffer reader;
        reader.InitReader(data, 3);
        reader.SetPosition(position);
        EXPECT_EQ(reader.ReadU8(), 0) << position;
        EXPECT_EQ(reader.Skip(1), 0) << position;
        EXPECT_TRUE(reader.HasError()) << position;
    }
}

TEST(ByteBufferTest, WriterFillsTheGapAndStopsAtTheCapacity) {
    std::array<std::uint8_t, 4> memory{0xEE, 0xEE, 0xEE, 0xEE};
    common::ByteBuffer writer;
    writer.InitWriter(memory.data(), 4, 0);
    writer.SetPosition(2);
    const std::uint8_t source[] = {1, 2, 3, 4};
    // Starting at 2 in a memory of 4 leaves room for two bytes; bytes 0 and 1, which the position
    // jumped over, are zeroed.
    EXPECT_EQ(writer.Write(source, 4), 2);
    EXPECT_EQ(memory, (std::array<std::uint8_t, 4>{0, 0, 1, 2}));
    EXPECT_TRUE(writer.HasError());
    EXPECT_EQ(writer.GetSize(), 4);
    EXPECT_EQ(writer.Write(source, 1), 0) << "at the capacity";

    writer.InitWriter(memory.data(), 4, 0);
    const std::uint32_t value = 0x0A0B0C0D;
    EXPECT_EQ(writer.Write(&value, 4), 4);
    EXPECT_EQ(memory, (std::array<std::uint8_t, 4>{0x0D, 0x0C, 0x0B, 0x0A})) << "little-endian";
    EXPECT_FALSE(writer.HasError());
    writer.SetPosition(-2);
    EXPECT_EQ(writer.Write(source, 1), 0);
    EXPECT_TRUE(writer.HasError());
}

TEST(ByteBufferTest, SeekOrigins) {
    std::array<std::uint8_t, 16> memory{};
    common::ByteBuffer writer;
    writer.InitWriter(memory.data(), 16, 0);
    writer.Write("abcdef", 6);
    EXPECT_EQ(writer.Seek(2, 0), 2);
    EXPECT_EQ(writer.Seek(3, 1), 5);
    // Origin 2 counts from the 6 bytes written, not from the capacity of 16: 6 - 1 = 5.
    EXPECT_EQ(writer.Seek(-1, 2), 5);
    // An unknown origin also drops the old position, so a valid seek must follow before anything
    // can be written.
    EXPECT_EQ(writer.Seek(0, 3), -1);
    EXPECT_EQ(writer.GetPosition(), -1);
    // A position past 32 bits is no position, not a wrapped one.
    writer.Seek(5, 0);
    EXPECT_EQ(writer.Seek(std::numeric_limits<std::int32_t>::max(), 1), -1);
    EXPECT_EQ(writer.Seek(std::numeric_limits<std::int32_t>::max(), 2), -1);
    EXPECT_EQ(writer.Write("x", 1), 0) << "nothing is written at no position";
}

}  // namespace
