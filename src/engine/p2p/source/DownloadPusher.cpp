/*
 * Runs the receiving side of a pushed download: it tells the peer which block ranges to send,
 * acknowledges what arrives and asks again for what seems lost. PushRange queues numbered ranges,
 * and SendRequest releases those that fit the window and packs announcements, re-asks and receipts
 * into one request for the callback. OnResponse feeds the peer's progress and blocks back into
 * that state, and Tick must be called repeatedly to notice stalls and send what is due. Ranges
 * stay in sequence order, which many loops rely on to stop early. Stop abandons the ranges and
 * starts a new epoch.
 */
#include "engine/p2p/source/DownloadPusher.h"

#include "platform/runloop/Clock.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace plimo_p2p::detail {

namespace {

using mobilep2p::push::PushRequest;

constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::uint32_t kReaskCapMs = 2000;
constexpr std::uint32_t kUnknownDelayMs = 200;
constexpr std::int64_t kDropMarginMs = 300;
constexpr std::int64_t kDropUnknownDelayMs = 500;
constexpr std::uint32_t kMaxAge = 65534;
constexpr std::size_t kStallMissingLimit = 63;
constexpr std::int32_t kStallReask = 64;
constexpr std::int32_t kRangeBytes = 8;
constexpr std::int32_t kBlockBytes = 4;
constexpr std::int32_t kAckBytes = 8;
constexpr std::int32_t kDroppedBytes = 4;
/// Blocks skipped by later ones wait at least this long before they are
/// asked again, for a path that reorders a little.
constexpr std::int64_t kMinGapReaskNs = kNsPerMs;
/// A paced range whose blocks stop coming for this many round trips, or
/// this many of the peer's gaps between blocks, has lost its tail.
constexpr std::int64_t kStallRoundTrips = 4;
/// However short the measured round trip, a pause this long is not yet a
/// stall: a busy host's scheduler holds a peer's thread about as long.
constexpr std::int64_t kMinStallNs = 20 * kNsPerMs;

}  // namespace

DownloadPusher::DownloadPusher(RequestCallback callback) : callback_(std::move(callback)) {}

std::int64_t DownloadPusher::Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(plat::Clock::current()->now().time_since_epoch())
        .count();
}

// Twice the peer's delay plus the gap between responses, with 100 ms on top. With neither known
// this is 2 * (200 + 1) + 100 = 502 ms; a delay of 1000 ms and a gap of 1 ms would give 2102 and
// is cut to 2000.
std::uint32_t DownloadPusher::ReaskDelayMs() const {
    const std::uint32_t delay = peerDelay_ == -1 ? kUnknownDelayMs : static_cast<std::uint32_t>(peerDelay_);
    const std::uint32_t interval = responseInterval_ == -1 ? 1 : static_cast<std::uint32_t>(responseInterval_);
    return std::min(2 * (delay + interval) + 100, kReaskCapMs);
}

std::int64_t DownloadPusher::ReaskDelayNs() const { return static_cast<std::int64_t>(ReaskDelayMs()) * kNsPerMs; }

// A negative round trip means that none was measured yet, so the slower re-ask delay applies. A
// measured one can only shorten the wait, never below 1 ms.
std::int64_t DownloadPusher::GapReaskDelayNs() const {
    if (roundTripNs_ < 0) return ReaskDelayNs();
    return std::min(ReaskDelayNs(), std::max(roundTripNs_, kMinGapReaskNs));
}

std::int64_t DownloadPusher::StallDelayNs() const {
    if (window_ == 0 || roundTripNs_ < 0) return ReaskDelayNs();
    const std::int64_t gap = responseInterval_ < 0 ? 0 : static_cast<std::int64_t>(responseInterval_) * kNsPerMs;
    // The floor is divided by the factor that multiplies it again, so a round trip of 3 ms with a
    // gap of 2 ms gives 4 * 5 = 20 ms. A round trip of 30 ms gives 120 ms, unless the re-ask delay
    // is shorter.
    return std::min(ReaskDelayNs(), kStallRoundTrips * std::max({roundTripNs_, gap, kMinStallNs / kStallRoundTrips}));
}

// Covers the indexes from `from` up to but not including `to`, which must not exceed the range's
// count. Blocks already listed keep their deadline and are not counted again, so overlapping calls
// do no harm and presumedLost counts each block once.
void DownloadPusher::Range::AddMissing(std::int32_t from, std::int32_t to, std::int64_t due) {
    std::vector<std::uint32_t> added;
    for (std::int32_t index = from; index < to; ++index) {
        auto& state = blocks[static_cast<std::size_t>(index)];
        if (state.missing || state.received) continue;
        state.missing = true;
        state.reaskDeadline = due;
        added.push_back(static_cast<std::uint32_t>(index));
        ++presumedLost;
    }
    if (added.empty()) return;
    // The list stays in deadline order: blocks skipped on a paced push are
    // due sooner than blocks already asked again.
    missing.insert(FirstDueAfter(due), added.begin(), added.end());
}

// The binary search reads deadlines through the block states, so a block's deadline may change
// only while it is off the list. That is why CollectDueReasks pops a block before it sets a new
// one.
std::deque<std::uint32_t>::iterator DownloadPusher::Range::FirstDueAfter(std::int64_t due) {
    return std::upper_bound(missing.begin(), missing.end(), due, [this](std::int64_t deadline, std::uint32_t index) {
        return deadline < blocks[index].reaskDeadline;
    });
}

// False means that nothing was queued. Otherwise the blocks are split to suit the window: a count
// of 10 with at most 4 per range gives ranges of 4, 4 and 2. True does not say that the request
// went out, as the callback's result is not passed on.
bool DownloadPusher::PushRange(std::uint32_t firstBlock, std::uint32_t count) {
    if (failed_ || count > kMaxPushBlocks) return false;
    if (epoch_ == 0) epoch_ = 1;
    outstanding_ += count;
    const std::int64_t now = Now();
    const std::uint32_t most =
        window_ == 0 ? kMaxBlocksPerRange : std::clamp(window_ / kRangesPerWindow, 1U, kMaxBlocksPerRange);
    for (std::uint32_t remaining = count; remaining > 0;) {
        const std::uint32_t n = std::min(remaining, most);
        Range range;
        range.firstBlock = firstBlock;
        range.count = n;
        // Numbering starts at 1, which leaves 0 to mean that no range has been released or
        // accepted.
        range.sequence = ++requestCounter_;
        // Provisional: ReleaseRanges sets the deadline afresh, so time spent waiting for the
        // window does not count as a stall.
        range.deadline = now + ReaskDelayNs();
        range.blocks.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) range.blocks[i].block = firstBlock + i;
        ranges_.push_back(std::move(range));
        firstBlock += n;
        remaining -= n;
    }
    SendRequest();
    return true;
}

bool DownloadPusher::RequestBlocks(const std::vector<std::uint32_t>& blocks) {
    blocksToAsk_.insert(blocksToAsk_.end(), blocks.begin(), blocks.end());
    return SendRequest();
}

bool DownloadPusher::SendRequest() {
    requestOwed_ = false;
    if (!callback_) return false;
    const std::int64_t now = Now();
    PushRequest request;
    request.epoch = static_cast<std::uint16_t>(epoch_);
    request.rate = rate_ < 0 ? PushRequest::kNoRate : static_cast<std::uint16_t>(rate_);
    // Releasing comes first, because the announcements below cover only ranges up to
    // releasedSequence_. After a failure no range is released or announced, but re-asks and
    // receipts still go out.
    if (!failed_) ReleaseRanges(now);
    if (!failed_ && releasedSequence_ > acceptedSequence_) {
        request.firstNewSequence = static_cast<std::uint16_t>(acceptedSequence_ + 1);
        // Only the first sequence is sent; the peer can number the others by position, so 4 with
        // three ranges means 4, 5 and 6. This needs every unaccepted range to stay in the list
        // without a hole. Ranges are repeated in each request until the peer accepts them.
        for (const auto& range : ranges_) {
            if (range.sequence <= acceptedSequence_) continue;
            if (!IsReleased(range)) break;
            if (request.newRanges.size() == PushRequest::kMaxNewRanges) break;
            request.newRanges.push_back({range.firstBlock, range.count});
        }
    }
    // Blocks asked for explicitly take the place of the due re-asks in this request. The re-asks
    // remain on their lists, still due, for the next one.
    if (!blocksToAsk_.empty()) {
        request.blocksToAsk = std::exchange(blocksToAsk_, {});
        if (request.blocksToAsk.size() > PushRequest::kMaxBlocksToAsk) {
            request.blocksToAsk.resize(PushRequest::kMaxBlocksToAsk);
        }
    } else {
        CollectDueReasks(request.blocksToAsk, now);
    }
    // Receipts get only what is left of the budget. These sums must use the same sizes as
    // PushRequest::FitsLimits, or a request filled to the brim would be refused there.
    const auto used = static_cast<std::int32_t>(request.newRanges.size()) * kRangeBytes +
                      static_cast<std::int32_t>(request.blocksToAsk.size()) * kBlockBytes;
    FillReceipts(request, used, now);
    request.highestResponseCounter = highestResponseCounter_;
    lastRequest_ = now;
    return callback_(request);
}

// A window of 0 means no pacing, and every range is released. With a window of 100 and 80 blocks
// in flight, a range of 30 waits. The loop then stops instead of trying a smaller later range,
// because releasedSequence_ is a single mark that covers everything before it.
void DownloadPusher::ReleaseRanges(std::int64_t now) {
    std::uint32_t inFlight = window_ == 0 ? 0 : GetInFlight();
    for (auto& range : ranges_) {
        if (IsReleased(range)) continue;
        // One range always goes, however large, so a small window still moves.
        if (window_ != 0 && inFlight != 0 && inFlight + range.count > window_) break;
        releasedSequence_ = range.sequence;
        range.announced = now;
        range.deadline = now + ReaskDelayNs();
        inFlight += range.count - range.received;
    }
}

// Blocks presumed lost do not count, so a loss makes room in the window: a range of 32 with 20
// received and 4 presumed lost has 8 in flight.
std::uint32_t DownloadPusher::GetInFlight() const {
    std::uint32_t inFlight = 0;
    for (const auto& range : ranges_) {
        if (!IsReleased(range)) break;
        inFlight += range.count - range.received - range.presumedLost;
    }
    return inFlight;
}

bool DownloadPusher::HasDueReask(std::int64_t now) const {
    for (const auto& range : ranges_) {
        if (!IsReleased(range)) break;
        for (const std::uint32_t index : range.missing) {
            const auto& state = range.blocks[index];
            // Received blocks linger on the list until CollectDueReasks removes them. The first
            // one still absent has the earliest deadline, so it settles the matter for its range.
            if (state.received) continue;
            if (state.reaskDeadline <= now) return true;
            break;
        }
    }
    return false;
}

void DownloadPusher::CollectDueReasks(std::vector<std::uint32_t>& out, std::int64_t now) {
    // A block asked again on a paced push comes back within the round trip
    // like any other: lost again, it is asked after a stalled tail's wait,
    // doubled at each further ask up to the re-ask delay, so a peer that
    // went silent is not asked ever faster.
    const std::int64_t stall = StallDelayNs();
    const std::int64_t longest = ReaskDelayNs();
    for (auto& range : ranges_) {
        if (out.size() >= PushRequest::kMaxBlocksToAsk) break;
        std::vector<std::uint32_t> asked;
        while (!range.missing.empty() && out.size() < PushRequest::kMaxBlocksToAsk) {
            const std::uint32_t index = range.missing.front();
            auto& state = range.blocks[index];
            if (!state.received && state.reaskDeadline > now) break;
            range.missing.pop_front();
            // The block arrived after it was listed. MarkReceived has already lowered
            // presumedLost, so only the mark is cleared here.
            if (state.received) {
                state.missing = false;
                continue;
            }
            // With a stall wait of 20 ms and a re-ask delay of 220 ms, the waits are 20, 40, 80,
            // 160 and then 220 ms. The count stops rising once the cap is reached, which also
            // keeps the shift small.
            state.reaskDeadline = now + std::min(longest, stall << state.timesAsked);
            if (stall << state.timesAsked < longest) ++state.timesAsked;
            asked.push_back(index);
            out.push_back(state.block);
        }
        // Asked again, each goes behind every block due no later, so every
        // lost block gets its turn.
        for (const std::uint32_t index : asked) {
            range.missing.insert(range.FirstDueAfter(range.blocks[index].reaskDeadline), index);
        }
    }
}

// Receipts are numbered without gaps: receipts_[i] has number receiptBase_ + i. The newest ones
// are acknowledged, back to the latest that was already sent twice, and then old ones may be
// dropped from the front, with the request naming them.
void DownloadPusher::FillReceipts(PushRequest& request, std::int32_t used, std::int64_t now) {
    request.receiptCount = receiptBase_ + static_cast<std::uint32_t>(receipts_.size());
    request.acknowledgementStart = receiptBase_;
    if (receipts_.empty()) return;
    const std::size_t budget =
        used >= PushRequest::kListBudget ? 0 : static_cast<std::size_t>((PushRequest::kListBudget - used) / kAckBytes);
    const std::size_t size = receipts_.size();
    std::size_t first = size - std::min(budget, size);
    // Send counts of 2, 2, 1, 0 make `first` 2, so the last two go out and the counts become 2, 2,
    // 2, 1.
    for (std::size_t i = size; i > first; --i) {
        if (receipts_[i - 1].timesSent >= 2) {
            first = i;
            break;
        }
    }
    for (std::size_t i = first; i < size; ++i) {
        auto& receipt = receipts_[i];
        ++receipt.timesSent;
        const std::int64_t age = (now - receipt.receiveTime) / kNsPerMs;
        // The age has 16 bits on the wire. Beyond 65534 ms both tag and age go out as 0, but the
        // block is still acknowledged.
        const bool tooOld = age > kMaxAge;
        request.acknowledgements.push_back({receipt.block, tooOld ? std::uint16_t{0} : receipt.tag,
                                            tooOld ? std::uint16_t{0} : static_cast<std::uint16_t>(age)});
    }
    request.acknowledgementStart = receiptBase_ + static_cast<std::uint32_t>(first);

    const std::int32_t usedAll = used + static_cast<std::int32_t>(request.acknowledgements.size()) * kAckBytes;
    if (usedAll >= PushRequest::kListBudget) return;
    const auto most =
        std::min<std::size_t>((PushRequest::kListBudget - usedAll) / kDroppedBytes, PushRequest::kMaxBlocksToAsk);
    std::size_t lastTwice = first;
    for (std::size_t i = first; i > 0; --i) {
        if (receipts_[i - 1].timesSent >= 2) {
            lastTwice = i - 1;
            break;
        }
    }
    if (lastTwice == first || most == 0) return;
    // A peer delay of 50 ms keeps receipts for 350 ms; an unknown one keeps them for 500 ms.
    // Receipts lie in order of arrival, so the loop below can stop at the first that is too young.
    const std::int64_t keep = (peerDelay_ == -1 ? kDropUnknownDelayMs : peerDelay_ + kDropMarginMs) * kNsPerMs;
    std::size_t taken = 0;
    while (taken <= lastTwice && taken < most && receipts_[taken].receiveTime < now - keep) {
        request.droppedReceipts.push_back(receipts_[taken].block);
        ++taken;
    }
    if (taken == 0) return;
    // The start must be taken before receiptBase_ moves on, as it numbers the first dropped
    // receipt.
    request.droppedStart = receiptBase_;
    receiptBase_ += static_cast<std::uint32_t>(taken);
    receipts_.erase(receipts_.begin(), receipts_.begin() + static_cast<std::ptrdiff_t>(taken));
}

void DownloadPusher::OnResponse(const mobilep2p::push::PushResponse& response, RequestTiming timing) {
    const std::int64_t now = Now();
    // The peer answers something that was never asked.
    if (response.epoch > epoch_ || (response.epoch == epoch_ && response.acceptedSequence > requestCounter_)) {
        failed_ = true;
    }
    // The peer has dealt with receipts below this number, so they can be forgotten. The count is
    // capped at what is held: with base 10 and 5 receipts, 12 removes two, while 99 removes five
    // and moves the base to 15.
    if (response.receiptsProcessed > receiptBase_ && !receipts_.empty()) {
        const std::uint32_t base =
            std::min(response.receiptsProcessed, receiptBase_ + static_cast<std::uint32_t>(receipts_.size()));
        receipts_.erase(receipts_.begin(), receipts_.begin() + static_cast<std::ptrdiff_t>(base - receiptBase_));
        receiptBase_ = base;
    }
    // Sequences restart with each epoch, so a late response from an earlier epoch must not confirm
    // ranges of this one.
    if (response.epoch == epoch_ && response.acceptedSequence > acceptedSequence_) {
        acceptedSequence_ = response.acceptedSequence;
        DropConfirmedRanges();
    }
    bool counterRaised = false;
    if (response.responseCounter > highestResponseCounter_) {
        highestResponseCounter_ = response.responseCounter;
        counterRaised = true;
        if (lastCounterChange_ != 0 && now >= lastCounterChange_) {
            const auto value = static_cast<std::uint32_t>((now - lastCounterChange_) / kNsPerMs);
            // A moving average that gives the new sample one sixth: an interval of 12 ms and a
            // sample of 24 make (60 + 24) / 6 = 14.
            responseInterval_ =
                responseInterval_ == -1
                    ? static_cast<std::int32_t>(value)
                    : static_cast<std::int32_t>((5 * static_cast<std::uint32_t>(responseInterval_) + value) / 6);
        }
        lastCounterChange_ = now;
    }
    if (response.peerDelay != mobilep2p::push::PushResponse::kDelayNotReported) peerDelay_ = response.peerDelay;
    if (response.pushedBlockIndex == -1) return;
    const auto block = static_cast<std::uint32_t>(response.pushedBlockIndex);
    // Recorded before MarkReceived, which ignores duplicates, so a block that arrives twice is
    // acknowledged twice.
    receipts_.push_back({block, response.tag, 0, now});
    MarkReceived(block, now);
    // A late or repeated response does not cause a request while blocks are still awaited. Once
    // none is, one is due even then, so that the last receipts reach the peer.
    if (!counterRaised && outstanding_ != 0) return;
    if (timing == RequestTiming::kAfterBatch) {
        // The caller settles this with SendOwedRequest after its batch, so many responses cost one
        // request. Any request sent in between clears the debt.
        requestOwed_ = true;
    } else {
        SendRequest();
    }
}

bool DownloadPusher::SendOwedRequest() { return requestOwed_ && SendRequest(); }

// A complete range that the peer has not accepted must stay, since SendRequest still announces it
// and numbers its neighbours by position.
void DownloadPusher::DropConfirmedRanges() {
    std::erase_if(ranges_,
                  [this](const Range& range) { return range.IsComplete() && range.sequence <= acceptedSequence_; });
}

// Goes through all ranges, as a block may lie in more than one. Within a range a block counts only
// the first time.
void DownloadPusher::MarkReceived(std::uint32_t block, std::int64_t now) {
    for (auto& range : ranges_) {
        if (!range.Holds(block)) continue;
        const auto index = static_cast<std::int32_t>(block - range.firstBlock);
        auto& state = range.blocks[static_cast<std::size_t>(index)];
        if (state.received) continue;
        state.received = true;
        ++range.received;
        if (state.missing) --range.presumedLost;
        if (outstanding_ > 0) --outstanding_;
        const bool paced = window_ != 0 && IsReleased(range);
        // Only the first block of a range gives a round-trip sample, measured from its release;
        // later blocks would add the peer's sending time. The average keeps seven eighths of the
        // old value.
        if (paced && range.received == 1 && range.announced != 0 && now >= range.announced) {
            const std::int64_t sample = now - range.announced;
            roundTripNs_ = roundTripNs_ < 0 ? sample : (7 * roundTripNs_ + sample) / 8;
        }
        if (index == range.nextExpected) {
            while (range.nextExpected < static_cast<std::int32_t>(range.count) &&
                   range.blocks[static_cast<std::size_t>(range.nextExpected)].received) {
                ++range.nextExpected;
            }
        }
        // A block beyond the highest so far shows that those between were skipped: after 2, the
        // arrival of 6 lists 3, 4 and 5. A block that fills a gap does not extend the deadline.
        // highestReceived must change last, as the gap is computed from its old value.
        if (index > range.highestReceived) {
            range.deadline = now + (paced ? StallDelayNs() : ReaskDelayNs());
            range.AddMissing(range.highestReceived + 1, index, paced ? now + GapReaskDelayNs() : range.deadline);
            range.highestReceived = index;
        }
        if (paced && roundTripNs_ >= 0) MarkEarlierTailsMissing(range, now + GapReaskDelayNs());
    }
    DropConfirmedRanges();
}

// Once a later range delivers, earlier tails are presumed lost: a range of 32 whose highest index
// is 28 gets 29 to 31 listed. Gaps below the highest were listed when it arrived.
void DownloadPusher::MarkEarlierTailsMissing(const Range& range, std::int64_t due) {
    for (auto& earlier : ranges_) {
        if (earlier.sequence >= range.sequence) break;
        if (earlier.IsComplete()) continue;
        earlier.AddMissing(earlier.highestReceived + 1, static_cast<std::int32_t>(earlier.count), due);
    }
}

bool DownloadPusher::Tick() {
    if (failed_) return false;
    const std::int64_t now = Now();
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
        auto& range = ranges_[i];
        if (!IsReleased(range)) break;
        // A range with more than 63 blocks listed gets no more until some are cleared, which
        // bounds how much one stall can add.
        if (range.deadline > now || range.missing.size() > kStallMissingLimit) continue;
        // A later range without a single block may simply not have had its turn yet; only the
        // first range is treated as stalled in that state.
        if (i != 0 && range.highestReceived < 0) continue;
        // A paced range stalls after a few round trips: its tail was lost and
        // is asked again at once. Otherwise the tail gets one more re-ask
        // delay to arrive.
        const bool paced = window_ != 0 && roundTripNs_ >= 0 && range.highestReceived >= 0;
        range.deadline = now + (paced ? StallDelayNs() : ReaskDelayNs());
        const std::int32_t from = range.highestReceived + 1;
        range.AddMissing(from, std::min(from + kStallReask, static_cast<std::int32_t>(range.count)),
                         paced ? now : range.deadline);
    }
    const bool due = lastRequest_ == 0 || now - lastRequest_ >= kRequestIntervalMs * kNsPerMs;
    // A paced peer waits for room in the window and for the re-asks: both
    // go out as soon as they are due, without waiting for the next block.
    const bool paced = window_ != 0 && (HasDueReask(now) || HasRoomToRelease());
    // Unacknowledged receipts keep the interval requests going even when no block is awaited; with
    // neither, the pusher falls silent.
    if ((due && (outstanding_ > 0 || !receipts_.empty())) || paced) SendRequest();
    return true;
}

// Appends to `notReceived` without clearing it. Without ranges it does nothing, and the epoch
// stays.
void DownloadPusher::Stop(std::vector<std::uint32_t>& notReceived) {
    if (ranges_.empty()) return;
    for (const auto& range : ranges_) {
        for (const auto& state : range.blocks) {
            if (!state.received) notReceived.push_back(state.block);
        }
    }
    ranges_.clear();
    receipts_.clear();
    // The counters may return to 0 only together with a new epoch, which tells old sequences from
    // new ones. The request below carries it to the peer.
    ++epoch_;
    requestCounter_ = 0;
    acceptedSequence_ = 0;
    releasedSequence_ = 0;
    SendRequest();
    // Nothing is announced any more, so nothing stays outstanding: otherwise
    // the pusher would stay busy and keep asking the peer for good.
    outstanding_ = 0;
}

void DownloadPusher::SetWindow(std::uint32_t blocks) { window_ = blocks; }

// Applies the same test as ReleaseRanges to the next waiting range, and the two must agree: a yes
// that releases nothing would make Tick send a request at every call. It is meant for a window
// other than 0.
bool DownloadPusher::HasRoomToRelease() const {
    const auto next =
        std::find_if(ranges_.begin(), ranges_.end(), [this](const Range& range) { return !IsReleased(range); });
    if (next == ranges_.end()) return false;
    const std::uint32_t inFlight = GetInFlight();
    return inFlight == 0 || inFlight + next->count <= window_;
}

// Any negative rate is stored as -1, which SendRequest sends as kNoRate. The new rate travels with
// the next request; setting it sends none.
std::int32_t DownloadPusher::SetRate(std::int32_t rate) {
    const std::int32_t previous = rate_;
    rate_ = rate < 0 ? -1 : std::min(rate, kMaxRate);
    return previous;
}

}  // namespace plimo_p2p::detail
