// The slice list's pure parts: splitting a read range over the slices, the
// check that a list tiles its file, and the JSON list the tool reads.
#include "engine/download/core/SliceListJson.h"
#include "engine/download/task/SliceList.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Checks three pure functions against literal tables: how a read range is cut into pieces per
// slice, which slice lists are accepted for a file of a given size, and which JSON lists parse.
// The first two get their input from this helper, which lays slices end to end from offset 0, so
// lengths {100, 200, 50} give offsets 0, 100 and 300 in a file of 350 bytes. Where a broken list
// is wanted, one field is spoiled afterwards. The JSON check feeds text instead.
std::vector<engine::SliceInfo> Slices(std::initializer_list<std::int64_t> lengths) {
    std::vector<engine::SliceInfo> slices;
    std::int64_t offset = 0;
    for (const std::int64_t length : lengths) {
        engine::SliceInfo slice;
        slice.index = static_cast<std::int32_t>(slices.size());
        slice.offset = offset;
        slice.length = length;
        slice.fileName = "s" + std::to_string(slice.index);
        slices.push_back(slice);
        offset += length;
    }
    return slices;
}

using Piece = std::tuple<std::size_t, std::int64_t, std::int64_t>;

TEST(SliceListTest, ReadRangesSplitOverTheSlicesTheyTouch) {
    const auto slices = Slices({100, 100, 100, 50});
    struct Case {
        std::int64_t offset, length;
        std::vector<Piece> pieces;
    };
    // A piece is the slice, the offset inside that slice and the length. For 150+100, slice 1
    // begins at 100, so its piece starts 50 in and takes the 50 bytes left there, and slice 2
    // gives the other 50. A length of -1 is open-ended and stays -1 in every piece. 340+500 is cut
    // to the 10 bytes before the end at 350; 400 lies past it.
    const Case cases[] = {
        {150, 20, {{1, 50, 20}}},
        {150, 100, {{1, 50, 50}, {2, 0, 50}}},
        {50, 300, {{0, 50, 50}, {1, 0, 100}, {2, 0, 100}, {3, 0, 50}}},
        {250, -1, {{2, 50, -1}, {3, 0, -1}}},
        {0, -1, {{0, 0, -1}, {1, 0, -1}, {2, 0, -1}, {3, 0, -1}}},
        {340, 500, {{3, 40, 10}}},
        {400, 10, {}},
        {10, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<Piece> got;
        for (const auto& piece : engine::SplitOverSlices(slices, c.offset, c.length))
            got.emplace_back(piece.slice, piece.offset, piece.length);
        EXPECT_EQ(got, c.pieces) << c.offset << "+" << c.length;
    }
}

TEST(SliceListTest, OnlyListsThatTileTheFileInsideTheirFolderAreUsable) {
    EXPECT_TRUE(engine::SliceListUsable(350, Slices({100, 200, 50})));
    EXPECT_FALSE(engine::SliceListUsable(351, Slices({100, 200, 50})));
    EXPECT_FALSE(engine::SliceListUsable(0, {}));
    // The lengths do add up to 100; the empty slice alone makes the list unusable.
    EXPECT_FALSE(engine::SliceListUsable(100, Slices({0, 100})));
    auto overflowing = Slices({100, 100});
    // This slice begins at 100, so its end does not fit in an int64 and the sum of the lengths
    // cannot be trusted to show the mismatch.
    overflowing[1].length = INT64_MAX;
    EXPECT_FALSE(engine::SliceListUsable(200, overflowing));
    // "..x" shows that leading dots are refused even where the name is no parent folder. The
    // explicit length 3 keeps the NUL, at which a plain literal would end as "a".
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "..x", "a/b", "/abs", std::string("a\0b", 3)}) {
        auto slices = Slices({100, 100});
        slices[1].fileName = name;
        EXPECT_FALSE(engine::SliceListUsable(200, slices)) << name;
    }
}

TEST(SliceListTest, JsonListIsReadWithCheckedTypes) {
    std::string error;
    // The only entry has index 10, so an index need not equal the position in the list.
    const auto slices = engine::ParseSliceListJson(
        R"([{"index": 10, "offset": 0, "length": 5, "hash": "00112233445566778899AABBCCDDEEFF",
             "urls": ["http://127.0.0.1/a"], "name": "a.part"}])",
        error);
    ASSERT_TRUE(slices) << error;
    ASSERT_EQ(slices->size(), 1u);
    EXPECT_EQ(slices->front().index, 10);
    EXPECT_EQ(slices->front().length, 5);
    EXPECT_EQ(slices->front().hash[15], 0xff);
    EXPECT_EQ(slices->front().urls, std::vector<std::string>{"http://127.0.0.1/a"});
    EXPECT_EQ(slices->front().fileName, "a.part");

    // Holds every field but the index, so the four cases built from it can fail only through their
    // index.
    const std::string good =
        R"("offset": 0, "length": 5, "hash": "00112233445566778899aabbccddeeff", "urls": [], "name": "a")";
    // 4294967296 is 2^32 and would become 0 if cut to 32 bits; 18446744073709551615 is 2^64-1 and
    // would become -1 as an int64. Both must be refused, not wrapped.
    for (
        const std::string& bad : std::vector<std::string>{
            std::string("{}"),
            std::string("[1]"),
            R"([{"index": "1", )" + good + "}]",
            R"([{"index": -1, )" + good + "}]",
            R"([{"index": 4294967296, )" + good + "}]",
            R"([{"index": 1.5, )" + good + "}]",
            std::string(R"([{"index": 1, "offset": 0, "length": 5, "hash": "0011", "urls": [], "name": "a"}])"),
            std::string(
                R"([{"index": 1, "offset": 0, "length": 5, "hash": "zz112233445566778899aabbccddeeff", "urls": [], "name": "a"}])"),
            std::string(
                R"([{"index": 1, "offset": 0, "length": 5, "hash": "00112233445566778899aabbccddeeff", "urls": [3], "name": "a"}])"),
            std::string(
                R"([{"index": 1, "offset": 0, "length": 5, "hash": "00112233445566778899aabbccddeeff", "urls": []}])"),
            std::string(
                R"([{"index": 1, "offset": 18446744073709551615, "length": 5, "hash": "00112233445566778899aabbccddeeff", "urls": [], "name": "a"}])"),
        }) {
        EXPECT_FALSE(engine::ParseSliceListJson(bad, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
