/*
 * Collects the fragments of each message in an entry keyed by packet id, with a mask of the
 * missing indexes and one slot per index. Add creates entries and is also where stale or surplus
 * ones are dropped. Readers then ask IsComplete and GetLength, copy the message out and call
 * Remove; the lock is released between those calls, so an entry may vanish in between.
 */
#include "engine/net/udp/FragmentMap.h"

#include "engine/net/common/TickCount.h"
#include "engine/net/udp/UdpFrame.h"

#include <algorithm>
#include <cstring>

namespace communicate::detail {

namespace {

// Three fragments give binary 111. A full 32 is handled apart because shifting a 32-bit value by
// 32 is undefined.
std::uint32_t AllMissing(std::int32_t count) { return count >= kMaxFragments ? 0xFFFFFFFFu : (1u << count) - 1; }

}  // namespace

bool FragmentMap::Add(TRecvPacket& packet, const Descriptor& fragment) {
    std::lock_guard lock(mutex_);
    const std::uint32_t now = common::GetTickCount();
    DropStale(now);
    auto found = entries_.find(packet.packetId);
    if (found == entries_.end()) {
        if (fragment.count < 1 || fragment.count > kMaxFragments) return false;
        if (fragment.index < 0 || fragment.index >= fragment.count) return false;
        if (entries_.size() >= kMaxEntries) DropOldest();
        Entry entry;
        // The first fragment to arrive fixes count and total; later ones are checked only against
        // this count.
        entry.count = fragment.count;
        entry.missingMask = AllMissing(fragment.count);
        entry.total = fragment.total;
        entry.firstSeenMs = now;
        entry.sequence = nextSequence_++;
        found = entries_.emplace(packet.packetId, std::move(entry)).first;
    }
    Entry& entry = found->second;
    if (fragment.index < 0 || fragment.index >= entry.count) return false;
    // Clearing a bit twice changes nothing, so a duplicate is harmless: 111 without index 1 is
    // 101.
    entry.missingMask &= ~(1u << fragment.index);
    if (entry.slots.empty()) entry.slots.resize(static_cast<std::size_t>(entry.count));
    Slot& slot = entry.slots[static_cast<std::size_t>(fragment.index)];
    slot.payload = std::move(packet.payload);
    slot.readPos = packet.readPos;
    slot.length = packet.length;
    return true;
}

bool FragmentMap::IsComplete(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    return found != entries_.end() && found->second.missingMask == 0;
}

std::int32_t FragmentMap::GetLength(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return -1;
    // Summed in 64 bits so that large slot lengths cannot overflow before the comparison.
    std::int64_t sum = 0;
    for (const Slot& slot : found->second.slots) sum += slot.length;
    return sum == found->second.total ? static_cast<std::int32_t>(sum) : -1;
}

std::int32_t FragmentMap::CopyTo(std::int64_t id, std::uint8_t* buffer, std::int32_t capacity) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end() || !buffer) return 0;
    std::int32_t copied = 0;
    for (const Slot& slot : found->second.slots) {
        // A missing fragment has length 0 and leaves no gap, so only a complete message is copied
        // faithfully.
        const std::int32_t n = std::min(slot.length, capacity - copied);
        if (n <= 0) continue;
        std::memcpy(buffer + copied, slot.payload.data() + slot.readPos, static_cast<std::size_t>(n));
        copied += n;
    }
    return copied;
}

void FragmentMap::Remove(std::int64_t id) {
    std::lock_guard lock(mutex_);
    entries_.erase(id);
}

std::uint32_t FragmentMap::GetMissingMask(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    return found == entries_.end() ? 0 : found->second.missingMask;
}

std::size_t FragmentMap::Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void FragmentMap::DropStale(std::uint32_t now) {
    // Unsigned subtraction survives a wrap of the tick count: 0x100 - 0xFFFFFF00 is 0x200.
    std::erase_if(entries_, [now](const auto& item) { return now - item.second.firstSeenMs >= kExpiryMs; });
}

void FragmentMap::DropOldest() {
    // The sequence orders entries created within the same tick.
    const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a.second.sequence < b.second.sequence;
    });
    if (oldest != entries_.end()) entries_.erase(oldest);
}

}  // namespace communicate::detail
