/*
 * Holds remembered peers in the order they were appended and leaves the choice among them to the
 * shared matching helper.
 */
#include "engine/p2p/file/CachePeerProvider.h"

namespace plimo_p2p::detail {

void DownloadFile::CachePeerProvider::Append(const std::vector<TPeerInfo>& peers) {
    peers_.insert(peers_.end(), peers.begin(), peers.end());
}

TakenCounts DownloadFile::CachePeerProvider::Take(SourceProvider*, std::int32_t n, const Filter& filter) {
    return TakeMatchingPeers(peers_, n, filter);
}

}  // namespace plimo_p2p::detail
