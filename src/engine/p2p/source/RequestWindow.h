#pragma once

#include <array>
#include <cstdint>

namespace plimo_p2p::detail {

/// One of a peer session's two request windows: up to 16 blocks asked in one
/// data request, kept inside the session so no request allocates.
struct RequestWindow {
    static constexpr std::size_t kSlots = 16;
    static constexpr std::int32_t kFree = 0;
    static constexpr std::int32_t kRequested = 1;
    static constexpr std::int32_t kAnswered = 255;

    struct Slot {
        std::int32_t block = 0;
        std::int32_t status = kFree;
        /// Kept for the file's segment bookkeeping.
        std::int32_t value = 0;

        bool operator==(const Slot&) const = default;
    };

    std::array<Slot, kSlots> slots{};
    /// Blocks asked in the last request.
    std::int32_t asked = 0;
    /// Answers received for it.
    std::int32_t answered = 0;
    /// Kept for the file's segment bookkeeping.
    std::int32_t value = 0;
    /// Set by the file when the window is to go out at the next chance.
    bool sendPending = false;
    /// Set by the file when a refill found nothing to ask.
    bool idle = false;

    bool operator==(const RequestWindow&) const = default;

    /// Marks the first non-free slot of `block` answered; false when the
    /// window does not hold the block. `firstAnswer` tells whether the window
    /// had no answer before.
    bool Answer(std::int32_t block, bool& firstAnswer) {
        for (auto& slot : slots) {
            if (slot.block != block || slot.status == kFree) continue;
            slot.status = kAnswered;
            firstAnswer = answered == 0;
            ++answered;
            return true;
        }
        return false;
    }
};

}  // namespace plimo_p2p::detail
