#pragma once

#include "engine/p2p/packet/TPeerInfo.h"

#include <cstdint>

namespace plimo_p2p::detail {

/// The record of one peer of one file download: what the message adapters
/// read of it when they send to the peer.
///
/// Thread contract: owned by a file's source list; used on the manager's
/// worker only.
class DownloadSource {
public:
    static constexpr std::uint32_t kRttUnknown = 2147483647;

    explicit DownloadSource(const TPeerInfo& peer);

    const TPeerInfo& GetPeer() const { return peer_; }
    /// The network connection the peer last answered on; 0 none.
    std::uint64_t GetReplyHandle() const { return replyHandle_; }
    void SetReplyHandle(std::uint64_t handle) { replyHandle_ = handle; }
    std::uint32_t GetState() const { return state_; }
    std::uint32_t GetRtt() const { return rtt_; }
    std::int32_t GetWindowSize() const { return windowSize_; }

    /// The peer's latest push token when it was not passed on yet, which it
    /// then is; else 0.
    std::uint64_t TakePeerToken();
    /// A token the peer gave in answer to a push request.
    void SetPeerToken(std::uint64_t token) { peerToken_ = token; }
    /// Whole KiB received from the peer.
    std::int64_t GetReceivedKiB() const { return bytesReceived_ / 1024; }
    void AddReceivedBytes(std::int64_t bytes) { bytesReceived_ += bytes; }
    std::uint64_t GetPushRequestId() const { return pushRequestId_; }
    void SetPushRequestId(std::uint64_t id) { pushRequestId_ = id; }

private:
    TPeerInfo peer_;
    std::uint64_t replyHandle_ = 0;
    std::uint32_t state_;
    std::int32_t windowSize_ = 8;
    std::int64_t bytesReceived_ = 0;
    std::uint32_t rtt_ = kRttUnknown;
    std::uint64_t pushRequestId_ = 0;
    std::uint64_t peerToken_ = 0;
    std::uint64_t sentToken_ = 0;
};

}  // namespace plimo_p2p::detail
