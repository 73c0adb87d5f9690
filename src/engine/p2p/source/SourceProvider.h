#pragma once

#include "engine/p2p/packet/TPeerInfo.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace plimo_p2p::detail {

/// What one `SourceProvider::Take` handed out, by kind of peer.
struct TakenCounts {
    std::int32_t taken = 0;
    /// Taken peers reached through the relay (NAT type 2 to 254).
    std::int32_t relay = 0;
    std::int32_t firstFamily = 0;
    std::int32_t otherFamily = 0;

    TakenCounts& operator+=(const TakenCounts& other);
    bool operator==(const TakenCounts&) const = default;
};

/// A holder of peers that a file download takes its sources from.
///
/// Thread contract: used by the owning file's work on the manager's worker
/// only; no locks.
class SourceProvider {
public:
    /// Whether the file took the peer.
    using Filter = std::function<bool(const TPeerInfo&)>;

    virtual ~SourceProvider() = default;

    virtual std::int32_t Count() const = 0;
    /// Takes up to `n` peers, first from `other` (when given) and then from
    /// itself; every peer looked at leaves the provider, taken or not.
    virtual TakenCounts Take(SourceProvider* other, std::int32_t n, const Filter& filter) = 0;
};

/// Offers the peers of `peers` from the front to `filter` until `n` were
/// taken or the list ends; every peer offered leaves the list.
TakenCounts TakeMatchingPeers(std::vector<TPeerInfo>& peers, std::int32_t n, const SourceProvider::Filter& filter);

}  // namespace plimo_p2p::detail
