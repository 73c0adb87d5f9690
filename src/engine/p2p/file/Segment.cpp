/*
 * Tracks, block by block, what of one stretch of the file has been requested or received, and
 * picks what to ask for next. A block's state counts its outstanding requests, apart from the
 * value kReceived, which is final. The states are made all at once when a changing method first
 * needs one; until then reads share a single untouched entry. Requests raise a state, while
 * expiry, release and filler lower it, and at 0 the block is open to be picked afresh.
 */
#include "engine/p2p/file/Segment.h"

#include "engine/p2p/common/BlockTicks.h"

#include <algorithm>

namespace plimo_p2p::detail {

namespace {

constexpr std::int32_t kResendTimeoutMs = 400;
constexpr std::int32_t kSlowRttMs = 100;
constexpr std::int32_t kRttMarginMs = 500;
constexpr std::int32_t kFastRttTimeoutMs = 450;
// Both reaches are exclusive bounds on a distance that is 1 for the next needed block: a fast peer
// goes up to 19 blocks ahead, a cache up to 100.
constexpr std::int32_t kFastPeerReach = 20;
constexpr std::int32_t kCachePeerReach = 101;
constexpr std::uint32_t kCacheMinAgeMs = 999;
constexpr std::uint32_t kResendByLevelMs = 250;

// Every block of a segment whose states were not made yet.
const BlockEntry kUntouchedEntry{};

bool Expired(const BlockEntry& entry, std::uint32_t now) {
    return entry.requestTime != 0 && TicksSince(now, entry.requestTime) >= static_cast<std::uint32_t>(entry.timeout);
}

// One outstanding request fewer; the last one takes its times with it.
void DropOneRequest(BlockEntry& entry) {
    if (entry.state < 1 || entry.state >= BlockEntry::kReceived) return;
    if (--entry.state == 0) {
        entry.requestTime = 0;
        entry.timeout = 0;
    }
}

}  // namespace

// Both ends round outwards to whole blocks. With 1024-byte blocks, start 1500 and length 1000 give
// first block 1 and end block 3523 / 1024 = 3, so 2 blocks.
Segment::Segment(std::int64_t start, std::int64_t length)
    : start_(std::max<std::int64_t>(start, 0)),
      length_(std::max<std::int64_t>(length, 0)),
      firstBlock_(static_cast<std::int32_t>(start_ / kBlockSize)),
      blockCount_(static_cast<std::int32_t>((start_ + length_ + kBlockSize - 1) / kBlockSize) - firstBlock_) {}

void Segment::MakeEntries() {
    if (!entries_.empty()) return;
    entries_.resize(static_cast<std::size_t>(blockCount_));
    for (std::int32_t i = 0; i < blockCount_; ++i) entries_[static_cast<std::size_t>(i)].block = firstBlock_ + i;
}

BlockEntry* Segment::EntryOf(std::int32_t block) {
    if (!Holds(block)) return nullptr;
    MakeEntries();
    return &entries_[static_cast<std::size_t>(block - firstBlock_)];
}

const BlockEntry* Segment::EntryOf(std::int32_t block) const {
    return Holds(block) ? &At(block - firstBlock_) : nullptr;
}

const BlockEntry& Segment::At(std::int32_t index) const {
    return entries_.empty() ? kUntouchedEntry : entries_[static_cast<std::size_t>(index)];
}

// The shared untouched entry carries no real block number, so the copy gets it here; CanRerequest
// depends on it. The block must lie in the segment, as At doesn't check.
BlockEntry Segment::Entry(std::int32_t block) const {
    BlockEntry entry = At(block - firstBlock_);
    entry.block = block;
    return entry;
}

bool Segment::SetBlockState(std::int32_t block, std::int32_t state) {
    BlockEntry* entry = IsLive() ? EntryOf(block) : nullptr;
    if (!entry || state < 0 || state > BlockEntry::kReceived) return false;
    if (state == BlockEntry::kReceived) {
        // With 0, 1, 3 and 4 received, block 2 moves lastContiguous_ on to 4. The walk starts
        // behind the block itself, whose state is not written yet.
        if (block == NextNeeded()) {
            lastContiguous_ = block;
            while (lastContiguous_ + 1 < EndBlock() &&
                   At(lastContiguous_ + 1 - firstBlock_).state == BlockEntry::kReceived)
                ++lastContiguous_;
        }
        highestReceived_ = std::max(highestReceived_, block);
    }
    if (entry->state == BlockEntry::kReceived || entry->state == state) return false;
    if (state == BlockEntry::kReceived) ++receivedCount_;
    entry->state = state;
    return true;
}

std::int32_t Segment::MarkRequested(std::int32_t block, std::int32_t count) {
    if (block < firstBlock_ || count < 0 || static_cast<std::int64_t>(block) + count > EndBlock()) return -1;
    if (!IsLive()) return 0;
    const std::uint32_t now = NowTick();
    // The head segment feeds playback start, so its requests give up sooner.
    const std::int32_t base = firstBlock_ == 0 ? 500 : 1000;
    const std::int32_t step = firstBlock_ == 0 ? 5 : 30;
    for (std::int32_t i = 0; i < count; ++i) {
        BlockEntry& entry = *EntryOf(block + i);
        if (entry.state == BlockEntry::kReceived) continue;
        // Counting on to 255 would read as received and the block would never be fetched.
        if (entry.state < BlockEntry::kReceived - 1) ++entry.state;
        // Later blocks of one request get longer to arrive: the eleventh has 500 + 5 * 10 = 550 ms
        // in the head segment and 1000 + 30 * 10 = 1300 ms elsewhere.
        entry.timeout = base + step * i;
        entry.requestTime = now;
    }
    touched_ = true;
    return count;
}

std::int32_t Segment::FindRun(bool allowRequested, std::int32_t from, std::int32_t& first, std::int32_t& count,
                              std::uint64_t& fillerSource) const {
    if (!IsLive()) return 0;
    const auto usable = [&](std::int32_t i) {
        const std::int32_t state = At(i).state;
        return allowRequested ? state != BlockEntry::kReceived : state == 0;
    };
    std::int32_t start = std::max(NextNeeded(), from) - firstBlock_;
    if (entries_.empty()) {
        // Nothing asked or received yet: the rest is one run. The file pass
        // asks this of every segment, and walking a thousand untouched
        // states each time was most of its work.
        if (start >= blockCount_) return 0;
        first = firstBlock_ + start;
        count = blockCount_ - start;
        fillerSource = kUntouchedEntry.fillerSource;
        return count;
    }
    while (start < blockCount_ && !usable(start)) ++start;
    if (start >= blockCount_) return 0;
    // Gaps of one or two blocks are fetched along with the run: a few blocks
    // again cost less than another request.
    std::int32_t end = start + 1;
    // Usable, not, not, usable becomes one run of 4, since a gap of 2 is stepped over. A third
    // unusable block in a row ends the run. Unusable blocks before the segment's end are not added
    // either, so the run ends on a usable block.
    for (;;) {
        std::int32_t gap = 0;
        while (gap < 3 && end + gap < blockCount_ && !usable(end + gap)) ++gap;
        if (gap == 3 || end + gap >= blockCount_) break;
        end += gap + 1;
    }
    first = firstBlock_ + start;
    count = end - start;
    fillerSource = At(start).fillerSource;
    return count;
}

std::int32_t Segment::PickForPeer(std::vector<RequestSlot>& window, std::int32_t capacity, bool resend,
                                  std::int32_t from, bool fast, std::int32_t rtt, std::int32_t& level,
                                  std::uint64_t peerId, bool cache) {
    if (!IsLive()) return 0;
    const std::uint32_t now = NowTick();
    // A round trip of 180 ms gives 180 + 500 = 680; one of 80 gives the flat 450; a resend uses
    // 400 whatever the round trip.
    const std::int32_t timeout = resend ? kResendTimeoutMs : rtt > kSlowRttMs ? rtt + kRttMarginMs : kFastRttTimeoutMs;
    std::int32_t room = capacity - static_cast<std::int32_t>(window.size());
    std::int32_t lowest = -1;
    std::int32_t taken = 0;
    for (std::int32_t b = std::max(NextNeeded(), from); b < EndBlock() && room > 0; ++b) {
        BlockEntry& entry = *EntryOf(b);
        if (entry.state == BlockEntry::kReceived) continue;
        // A peer that sent filler for a block does not hold it; only a resend tries it again.
        if (!resend && entry.fillerSource != 0 && entry.fillerSource == peerId) continue;
        if (!(entry.state == 0 && !cache) && !CanRerequestAt(entry, level, resend, fast, cache, now)) {
            // The lowest state refused in this pass goes back through level; handed in again, it
            // limits a fast resend to the least requested blocks among those not yet expired. It
            // is -1 if none was refused.
            if (resend && (lowest < 0 || entry.state < lowest)) lowest = entry.state;
            continue;
        }
        window.push_back({b, 1});
        if (entry.firstRequestTime == 0 && entry.cacheTimeout == 0) entry.firstRequestTime = now;
        // A cache request leaves state, timeout and requestTime alone, so other peers can still
        // pick the block and ExpireRequests doesn't count it.
        if (cache) {
            entry.cacheTimeout = timeout;
        } else {
            if (entry.state < BlockEntry::kPeerRequestBound) ++entry.state;
            entry.timeout = timeout;
            entry.requestTime = now;
        }
        --room;
        ++taken;
    }
    if (taken > 0) touched_ = true;
    if (resend) level = lowest;
    return taken;
}

bool Segment::CanRerequest(const BlockEntry& entry, std::int32_t level, bool resend, bool fast, bool cache) const {
    if (!IsLive() || !Holds(entry.block)) return false;
    return CanRerequestAt(entry, level, resend, fast, cache, NowTick());
}

std::int32_t Segment::DistanceAfterContiguous(std::int32_t block) const { return block - (NextNeeded() - 1); }

bool Segment::CanRerequestAt(const BlockEntry& entry, std::int32_t level, bool resend, bool fast, bool cache,
                             std::uint32_t now) const {
    if (cache) {
        if (DistanceAfterContiguous(entry.block) >= kCachePeerReach) return false;
        // A block nobody asked for yet has no age to wait out.
        if (entry.firstRequestTime == 0) return true;
        const std::uint32_t age = TicksSince(now, entry.firstRequestTime);
        // Both limits must be passed: with a cacheTimeout of 450, an age of 900 is refused and
        // 1200 is allowed.
        return age > kCacheMinAgeMs && age > static_cast<std::uint32_t>(entry.cacheTimeout);
    }
    const bool expired = Expired(entry, now);
    if (resend && entry.state == 1 && expired) return true;
    if (fast && entry.state == 1 && expired && DistanceAfterContiguous(entry.block) < kFastPeerReach) return true;
    // Resend and fast together take an expired block in any state, or one asked at least 250 ms
    // ago whose state isn't above level. For unexpired requests 300 ms old and level 2, state 2
    // passes and state 3 doesn't; a negative level lets both pass.
    if (resend && fast) {
        if (expired) return true;
        return (level < 0 || entry.state <= level) && entry.requestTime != 0 &&
               TicksSince(now, entry.requestTime) >= kResendByLevelMs;
    }
    return false;
}

std::int32_t Segment::ExpireRequests() {
    if (!IsLive()) return 0;
    const std::uint32_t now = NowTick();
    std::int32_t expired = 0;
    for (BlockEntry& entry : entries_) {
        if (entry.state < 1 || entry.state >= BlockEntry::kReceived || !Expired(entry, now)) continue;
        // Only one request per block is dropped in a pass, and the old time stays while others
        // remain: an expired state 3 needs three passes to reach 0.
        DropOneRequest(entry);
        ++expired;
    }
    return expired;
}

bool Segment::MarkFiller(std::int32_t block, std::uint64_t source) {
    BlockEntry* entry = IsLive() ? EntryOf(block) : nullptr;
    // A second source sending the same pattern shows the block really is that
    // pattern; the first source sending it again on a resend still has nothing.
    if (!entry || (entry->fillerSource != 0 && entry->fillerSource != source)) return false;
    entry->fillerSource = source;
    DropOneRequest(*entry);
    return true;
}

std::int32_t Segment::ReleaseRequest(std::int32_t block) {
    BlockEntry* entry = IsLive() ? EntryOf(block) : nullptr;
    if (!entry) return 0;
    DropOneRequest(*entry);
    return entry->state;
}

bool Segment::GetBlockState(std::int32_t block, std::int32_t& state, std::uint32_t& requestTime,
                            std::int32_t& timeout) const {
    const BlockEntry* entry = IsLive() ? EntryOf(block) : nullptr;
    if (!entry) return false;
    state = entry->state;
    requestTime = entry->requestTime;
    timeout = entry->timeout;
    return true;
}

bool Segment::RefreshRequest(std::int32_t block, std::int32_t timeout) {
    BlockEntry* entry = IsLive() ? EntryOf(block) : nullptr;
    if (!entry) return false;
    if (entry->state == BlockEntry::kReceived) return true;
    // At state 0 the new time would be ignored by ExpireRequests, so the refresh counts as a
    // request. A timeout of 0 keeps the old one.
    if (entry->state == 0) entry->state = 1;
    if (timeout != 0) entry->timeout = timeout;
    entry->requestTime = NowTick();
    return true;
}

bool Segment::HasMissing(std::int64_t offset, std::int64_t length) const {
    if (!IsLive() || length <= 0) return false;
    const std::int64_t from = std::max<std::int64_t>(offset / kBlockSize, NextNeeded());
    // Rounded up, so a partly covered last block counts: with 1024-byte blocks, offset 1000 and
    // length 100 touch blocks 0 and 1.
    const std::int64_t to = std::min<std::int64_t>((offset + length + kBlockSize - 1) / kBlockSize, EndBlock());
    for (std::int64_t b = from; b < to; ++b)
        if (At(static_cast<std::int32_t>(b) - firstBlock_).state != BlockEntry::kReceived) return true;
    return false;
}

bool Segment::IsUntouched() const {
    // touched_ stays set when requests expire, so a segment once asked for doesn't pass as
    // untouched merely because its first block is back at state 0.
    return IsLive() && lastContiguous_ == -1 && blockCount_ > 0 && At(0).state == 0 && !touched_;
}

// True for a complete segment, which isn't marked cancelled, and for the first cancel; a repeated
// cancel gives false.
bool Segment::Cancel() {
    if (IsComplete()) return true;
    if (cancelled_) return false;
    cancelled_ = true;
    return true;
}

}  // namespace plimo_p2p::detail
