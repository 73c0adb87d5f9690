#pragma once

#include "engine/p2p/packet/PushRequest.h"
#include "engine/p2p/packet/PushResponse.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace plimo_p2p::detail {

/// The receiving side of a push exchange with one peer: cuts the wanted
/// blocks into numbered ranges, announces them, asks again for blocks that
/// did not arrive in time and acknowledges every block it got with its age,
/// so that the sender can measure the path. Everything it says goes out in
/// one `PushRequest` handed to the request callback.
///
/// With a window set, it paces the peer: ranges are cut to a fraction of the
/// window and announced only while the blocks the peer may still have on the
/// way fit in it, so a burst never outgrows the receiving socket's buffer;
/// a block skipped by later ones is asked again about one measured round
/// trip later instead of after the re-ask delay, and a tail that stops
/// coming for a few round trips is asked again at once.
///
/// Times are steady-clock readings through `plat::Clock`, in nanoseconds.
///
/// Thread contract: no lock; owned (shared) by its `DownloadSource` and used
/// only from the owning file's work on the manager's worker.
class DownloadPusher {
public:
    /// When the request a response calls for goes out.
    enum class RequestTiming {
        kNow,
        /// Once the worker's batch of responses is read (`SendOwedRequest`):
        /// a batch's acknowledgements share one request instead of one each.
        kAfterBatch,
    };

    using RequestCallback = std::function<bool(const mobilep2p::push::PushRequest&)>;

    static constexpr std::uint32_t kMaxBlocksPerRange = 1024;
    static constexpr std::uint32_t kMaxPushBlocks = 32768;
    static constexpr std::uint32_t kBusyOutstanding = 200;
    static constexpr std::int32_t kMaxRate = 65534;
    static constexpr std::int64_t kRequestIntervalMs = 250;
    /// A window is announced in ranges of about this fraction of it, so the
    /// announcements follow the acknowledgements closely.
    static constexpr std::uint32_t kRangesPerWindow = 4;

    explicit DownloadPusher(RequestCallback callback);

    /// False when failed or when `count` exceeds 32768 blocks.
    bool PushRange(std::uint32_t firstBlock, std::uint32_t count);
    /// Asks for `blocks` with the next request, sent at once.
    bool RequestBlocks(const std::vector<std::uint32_t>& blocks);
    void OnResponse(const mobilep2p::push::PushResponse& response, RequestTiming timing = RequestTiming::kNow);
    /// Sends the request a deferred response called for, if no other
    /// request has gone out since.
    bool SendOwedRequest();
    /// The periodic step; false when the pusher has failed.
    bool Tick();
    /// Hands back every block not received and starts a new epoch.
    void Stop(std::vector<std::uint32_t>& notReceived);
    /// Returns the previous rate.
    std::int32_t SetRate(std::int32_t rate);
    /// The most blocks announced and neither received nor presumed lost at
    /// once; 0 announces every range as soon as it is pushed. Ranges pushed
    /// from then on are cut to a quarter of it.
    void SetWindow(std::uint32_t blocks);
    std::uint32_t GetWindow() const { return window_; }
    /// Blocks announced and neither received nor presumed lost.
    std::uint32_t GetInFlight() const;
    bool IsBusy() const { return outstanding_ > kBusyOutstanding; }
    bool HasFailed() const { return failed_; }

    /// Milliseconds after which a lost block is asked again.
    std::uint32_t ReaskDelayMs() const;
    std::uint32_t GetOutstanding() const { return outstanding_; }
    std::uint32_t GetEpoch() const { return epoch_; }
    std::uint32_t GetRequestCounter() const { return requestCounter_; }
    std::uint32_t GetAcceptedSequence() const { return acceptedSequence_; }
    std::uint32_t GetReceiptBase() const { return receiptBase_; }
    std::size_t GetReceiptCount() const { return receipts_.size(); }
    std::size_t GetRangeCount() const { return ranges_.size(); }
    std::int32_t GetPeerDelay() const { return peerDelay_; }
    std::int32_t GetResponseInterval() const { return responseInterval_; }
    std::int32_t GetRate() const { return rate_; }
    /// Smoothed time from announcing a range to its first block (paced
    /// pushes only); -1 until measured.
    std::int64_t GetRoundTripNs() const { return roundTripNs_; }
    /// Nanoseconds after which a block skipped by later ones is asked again.
    std::int64_t GapReaskDelayNs() const;
    /// Nanoseconds without a new block after which a range's tail is
    /// presumed lost: a few round trips once a paced push measured one,
    /// else the re-ask delay.
    std::int64_t StallDelayNs() const;

private:
    struct BlockState {
        std::uint32_t block = 0;
        bool received = false;
        /// Whether the index waits in the range's missing list.
        bool missing = false;
        std::int64_t reaskDeadline = 0;
        /// Doublings of the wait before the next re-ask; grows only while
        /// the wait is below the re-ask delay.
        std::uint8_t timesAsked = 0;
    };
    struct Range {
        std::uint32_t firstBlock = 0;
        std::uint32_t count = 0;
        std::uint32_t sequence = 0;
        std::int64_t deadline = 0;
        std::vector<BlockState> blocks;
        std::int32_t nextExpected = 0;
        std::int32_t highestReceived = -1;
        /// Indexes inside the range, in the order they are asked again.
        std::deque<std::uint32_t> missing;
        /// When it was first announced; 0 while held back by the window.
        std::int64_t announced = 0;
        std::uint32_t received = 0;
        /// Blocks in the missing list not received yet.
        std::uint32_t presumedLost = 0;

        bool IsComplete() const { return nextExpected == static_cast<std::int32_t>(count); }
        bool Holds(std::uint32_t block) const { return block >= firstBlock && block - firstBlock < count; }
        /// Appends the indexes from `from` to `to` (exclusive) that are not
        /// missing yet, due at `deadline`.
        void AddMissing(std::int32_t from, std::int32_t to, std::int64_t deadline);
        /// Where an index due at `due` goes in the missing list.
        std::deque<std::uint32_t>::iterator FirstDueAfter(std::int64_t due);
    };
    struct Receipt {
        std::uint32_t block = 0;
        std::uint16_t tag = 0;
        std::uint16_t timesSent = 0;
        std::int64_t receiveTime = 0;
    };

    static std::int64_t Now();
    std::int64_t ReaskDelayNs() const;
    bool SendRequest();
    /// Announces the held-back ranges that fit in the window.
    void ReleaseRanges(std::int64_t now);
    bool IsReleased(const Range& range) const { return range.sequence <= releasedSequence_; }
    /// With a measured round trip: blocks of ranges announced before
    /// `range` that are still awaited after its block arrived were lost on
    /// the way, as the peer pushes in announcement order.
    void MarkEarlierTailsMissing(const Range& range, std::int64_t due);
    bool HasDueReask(std::int64_t now) const;
    bool HasRoomToRelease() const;
    void CollectDueReasks(std::vector<std::uint32_t>& out, std::int64_t now);
    void FillReceipts(mobilep2p::push::PushRequest& request, std::int32_t used, std::int64_t now);
    void MarkReceived(std::uint32_t block, std::int64_t now);
    void DropConfirmedRanges();

    RequestCallback callback_;
    std::deque<Range> ranges_;
    std::uint32_t outstanding_ = 0;
    std::vector<std::uint32_t> blocksToAsk_;
    std::deque<Receipt> receipts_;
    std::uint32_t epoch_ = 0;
    std::uint32_t requestCounter_ = 0;
    std::uint32_t acceptedSequence_ = 0;
    /// Ranges up to this sequence are announced.
    std::uint32_t releasedSequence_ = 0;
    std::uint32_t window_ = 0;
    std::int64_t roundTripNs_ = -1;
    std::uint32_t receiptBase_ = 0;
    std::uint32_t highestResponseCounter_ = 0;
    std::int32_t peerDelay_ = -1;
    std::int32_t responseInterval_ = -1;
    bool failed_ = false;
    bool requestOwed_ = false;
    std::int64_t lastRequest_ = 0;
    std::int64_t lastCounterChange_ = 0;
    std::int32_t rate_ = -1;
};

}  // namespace plimo_p2p::detail
