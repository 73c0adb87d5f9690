/*
 * Checks how byte ranges given as offset and length merge into a sorted set without overlaps, and
 * how that set answers questions about present and missing bytes. The first test runs a table of
 * additions, each on a fresh set; the second asks for covered and missing parts of sets with known
 * gaps.
 */
#include "engine/download/stream/RangeSet.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using engine::ByteRange;
using engine::RangeSet;
using Ranges = std::vector<ByteRange>;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct AddCase {
    const char* name;
    Ranges added;  // in order, as (offset, length)
    Ranges expected;
};

TEST(RangeSetTest, AddMerges) {
    const AddCase cases[] = {
        {"touching", {{0, 100}, {100, 100}}, {{0, 200}}},
        {"bridging", {{0, 200}, {300, 100}, {150, 200}}, {{0, 400}}},
        {"apart", {{300, 10}, {0, 10}, {100, 10}}, {{0, 10}, {100, 10}, {300, 10}}},
        {"inside", {{0, 100}, {10, 20}}, {{0, 100}}},
        {"swallowing", {{10, 5}, {30, 5}, {50, 5}, {0, 100}}, {{0, 100}}},
        {"extending left", {{50, 50}, {20, 40}}, {{20, 80}}},
        {"one short of touching", {{0, 10}, {11, 10}}, {{0, 10}, {11, 10}}},
        {"empty lengths", {{0, 0}, {5, -3}}, {}},
        {"end past 64 bits", {{kMax - 5, 10}, {1, kMax}}, {}},
        {"end at the largest offset", {{kMax - 10, 10}}, {{kMax - 10, 10}}},
    };
    for (const AddCase& c : cases) {
        RangeSet set;
        // Order matters: in the bridging case 150 to 350 arrives last and joins 0 to 200 with 300
        // to 400. A range whose end would pass kMax is ignored, while one ending exactly there is
        // kept.
        for (const ByteRange& r : c.added) set.Add(r.offset, r.length);
        Ranges got;
        set.ToVector(got);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(set.Empty(), c.expected.empty()) << c.name;
    }
}

TEST(RangeSetTest, Lookups) {
    RangeSet whole;
    whole.Add(0, 200);
    EXPECT_EQ(whole.ContinuousLength(50), 150);
    EXPECT_EQ(whole.ContinuousLength(200), 0);
    EXPECT_EQ(whole.ContinuousLength(-1), 0);

    RangeSet two;
    two.Add(100, 100);
    two.Add(300, 100);
    EXPECT_EQ(two.TotalLength(), 200);
    // One list serves all the lookups, so each call has to replace the earlier result, also when
    // it finds nothing.
    Ranges list;
    EXPECT_TRUE(two.GetMissing(0, 500, list));
    EXPECT_EQ(list, (Ranges{{0, 100}, {200, 100}, {400, 100}}));
    EXPECT_TRUE(two.GetCovered(150, 200, list));
    EXPECT_EQ(list, (Ranges{{150, 50}, {300, 50}}));
    EXPECT_FALSE(two.GetCovered(200, 100, list)) << "exactly the gap";
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(two.GetMissing(120, 50, list)) << "all present";
    EXPECT_FALSE(two.GetCovered(150, 0, list));
    // Bytes 390 to 399 are present, so only the ten from 400 are missing.
    EXPECT_TRUE(two.GetMissing(390, 20, list));
    EXPECT_EQ(list, (Ranges{{400, 10}}));

    two.Clear();
    EXPECT_TRUE(two.Empty());
    EXPECT_FALSE(two.GetCovered(0, 10, list));
    EXPECT_TRUE(two.GetMissing(0, 10, list));
    EXPECT_EQ(list, (Ranges{{0, 10}}));
}

}  // namespace
