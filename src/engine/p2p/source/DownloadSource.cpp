/*
 * Drives one peer's session in a file download from connect attempts to block delivery, while the
 * host passed in does the sending. `CheckTimeout` is its clock: it ticks the pusher and, once the
 * session's timer has run out or none is set, repeats the step the state calls for or reports the
 * session as over. Connecting and receiving share one timer and attempt counter, which
 * `SetConnected` and `StartReceiving` reset between stages. `OnConnectReply` records what the
 * reply says but leaves the state to those two. Push work is handed to a pusher that
 * `EnsurePusher` must have made first.
 */
#include "engine/p2p/source/DownloadSource.h"

#include "engine/net/common/TickCount.h"
#include "engine/net/udp/ForwardPolicy.h"
#include "engine/p2p/common/BlockTicks.h"
#include "engine/p2p/common/Trace.h"
#include "engine/p2p/source/SessionHost.h"

#include <algorithm>
#include <utility>

namespace plimo_p2p::detail {

namespace {

constexpr std::uint32_t kDataTimerCap = 2500;
constexpr std::uint32_t kDataTimerBase = 1250;
constexpr std::int64_t kFastSpeed = 20480;
constexpr std::int64_t kFastBytes = 32768;
// A peer is judged on this many blocks at least; late resends and blocks
// HTTP brought first make a few useless ones from honest peers too.
constexpr std::int32_t kJudgedDeliveries = 64;
// With 64 deliveries, 16 useful and 48 useless still pass, as 48 is not above 3 * 16; 15 and 49 do
// not, as 49 is above 45.
constexpr std::int32_t kUselessPerUseful = 3;
// Halving at this total leaves about 512, well over the 64 needed, so the peer can still be judged
// right after it.
constexpr std::int32_t kRememberedDeliveries = 1024;

// Peers of these NAT types are reached where their connect reply came from.
bool MovesWithReply(std::uint8_t natType) { return natType >= 2; }

}  // namespace

DownloadSource::DownloadSource(const TPeerInfo& peer)
    : peer_(peer),
      state_(detail::NeedsRelay(peer.natType) ? kConnectingByRelay : kConnectingDirect),
      sendTime_(NowTick()) {}

bool DownloadSource::IsSilentWidePeer() const {
    return NeedsRelay() && (peer_.peerId >> 32) != 0 && bytesReceived_ == 0;
}

bool DownloadSource::CountDelivery(bool useful) {
    ++(useful ? usefulDeliveries_ : uselessDeliveries_);
    if (usefulDeliveries_ + uselessDeliveries_ >= kRememberedDeliveries) {
        usefulDeliveries_ /= 2;
        uselessDeliveries_ /= 2;
    }
    return usefulDeliveries_ + uselessDeliveries_ >= kJudgedDeliveries &&
           uselessDeliveries_ > kUselessPerUseful * usefulDeliveries_;
}

bool DownloadSource::IsFast() const { return speed_ > kFastSpeed && bytesReceived_ > kFastBytes; }

bool DownloadSource::CheckTimeout(SessionHost& host, std::int32_t dataRetryLimit) {
    // Ticked ahead of the timer check, so the pusher gets its periodic step even while the
    // session's own timer is still running.
    if (pusher_ && !pusher_->Tick()) host.StopPushes(*this);
    // A zero start means no timer is set and the step is due at once. The unsigned subtraction
    // stays right when the tick count wraps.
    if (timerStart_ != 0 && common::GetTickCount() - timerStart_ < timerInterval_) return true;
    replyHandle_ = 0;
    bool keep = false;
    switch (state_) {
        case kConnectingByRelay: keep = RetryConnect(host, true); break;
        case kConnectingDirect: keep = RetryConnect(host, false); break;
        case kConnected:
        case kConnectedSizeUnknown: return true;
        case kReceiving:
            // Counts repeats since the last block, as `OnBlockData` clears the counter. With a
            // limit of 3, three time-outs ask again and the fourth ends the session.
            if (attempts_++ >= dataRetryLimit) break;
            timerInterval_ = IsSilentWidePeer() ? kFirstDataIntervalMs : kDataIntervalMs;
            timerStart_ = NowTick();
            host.RequestBlocks(*this, windowA_, false);
            keep = true;
            break;
        // A size mismatch or an exhausted session ends here, but only once its timer has run out;
        // `GiveUp` clears the timer so that the next call gets here.
        default: break;
    }
    // Closes an open wait without counting it, so a later `EndWait` adds nothing for a session
    // that was given up.
    if (!keep) waitStart_ = 0;
    return keep;
}

bool DownloadSource::RetryConnect(SessionHost& host, bool relay) {
    // The first attempt goes out with no timer set, the others 2500 ms apart: a relayed peer is
    // tried at about 0, 2500 and 5000 ms and given up at 7500, a direct one at 5000.
    if (attempts_++ >= (relay ? kRelayConnectAttempts : kDirectConnectAttempts)) return false;
    sendTime_ = NowTick();
    const std::int32_t error = relay ? host.SendCallMe(*this) : host.SendConnect(*this);
    timerInterval_ = kConnectIntervalMs;
    timerStart_ = NowTick();
    const std::string address = peer_.addr.ToString();
    const auto id = static_cast<long long>(peer_.peerId);
    // A failed send is only traced. It still uses up an attempt and waits the full interval before
    // the next one.
    if (error == 0) {
        Trace(
            relay ? "第 %d 次发送连接请求 Peer(%s:%d %lld NT:%d)[中转]" : "第 %d 次发送连接请求 Peer(%s:%d %lld NT:%d)",
            attempts_, address.c_str(), peer_.port, id, peer_.natType);
    } else {
        Trace(relay ? "第 %d 次发送连接请求 Peer(%s:%d %lld NT:%d)失败[中转]，错误代码：%d"
                    : "第 %d 次发送连接请求 Peer(%s:%d %lld NT:%d)失败，错误代码：%d",
              attempts_, address.c_str(), peer_.port, id, peer_.natType, error);
    }
    return true;
}

void DownloadSource::OnConnectReply(std::uint16_t port, std::int64_t peerFileSize, std::uint32_t replyTick,
                                    std::span<const TExtensionData> extensions, const communicate::TInAddr& address) {
    // Zero marks the measurement as taken, so a repeated reply leaves the round trip alone until
    // another attempt sets the send time.
    if (sendTime_ != 0) {
        rtt_ = replyTick - sendTime_;
        sendTime_ = 0;
    }
    peerFileSize_ = peerFileSize;
    // `MayMoveTo` has to be asked before this: once the address is stored here, the same sender
    // equals the known one and passes without the policy check.
    if (MovesWithReply(peer_.natType)) {
        peer_.addr = address;
        peer_.port = port;
    }
    if (std::any_of(extensions.begin(), extensions.end(),
                    [](const TExtensionData& extension) { return extension.tag == kPushExtension; })) {
        supportsPush_ = true;
    }
}

bool DownloadSource::MayMoveTo(const communicate::TSockAddr& from) const {
    if (!MovesWithReply(peer_.natType) || (from.addr == peer_.addr && from.port == peer_.port)) return true;
    return communicate::detail::IsForwardTargetAllowed(from.addr, from.port);
}

void DownloadSource::SetConnected(const std::string& name, bool sizeUnknown) {
    timerStart_ = 0;
    timerInterval_ = 0;
    attempts_ = 0;
    state_ = sizeUnknown ? kConnectedSizeUnknown : kConnected;
    if (!name.empty()) name_ = name;
}

// With the timer cleared, the next `CheckTimeout` asks for `windowA_` again at once unless a block
// has arrived and set the timer first.
void DownloadSource::StartReceiving() {
    state_ = kReceiving;
    dataStart_ = NowTick();
    speedSampleTime_ = dataStart_;
    timerStart_ = 0;
    timerInterval_ = 0;
    attempts_ = 0;
}

void DownloadSource::OnBlockData(std::int32_t bytes, std::uint64_t pushRequestId, std::uint64_t peerToken) {
    // Unsigned on purpose: an unmeasured round trip wraps to 1248 ms.
    timerInterval_ = std::min(2 * rtt_ + kDataTimerBase, kDataTimerCap);
    timerStart_ = NowTick();
    attempts_ = 0;
    bytesReceived_ += bytes;
    // A token counts only when it comes with the current push request id; zero stands for no
    // token.
    if (pushRequestId == pushRequestId_ && peerToken != 0 && peerToken != peerToken_) peerToken_ = peerToken;
}

void DownloadSource::UpdateSpeed() {
    const std::uint32_t now = common::GetTickCount();
    const std::uint32_t elapsed = now - speedSampleTime_;
    // Avoids dividing by zero and keeps the old sample, so bytes that came within the same tick
    // count in the next one.
    if (elapsed == 0) return;
    // The speed since the last sample, not over the whole session: 51200 bytes in 500 ms give
    // 102400 bytes/s.
    speed_ = (bytesReceived_ - speedSampleBytes_) * 1000 / elapsed;
    speedSampleTime_ = now;
    speedSampleBytes_ = bytesReceived_;
}

std::uint32_t DownloadSource::MarkWaitStart() {
    waitStart_ = NowTick();
    return waitStart_;
}

void DownloadSource::EndWait(SessionHost& host) {
    // Zero means no wait is open, so calling this twice counts a wait once.
    if (waitStart_ == 0) return;
    const auto elapsed = static_cast<std::int32_t>(common::GetTickCount() - waitStart_);
    waitTotal_ += elapsed;
    ++waitCount_;
    host.AddConnectWait(1, elapsed, NeedsRelay());
    waitStart_ = 0;
}

// `windowB_` is tried only when `windowA_` does not take the block. The window returned is the
// opposite of the one answered, so the two take turns.
RequestWindow* DownloadSource::OnBlockReply(std::int32_t block) {
    bool first = false;
    if (windowA_.Answer(block, first)) return first || windowA_.sendPending ? &windowB_ : nullptr;
    if (windowB_.Answer(block, first)) return first || windowB_.sendPending ? &windowA_ : nullptr;
    return nullptr;
}

// Only the last token passed on is remembered, so an older one that comes back after another is
// handed out again.
std::uint64_t DownloadSource::TakePeerToken() {
    if (peerToken_ == 0 || peerToken_ == sentToken_) return 0;
    sentToken_ = peerToken_;
    return peerToken_;
}

bool DownloadSource::HasActivePusher() const { return pusher_ && !pusher_->HasFailed(); }

bool DownloadSource::EnsurePusher(DownloadPusher::RequestCallback callback) {
    if (!supportsPush_) return false;
    // A failed pusher is kept rather than replaced, so true does not mean that it can still push;
    // `HasActivePusher` tells.
    if (!pusher_) pusher_ = std::make_shared<DownloadPusher>(std::move(callback));
    return true;
}

bool DownloadSource::CanPush() const {
    if (!supportsPush_) return false;
    // No pusher yet counts as ready, so that a caller can go on to make one.
    if (!pusher_) return true;
    return !pusher_->HasFailed() && !pusher_->IsBusy();
}

bool DownloadSource::PusherAddBlocks(const std::vector<std::uint32_t>& blocks) {
    return pusher_ && pusher_->RequestBlocks(blocks);
}

bool DownloadSource::PusherPushRange(std::uint32_t firstBlock, std::uint32_t count) {
    return pusher_ && pusher_->PushRange(firstBlock, count);
}

void DownloadSource::StopPusher(std::vector<std::uint32_t>& notReceived) {
    if (pusher_) pusher_->Stop(notReceived);
}

void DownloadSource::SetPushRate(std::int32_t rate) {
    if (pusher_) pusher_->SetRate(rate);
}

void DownloadSource::SetPushWindow(std::uint32_t blocks) {
    if (pusher_) pusher_->SetWindow(blocks);
}

void DownloadSource::OnPushResponse(const mobilep2p::push::PushResponse& response,
                                    DownloadPusher::RequestTiming timing) {
    if (pusher_) pusher_->OnResponse(response, timing);
}

void DownloadSource::SendOwedPushRequest() {
    if (pusher_) pusher_->SendOwedRequest();
}

void DownloadSource::RememberSequence(std::uint64_t sequence) {
    // The count keeps growing and picks the slot modulo 3, so the fourth sequence overwrites the
    // first.
    sequences_[sequenceCount_ % kRememberedSequences] = sequence;
    ++sequenceCount_;
}

bool DownloadSource::SentSequence(std::uint64_t sequence) const {
    // Limits the search to slots already written; otherwise a sequence of 0 would match the zeros
    // the array starts with.
    const std::size_t held = std::min(sequenceCount_, kRememberedSequences);
    return std::find(sequences_.begin(), sequences_.begin() + static_cast<std::ptrdiff_t>(held), sequence) !=
           sequences_.begin() + static_cast<std::ptrdiff_t>(held);
}

}  // namespace plimo_p2p::detail
