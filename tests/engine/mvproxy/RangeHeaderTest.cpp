// The Range reader against the header lists players send and the ones they
// should not; its cases are also the fuzz target's seeds.
#include "engine/mvproxy/RangeHeader.h"

#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

namespace {

// start and end both -1 mean that no usable range was found. An end of -1 beside another start
// means open-ended, and a negative start such as -500 asks for the last 500 bytes.
struct Case {
    // Serves as the failure label and as the seed's key, so it must be unique: a repeated name
    // would overwrite the earlier seed in the map.
    const char* seed;
    communicate::HeaderList headers;
    std::int64_t start;
    std::int64_t end;
};

// The reader knows no file size, so 900-5000 is expected back unclamped. The first header with the
// bytes unit decides: another unit is passed over, but a list of ranges gives none even when a
// valid header follows.
const Case kCases[] = {
    {"none", {}, -1, -1},
    {"open", {{"Range", "bytes=100-"}}, 100, -1},
    {"closed", {{"Range", "bytes=100-199"}}, 100, 199},
    {"past_end", {{"Range", "bytes=900-5000"}}, 900, 5000},
    {"at_size", {{"Range", "bytes=1000-"}}, 1000, -1},
    {"suffix", {{"Range", "bytes=-500"}}, -500, -1},
    {"reversed", {{"Range", "bytes=200-100"}}, -1, -1},
    {"any_case", {{"rAnGe", "BYTES=100-199"}}, 100, 199},
    {"overflow_start", {{"Range", "bytes=99999999999999999999-"}}, -1, -1},
    {"overflow_end", {{"Range", "bytes=5-99999999999999999999"}}, -1, -1},
    {"spaces_before_numbers", {{"Range", "bytes= 7-  9"}}, 7, 9},
    {"spaces_around_dash", {{"Range", "bytes= 10 - 20 "}}, 10, 20},
    {"space_before_open_end", {{"Range", "bytes=7 -"}}, 7, -1},
    {"many_ranges_give_none", {{"Range", "bytes=0-1,5-6"}, {"Range", "bytes=9-"}}, -1, -1},
    {"many_ranges_spaced", {{"Range", "bytes=0-1 , 5-6"}}, -1, -1},
    {"trailing_junk", {{"Range", "bytes=0-1x"}}, -1, -1},
    {"other_unit_skipped", {{"Range", "items=1-2"}, {"range", "bytes=3-4"}}, 3, 4},
    {"negative_end", {{"Range", "bytes=5--3"}}, -1, -1},
    {"suffix_with_end", {{"Range", "bytes=-5-9"}}, -1, -1},
    {"no_number", {{"Range", "bytes=x-1"}}, -1, -1},
    {"other_header", {{"Ranges", "bytes=1-2"}, {"Content-Range", "bytes=1-2"}}, -1, -1},
};

TEST(RangeHeaderTest, ReadsTheFirstByteRangeHeader) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.seed);
        const RangeRequest range = ParseRangeHeader(c.headers);
        EXPECT_EQ(range.start, c.start);
        EXPECT_EQ(range.end, c.end);
    }
}

// The fuzz input is header lines "name: value\n".
TEST(RangeHeaderTest, FuzzSeedsAreTheTablesCases) {
    std::map<std::string, std::string> seeds;
    for (const Case& c : kCases) {
        std::string text;
        // Header order is kept, as it decides the result. A case without headers gives an empty
        // seed.
        for (const auto& [name, value] : c.headers) text += name + ": " + value + "\n";
        seeds[c.seed] = text;
    }
    // A case added, renamed or changed above needs its committed seed updated too, or this check
    // fails.
    test::expectCommittedFuzzSeeds("RangeHeaderFuzz", seeds);
}

}  // namespace
