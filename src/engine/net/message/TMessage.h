#pragma once

#include "engine/net/address/TInAddr.h"

#include <cstdint>
#include <vector>

namespace communicate {

/// The view of one received message that handlers read: who sent it, and an
/// owned copy of its bytes with a read position inside.
struct TMessage {
    std::int64_t packetId = 0;
    TSockAddr source;
    /// For a forwarded fragment, the relay that handed it on (`source` is
    /// then the first sender its head claims); unset otherwise.
    TSockAddr relay;

    /// Copies `length` bytes and reads `count` of them from `offset` on. A
    /// null source empties the view. False, and the view emptied, when the
    /// read range lies outside the copy.
    bool Assign(const std::uint8_t* bytes, std::int32_t length, std::int32_t offset, std::int32_t count);
    /// The same over `bytes`, taken over instead of copied.
    bool Adopt(std::vector<std::uint8_t> bytes, std::int32_t offset, std::int32_t count);

    const std::uint8_t* Position() const { return copy_.data() + offset_; }
    std::int32_t Offset() const { return offset_; }
    std::int32_t Remaining() const { return remaining_; }
    std::int32_t Size() const { return static_cast<std::int32_t>(copy_.size()); }

private:
    std::vector<std::uint8_t> copy_;
    std::int32_t offset_ = 0;
    std::int32_t remaining_ = 0;
};

}  // namespace communicate
