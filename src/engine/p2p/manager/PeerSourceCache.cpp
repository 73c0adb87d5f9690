/*
 * Keeps one list of peers per file text behind a single mutex, each record stamped with the tick
 * count read when it was added. Add appends at the end of a list and Take removes from the front,
 * so the longest-held peers leave first and a taken peer is gone until it is added again. Only
 * Expire looks at the stamps and erases map entries, so ageing depends on it being called
 * repeatedly.
 */
#include "engine/p2p/manager/PeerSourceCache.h"

#include "engine/net/common/TickCount.h"

#include <algorithm>

namespace plimo_p2p::detail {

namespace {

constexpr std::uint32_t kExpiryPeriodMs = 1000;
constexpr std::uint32_t kMaxAgeMs = 9999;

}  // namespace

void PeerSourceCache::Add(const std::string& text, const std::vector<TPeerInfo>& peers) {
    const std::uint32_t now = common::GetTickCount();
    std::vector<Record> added;
    added.reserve(peers.size());
    for (const TPeerInfo& peer : peers) added.push_back({now, peer});

    const std::lock_guard lock(mutex_);
    // Creates the entry when the text is new, even for an empty `peers`; the next expiry removes
    // such an empty list.
    std::vector<Record>& records = entries_[text];
    // Peers match by peerId alone, so a fresh record replaces an old one whose other fields
    // differ. Repeats within `peers` itself are not filtered.
    std::erase_if(records, [&](const Record& old) {
        return std::any_of(added.begin(), added.end(),
                           [&](const Record& fresh) { return fresh.peer.peerId == old.peer.peerId; });
    });
    records.insert(records.end(), added.begin(), added.end());
}

std::vector<TPeerInfo> PeerSourceCache::Take(const std::string& text, std::uint8_t n) {
    const std::lock_guard lock(mutex_);
    const auto entry = entries_.find(text);
    if (entry == entries_.end()) return {};
    std::vector<Record>& records = entry->second;
    const auto count = static_cast<std::ptrdiff_t>(std::min<std::size_t>(n, records.size()));
    std::vector<TPeerInfo> taken;
    taken.reserve(static_cast<std::size_t>(count));
    for (auto it = records.begin(); it != records.begin() + count; ++it) taken.push_back(it->peer);
    records.erase(records.begin(), records.begin() + count);
    return taken;
}

void PeerSourceCache::Expire() {
    const std::uint32_t now = common::GetTickCount();
    const std::lock_guard lock(mutex_);
    // Unsigned subtraction keeps the interval right when the tick count wraps: with a last run at
    // 0xFFFFFFFB and now at 5, the difference is 10 ms.
    if (lastExpiry_ && static_cast<std::uint32_t>(now - *lastExpiry_) < kExpiryPeriodMs) return;
    lastExpiry_ = now;
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        std::erase_if(entry->second, [now](const Record& record) {
            // A record aged exactly 9999 ms stays; at 10000 ms it goes.
            return static_cast<std::uint32_t>(now - record.stamp) > kMaxAgeMs;
        });
        entry = entry->second.empty() ? entries_.erase(entry) : std::next(entry);
    }
}

bool PeerSourceCache::IsEmpty() const {
    const std::lock_guard lock(mutex_);
    return entries_.empty();
}

}  // namespace plimo_p2p::detail
