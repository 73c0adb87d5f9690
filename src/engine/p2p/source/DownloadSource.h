#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/udp/ForwardTargets.h"
#include "engine/p2p/packet/PushRequest.h"
#include "engine/p2p/packet/PushResponse.h"
#include "engine/p2p/packet/TPeerInfo.h"
#include "engine/p2p/packet/TResponseSetSumID.h"
#include "engine/p2p/source/DownloadPusher.h"
#include "engine/p2p/source/RequestWindow.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace plimo_p2p::detail {

class SessionHost;

/// The session of one peer of one file download: who the peer is, how far
/// the connect handshake has come, the two request windows, the connect and
/// data retries, and the measured round trip and speed.
///
/// Thread contract: owned by a file's source list; used on the manager's
/// worker only.
class DownloadSource {
public:
    static constexpr std::uint32_t kRttUnknown = 2147483647;

    enum State : std::uint32_t {
        kConnectingByRelay = 0,
        kConnectingDirect = 1,
        kConnected = 2,
        kReceiving = 3,
        kSizeMismatch = 4,
        kExhausted = 5,
        kConnectedSizeUnknown = 6,
    };

    static constexpr std::uint32_t kConnectIntervalMs = 2500;
    static constexpr std::uint32_t kDataIntervalMs = 2500;
    /// A relayed peer with a 64-bit id is asked again sooner before its
    /// first byte.
    static constexpr std::uint32_t kFirstDataIntervalMs = 800;
    static constexpr std::int32_t kDirectConnectAttempts = 2;
    static constexpr std::int32_t kRelayConnectAttempts = 3;
    static constexpr std::uint16_t kPushExtension = 257;
    /// Connect and call-me sequences remembered for the reply check.
    static constexpr std::size_t kRememberedSequences = 3;

    explicit DownloadSource(const TPeerInfo& peer);

    const TPeerInfo& GetPeer() const { return peer_; }
    bool NeedsRelay() const { return detail::NeedsRelay(peer_.natType); }
    bool IsNat255() const { return peer_.natType == 255; }
    bool IsFirstFamily() const { return peer_.family == 1; }
    /// A relayed peer with a 64-bit id that has sent no byte yet.
    bool IsSilentWidePeer() const;

    /// The network connection the peer last answered on; 0 none.
    std::uint64_t GetReplyHandle() const { return replyHandle_; }
    void SetReplyHandle(std::uint64_t handle) { replyHandle_ = handle; }
    std::uint32_t GetState() const { return state_; }
    std::uint32_t GetRtt() const { return rtt_; }
    std::int32_t GetAttempts() const { return attempts_; }
    std::uint32_t GetTimerStart() const { return timerStart_; }
    std::uint32_t GetTimerInterval() const { return timerInterval_; }
    std::int32_t GetWindowSize() const { return windowSize_; }
    void SetWindowSize(std::int32_t size) { windowSize_ = size; }
    const std::string& GetName() const { return name_; }
    std::int64_t GetPeerFileSize() const { return peerFileSize_; }
    bool SupportsPush() const { return supportsPush_; }
    bool IsCachePeer() const { return cachePeer_; }
    void SetCachePeer() { cachePeer_ = true; }
    std::int64_t GetBytesReceived() const { return bytesReceived_; }
    std::int64_t GetSpeed() const { return speed_; }
    std::uint32_t GetDataStart() const { return dataStart_; }
    std::int32_t GetWaitCount() const { return waitCount_; }
    std::int32_t GetWaitTotal() const { return waitTotal_; }
    std::uint32_t GetWaitStart() const { return waitStart_; }

    RequestWindow& WindowA() { return windowA_; }
    RequestWindow& WindowB() { return windowB_; }

    /// Above 20480 bytes/s with more than 32768 bytes received.
    bool IsFast() const;
    /// One time-out step; false when the session is to be given up.
    bool CheckTimeout(SessionHost& host, std::int32_t dataRetryLimit);
    void OnConnectReply(std::uint16_t port, std::int64_t peerFileSize, std::uint32_t replyTick,
                        std::span<const TExtensionData> extensions, const communicate::TInAddr& address);
    /// Whether a connect reply from `from` may be taken. A peer of NAT type
    /// 2 or more moves to where its reply came from, and anyone can make a
    /// reply claim any sender: it moves only to an address a forward
    /// request may reach, or stays where it is.
    bool MayMoveTo(const communicate::TSockAddr& from) const;
    /// Lets forward requests reach the peer for as long as the session lives.
    void KeepForwardTarget(communicate::detail::ForwardTargets::Registration registration) {
        forwardTarget_ = std::move(registration);
    }
    /// The name is kept only when not empty.
    void SetConnected(const std::string& name, bool sizeUnknown);
    void SetSizeMismatch() { state_ = kSizeMismatch; }
    void ClearName() { name_.clear(); }
    /// Where the peer answered a call-me from.
    void SetAddress(const communicate::TInAddr& address, std::uint16_t port) {
        peer_.addr = address;
        peer_.port = port;
    }
    void SetExhausted() { state_ = kExhausted; }
    /// Exhausted, and dropped by the next time-out sweep.
    void GiveUp() {
        state_ = kExhausted;
        timerStart_ = 0;
    }
    /// Enters data state with fresh timers, as the source lists do.
    void StartReceiving();
    void OnBlockData(std::int32_t bytes, std::uint64_t pushRequestId, std::uint64_t peerToken);
    /// Counts one block the peer sent, `useful` when it was stored; true
    /// once the useless ones (out of range, cut short, already held) make
    /// up so much of what the peer sends that it costs more than it gives.
    bool CountDelivery(bool useful);
    void UpdateSpeed();
    std::uint32_t MarkWaitStart();
    void EndWait(SessionHost& host);
    /// The window to request next after an answer for `block`, or null.
    RequestWindow* OnBlockReply(std::int32_t block);

    /// The peer's latest push token when it was not passed on yet, which it
    /// then is; else 0.
    std::uint64_t TakePeerToken();
    /// Whole KiB received from the peer.
    std::int64_t GetReceivedKiB() const { return bytesReceived_ / 1024; }
    std::uint64_t GetPushRequestId() const { return pushRequestId_; }
    void SetPushRequestId(std::uint64_t id) { pushRequestId_ = id; }

    // Request bookkeeping that the file keeps on the session.
    bool IsIdle() const { return idle_; }
    void SetIdle(bool idle) { idle_ = idle; }
    std::int32_t GetRequestPasses() const { return requestPasses_; }
    void CountRequestPass() { ++requestPasses_; }
    /// Blocks asked, and among them those found still outstanding at a
    /// refill, since the last window adjustment.
    std::int32_t GetSentCount() const { return sentCount_; }
    std::int32_t GetLateCount() const { return lateCount_; }
    void AddSent(std::int32_t blocks) { sentCount_ += blocks; }
    void AddLate(std::int32_t blocks) { lateCount_ += blocks; }
    void ResetRequestCounters() { sentCount_ = lateCount_ = 0; }
    bool WasAsked() const { return asked_; }
    void MarkAsked() { asked_ = true; }
    std::uint32_t GetLastRequestTime() const { return lastRequestTime_; }
    void SetLastRequestTime(std::uint32_t tick) { lastRequestTime_ = tick; }

    // The push exchange, for peers that offered it.
    /// A pusher exists and has not failed.
    bool HasActivePusher() const;
    /// False when the peer does not support push; otherwise makes the pusher
    /// with `callback` unless one exists.
    bool EnsurePusher(DownloadPusher::RequestCallback callback);
    /// Whether the peer may be given more to push.
    bool CanPush() const;
    bool PusherAddBlocks(const std::vector<std::uint32_t>& blocks);
    bool PusherPushRange(std::uint32_t firstBlock, std::uint32_t count);
    /// Appends the blocks the pusher has not delivered.
    void StopPusher(std::vector<std::uint32_t>& notReceived);
    void SetPushRate(std::int32_t rate);
    /// See `DownloadPusher::SetWindow`.
    void SetPushWindow(std::uint32_t blocks);
    void OnPushResponse(const mobilep2p::push::PushResponse& response, DownloadPusher::RequestTiming timing);
    void SendOwedPushRequest();
    const DownloadPusher* GetPusher() const { return pusher_.get(); }

    /// Remembers a connect or call-me sequence sent to the peer; the oldest
    /// of more than three is forgotten.
    void RememberSequence(std::uint64_t sequence);
    bool SentSequence(std::uint64_t sequence) const;

private:
    /// The connect step of states 0 and 1; false once the attempts are used.
    bool RetryConnect(SessionHost& host, bool relay);

    TPeerInfo peer_;
    std::uint64_t replyHandle_ = 0;
    std::string name_;
    std::int64_t peerFileSize_ = 0;
    std::uint32_t state_;
    std::uint32_t timerStart_ = 0;
    std::uint32_t timerInterval_ = 0;
    std::int32_t attempts_ = 0;
    std::int32_t windowSize_ = 8;
    RequestWindow windowA_;
    RequestWindow windowB_;
    std::int64_t bytesReceived_ = 0;
    std::uint32_t dataStart_ = 0;
    std::uint32_t speedSampleTime_ = 0;
    std::int64_t speedSampleBytes_ = 0;
    std::int64_t speed_ = 0;
    std::uint32_t sendTime_;
    std::uint32_t rtt_ = kRttUnknown;
    std::uint32_t waitStart_ = 0;
    std::int32_t waitCount_ = 0;
    std::int32_t waitTotal_ = 0;
    std::uint64_t pushRequestId_ = 0;
    std::uint64_t peerToken_ = 0;
    std::uint64_t sentToken_ = 0;
    bool supportsPush_ = false;
    bool cachePeer_ = false;
    bool idle_ = false;
    bool asked_ = false;
    std::int32_t requestPasses_ = 0;
    /// Recent deliveries; both halve as they grow, so old ones fade.
    std::int32_t usefulDeliveries_ = 0;
    std::int32_t uselessDeliveries_ = 0;
    std::int32_t sentCount_ = 0;
    std::int32_t lateCount_ = 0;
    std::uint32_t lastRequestTime_ = 0;
    /// Shared so that a request callback can finish while the session goes.
    std::shared_ptr<DownloadPusher> pusher_;
    std::array<std::uint64_t, kRememberedSequences> sequences_{};
    std::size_t sequenceCount_ = 0;
    communicate::detail::ForwardTargets::Registration forwardTarget_;
};

}  // namespace plimo_p2p::detail
