#include "engine/p2p/source/DownloadSource.h"

namespace plimo_p2p::detail {

namespace {

constexpr std::uint32_t kStateRelay = 0;
constexpr std::uint32_t kStateDirect = 1;

}  // namespace

DownloadSource::DownloadSource(const TPeerInfo& peer)
    : peer_(peer), state_(NeedsRelay(peer.natType) ? kStateRelay : kStateDirect) {}

std::uint64_t DownloadSource::TakePeerToken() {
    if (peerToken_ == 0 || peerToken_ == sentToken_) return 0;
    sentToken_ = peerToken_;
    return peerToken_;
}

}  // namespace plimo_p2p::detail
