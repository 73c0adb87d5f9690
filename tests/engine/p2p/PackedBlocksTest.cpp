/*
 * Byte buffers of packed blocks are built by hand and read back, to pin down where the reader
 * stops. An entry is a four-byte block number and a two-byte length, both little-endian, followed
 * by the payload. Cases() feeds both the reading test and the comparison with the committed fuzz
 * seeds, so a change to a case changes the expected seeds too.
 */
#include "engine/p2p/packet/PackedBlocks.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using plimo_p2p::detail::ReadPackedBlocks;

using Bytes = std::vector<std::uint8_t>;

void Append(Bytes& out, std::int32_t block, std::uint16_t length, std::uint8_t fill) {
    // The unsigned copy gives negative numbers a defined byte pattern: -1 becomes four bytes of
    // 0xFF.
    const auto index = static_cast<std::uint32_t>(block);
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(index >> shift));
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.insert(out.end(), length, fill);
}

Bytes Entries(std::initializer_list<std::pair<std::int32_t, std::uint16_t>> entries) {
    Bytes out;
    std::uint8_t fill = 1;
    for (const auto& [block, length] : entries) Append(out, block, length, fill++);
    return out;
}

struct Case {
    const char* name;
    Bytes data;
    std::vector<std::int32_t> blocks;
};

std::vector<Case> Cases() {
    Bytes cut = Entries({{4, 1024}, {5, 1024}});
    // Takes one payload byte away, so the second entry declares 1024 bytes and has 1023.
    cut.pop_back();
    return {
        {"two-entries", Entries({{4, 1024}, {5, 300}}), {4, 5}},
        {"second-length-0", Entries({{4, 1024}, {5, 0}, {6, 1024}}), {4}},
        {"negative-index", Entries({{-1, 1024}, {6, 1024}}), {}},
        {"length-above-1024", Entries({{3, 1024}, {7, 1025}}), {3}},
        {"cut-short", cut, {4}},
        {"header-only", Bytes{1, 0, 0, 0, 8}, {}},
    };
}

// The first bad entry ends the reading and is not skipped: after the zero length of block 5, the
// sound block 6 is not returned either.
TEST(PackedBlocksTest, ReadsUntilAnEntryIsOutOfBounds) {
    for (const Case& c : Cases()) {
        // 100 is above the entry count of each case, so the bounds end the reading and not the
        // count.
        const auto entries = ReadPackedBlocks(c.data, 100);
        std::vector<std::int32_t> blocks;
        for (const auto& entry : entries) {
            blocks.push_back(entry.block);
            // The entries point into the input instead of owning bytes, so the input must outlive
            // them.
            EXPECT_GE(entry.bytes.data(), c.data.data()) << c.name;
            EXPECT_LE(entry.bytes.data() + entry.bytes.size(), c.data.data() + c.data.size()) << c.name;
        }
        EXPECT_EQ(blocks, c.blocks) << c.name;
    }
    const Bytes two = Entries({{4, 1024}, {5, 10}});
    const auto entries = ReadPackedBlocks(two, 2);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[1].bytes.size(), 10U);
    EXPECT_EQ(entries[1].bytes[0], 2);
    EXPECT_EQ(ReadPackedBlocks(two, 1).size(), 1U) << "no more than the declared count";
}

TEST(PackedBlocksTest, FuzzSeedsAreTheCases) {
    std::map<std::string, Bytes> seeds;
    for (Case& c : Cases()) seeds[c.name] = std::move(c.data);
    test::expectCommittedFuzzSeeds("PackedBlockFuzz", seeds);
}

}  // namespace
