#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

/// Shares the bandwidth of the running downloads by priority class: the best
/// class present runs free and each lower class is held to a fraction of the
/// average current speed; a task's own speed cap only ever lowers its limit.
/// Keeps nothing from one pass to the next.
class SpeedAllocator {
public:
    struct Record {
        std::string key;
        std::int32_t priority = 0;  // 0 highest .. 3; above 3 is limited like 3
        std::int32_t speed = 0;     // smoothed bytes per second
        std::int32_t cap = 0;       // bytes per second, 0 or below: none
        std::int32_t limit = -1;    // the result, -1 for none
    };

    /// Fills the limit of every record.
    static void Allocate(std::vector<Record>& records);
};

}  // namespace engine
