/*
 * Checks a push request's lists against one shared byte budget, which ranges, blocks,
 * acknowledgements and dropped receipts draw on in that order.
 */
#include "engine/p2p/packet/PushRequest.h"

#include <algorithm>

namespace mobilep2p::push {

bool PushRequest::FitsLimits() const {
    if (newRanges.size() > kMaxNewRanges || blocksToAsk.size() > kMaxBlocksToAsk) return false;
    // Both sizes are bounded above, so the budget arithmetic stays small.
    const auto ranges = static_cast<std::int32_t>(newRanges.size());
    const auto blocks = static_cast<std::int32_t>(blocksToAsk.size());
    // With 16 ranges and 255 blocks, 1300 - 128 - 1020 leaves 152 bytes: 19 acknowledgements fit,
    // and then no dropped receipt.
    const std::int32_t afterAsks = std::max(kListBudget - 8 * ranges - 4 * blocks, 0);
    if (acknowledgements.size() > static_cast<std::size_t>(afterAsks / 8)) return false;
    const std::int32_t afterAcks = afterAsks - 8 * static_cast<std::int32_t>(acknowledgements.size());
    const std::size_t droppedLimit = static_cast<std::size_t>(std::min(255, afterAcks / 4));
    return droppedReceipts.size() <= droppedLimit;
}

}  // namespace mobilep2p::push
