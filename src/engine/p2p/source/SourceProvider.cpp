/*
 * Sums the counts of peers handed out and draws accepted peers from the front of a list.
 */
#include "engine/p2p/source/SourceProvider.h"

namespace plimo_p2p::detail {

TakenCounts& TakenCounts::operator+=(const TakenCounts& other) {
    taken += other.taken;
    relay += other.relay;
    firstFamily += other.firstFamily;
    otherFamily += other.otherFamily;
    return *this;
}

TakenCounts TakeMatchingPeers(std::vector<TPeerInfo>& peers, std::int32_t n, const SourceProvider::Filter& filter) {
    TakenCounts counts;
    std::size_t looked = 0;
    while (looked < peers.size() && counts.taken < n) {
        const TPeerInfo& peer = peers[looked++];
        if (!filter(peer)) continue;
        ++counts.taken;
        if (NeedsRelay(peer.natType)) ++counts.relay;
        if (peer.family == 1) ++counts.firstFamily;
        else ++counts.otherFamily;
    }
    // Refused peers go too: with n = 2 and the answers no, yes, yes, three peers are erased. A
    // single erase shifts the rest only once.
    peers.erase(peers.begin(), peers.begin() + static_cast<std::ptrdiff_t>(looked));
    return counts;
}

}  // namespace plimo_p2p::detail
