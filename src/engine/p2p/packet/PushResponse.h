#pragma once

#include <cstdint>

namespace mobilep2p::push {

/// One item that a peer pushed, as push data carries it.
struct PushResponse {
    static constexpr std::uint16_t kDelayNotReported = 65535;

    /// -1: the message carries no block.
    std::int32_t pushedBlockIndex = -1;
    std::uint16_t tag = 0;
    /// Carried on the wire; the receiving side does not use it.
    std::uint8_t flag = 0;
    std::uint32_t responseCounter = 0;
    /// Carried on the wire; the receiving side does not use it.
    std::uint32_t secondCounter = 0;
    std::uint32_t receiptsProcessed = 0;
    std::uint16_t epoch = 0;
    std::uint16_t acceptedSequence = 0;
    std::uint16_t peerDelay = kDelayNotReported;
};

}  // namespace mobilep2p::push
