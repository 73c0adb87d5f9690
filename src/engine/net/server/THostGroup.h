#pragma once

#include "engine/net/server/THostEntry.h"

#include <cstdint>
#include <vector>

namespace communicate::detail {

/// The servers of one group key and what the reports taught about them.
///
/// Index 0 is the host-balance list, index k + 1 level k. Each index has one
/// history word: kUnused when the index is not in use, else a shift register
/// of results with the newest in bit 30 (1 = failure), the one before in bit
/// 29, and so on.
struct THostGroup {
    static constexpr std::uint32_t kUnused = 0xFFFFFFFF;
    static constexpr std::uint32_t kFailure = 0x40000000;
    /// Both of the newest two results were failures.
    static constexpr std::uint32_t kTwoFailures = 0x60000000;

    std::int32_t key = 0;
    std::vector<THostEntry> hostBalance;
    std::vector<std::vector<THostEntry>> levels;
    std::vector<std::uint32_t> history;
    std::int32_t current = 0;
};

}  // namespace communicate::detail
