#pragma once

#include <cstdint>
#include <vector>

namespace mobilep2p::push {

/// The body of a push request: what the receiving side asks the pushing peer
/// for and what it has received.
struct PushRequest {
    struct Range {
        std::uint32_t firstBlock = 0;
        std::uint32_t count = 0;
    };
    struct Acknowledgement {
        std::uint32_t blockIndex = 0;
        std::uint16_t tag = 0;
        std::uint16_t ageMs = 0;
    };

    static constexpr std::size_t kMaxNewRanges = 16;
    static constexpr std::size_t kMaxBlocksToAsk = 255;
    /// Bytes that the ranges, blocks, acknowledgements and dropped receipts
    /// of one request may take together.
    static constexpr std::int32_t kListBudget = 1300;
    static constexpr std::uint16_t kNoRate = 65535;

    std::uint16_t epoch = 0;
    std::uint16_t firstNewSequence = 0;
    std::vector<Range> newRanges;
    std::vector<std::uint32_t> blocksToAsk;
    std::uint16_t rate = kNoRate;
    std::uint32_t receiptCount = 0;
    std::uint32_t acknowledgementStart = 0;
    std::vector<Acknowledgement> acknowledgements;
    std::uint32_t droppedStart = 0;
    std::vector<std::uint32_t> droppedReceipts;
    std::uint32_t highestResponseCounter = 0;

    /// True when the lists stay within their limits and the byte budget.
    bool FitsLimits() const;
};

}  // namespace mobilep2p::push
