/*
 * Turns speeds, priorities and caps into limits in two passes: the first finds the classes present
 * and the total speed, the second writes each record's limit.
 */
#include "engine/download/engine/SpeedAllocator.h"

#include <algorithm>
#include <array>

namespace engine {

void SpeedAllocator::Allocate(std::vector<Record>& records) {
    if (records.empty()) return;
    const auto count = static_cast<std::int32_t>(records.size());
    std::array<bool, 4> present{};
    std::int32_t sum = 0;
    for (const Record& record : records) {
        if (record.priority >= 0 && record.priority <= 3) present[static_cast<std::size_t>(record.priority)] = true;
        // The speeds add up in 32 bits; unsigned arithmetic keeps a
        // wrap-around defined.
        sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) + static_cast<std::uint32_t>(record.speed));
    }

    std::array<std::int32_t, 4> limits{-1, -1, -1, -1};
    if (present[0] || present[1]) {
        // Speeds 600, 300 and 300 in classes 0, 1 and 3 give 1200 / 3 / 3 = 133: class 1 gets 133
        // and class 3 gets 133 / 4 = 33.
        const std::int32_t share = sum / 3 / count;
        if (present[0]) {
            limits = {-1, share, share / 2, share / 4};
        } else {
            limits = {-1, -1, share, share / 2};
        }
    } else if (present[2]) {
        limits[3] = sum / 2 / count;
    }

    for (Record& record : records) {
        // A negative priority takes class 0's -1, though it marked no class present.
        const std::int32_t limit = limits[static_cast<std::size_t>(std::clamp(record.priority, 0, 3))];
        if (record.cap <= 0) {
            record.limit = limit;
        } else if (limit == -1) {
            record.limit = record.cap;
        } else {
            record.limit = std::min(limit, record.cap);
        }
    }
}

}  // namespace engine
