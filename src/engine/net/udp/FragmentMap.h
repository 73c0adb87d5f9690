#pragma once

#include "engine/net/message/TRecvPacket.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace communicate::detail {

/// The fragments of messages that have not all arrived, by packet id.
/// Bounded: a message not complete within `kExpiryMs` of its first fragment
/// is dropped, and of more than `kMaxEntries` partial messages the oldest
/// goes, so a sender of endless first fragments cannot fill memory.
///
/// Thread contract: every operation takes the map's lock; the listener
/// thread fills it while senders read missing masks.
class FragmentMap {
public:
    static constexpr std::size_t kMaxEntries = 256;
    static constexpr std::uint32_t kExpiryMs = 10'000;

    /// Where a fragment belongs in its message.
    struct Descriptor {
        std::int32_t total = 0;
        std::int32_t index = 0;
        std::int32_t count = 0;
    };

    /// Takes over the packet's payload into the slot of the fragment's index;
    /// a repeated index replaces the earlier payload. False, and nothing
    /// taken, for a count of 0 or above 32 on a new id or an index not below
    /// the entry's count.
    bool Add(TRecvPacket& packet, const Descriptor& fragment);
    /// Every fragment present; false for an unknown id.
    bool IsComplete(std::int64_t id) const;
    /// The sum of the slot lengths when it equals the announced total, else
    /// -1 (also for an unknown id).
    std::int32_t GetLength(std::int64_t id) const;
    /// The slot payloads in index order, back to back, as far as `capacity`
    /// allows; the count copied.
    std::int32_t CopyTo(std::int64_t id, std::uint8_t* buffer, std::int32_t capacity) const;
    void Remove(std::int64_t id);
    /// Bit i set while fragment i is missing; 0 for an unknown id.
    std::uint32_t GetMissingMask(std::int64_t id) const;
    std::size_t Size() const;

private:
    struct Slot {
        std::vector<std::uint8_t> payload;
        std::int32_t readPos = 0;
        std::int32_t length = 0;
    };
    struct Entry {
        std::int32_t count = 0;
        std::uint32_t missingMask = 0;
        std::int32_t total = 0;
        std::vector<Slot> slots;
        std::uint32_t firstSeenMs = 0;
        std::uint64_t sequence = 0;
    };

    void DropStale(std::uint32_t now);
    void DropOldest();

    mutable std::mutex mutex_;
    std::map<std::int64_t, Entry> entries_;
    std::uint64_t nextSequence_ = 0;
};

}  // namespace communicate::detail
