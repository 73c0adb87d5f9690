// The bandwidth share of the running downloads by priority class and cap.
#include "engine/download/engine/SpeedAllocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Record = engine::SpeedAllocator::Record;

// Record i is expected to get limit i, so both lists need the same length and order. The rows
// leave the limit out, since Allocate fills it in.
struct AllocationCase {
    const char* name;
    std::vector<Record> records;  // key, priority, speed, cap
    std::vector<std::int32_t> limits;
};

// The expected numbers fit the mean speed of all records, cut by class. In the first case 1500000
// / 3 gives 500000, and a third of that is 166666. With priority 0 on top the mean of 300000 gives
// 100000, then half for each class below. A best class of 2 leaves class 3 half of 200000.
TEST(SpeedAllocatorTest, BestClassRunsFreeAndLowerClassesShareTheAverage) {
    const std::vector<AllocationCase> cases = {
        {"priority 1 over two of priority 2",
         {{"a", 1, 900000, 0}, {"b", 2, 300000, 0}, {"c", 2, 300000, 0}},
         {-1, 166666, 166666}},
        {"a cap below the share wins",
         {{"a", 1, 900000, 0}, {"b", 2, 300000, 50000}, {"c", 2, 300000, 0}},
         {-1, 50000, 166666}},
        {"a cap above the share changes nothing",
         {{"a", 1, 900000, 0}, {"b", 2, 300000, 200000}, {"c", 2, 300000, 0}},
         {-1, 166666, 166666}},
        {"a cap on the free class becomes its limit",
         {{"a", 1, 900000, 70000}, {"b", 2, 300000, 0}, {"c", 2, 300000, 0}},
         {70000, 166666, 166666}},
        {"only priority 3", {{"a", 3, 500000, 0}, {"b", 3, 100, 0}}, {-1, -1}},
        {"priority 0 holds the others in steps",
         {{"a", 0, 1200000, 0}, {"b", 1, 0, 0}, {"c", 2, 0, 0}, {"d", 3, 0, 0}},
         {-1, 100000, 50000, 25000}},
        {"priority 2 holds only class 3", {{"a", 2, 400000, 0}, {"b", 3, 0, 0}}, {-1, 100000}},
        {"above 3 counts as no class but is held like 3", {{"a", 1, 600000, 0}, {"b", 7, 0, 0}}, {-1, 50000}},
        {"a cap of 0 or below is none", {{"a", 1, 600000, 0}, {"b", 2, 0, -5}}, {-1, 100000}},
    };
    // Taken by value because the table is const and Allocate writes the limits into the records.
    for (auto c : cases) {
        engine::SpeedAllocator::Allocate(c.records);
        std::vector<std::int32_t> limits;
        for (const Record& record : c.records) limits.push_back(record.limit);
        EXPECT_EQ(limits, c.limits) << c.name;
    }
}

}  // namespace
