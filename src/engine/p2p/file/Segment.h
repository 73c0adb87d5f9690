#pragma once

#include "engine/p2p/file/BlockEntry.h"
#include "engine/p2p/file/RequestSlot.h"

#include <cstdint>
#include <vector>

namespace plimo_p2p::detail {

/// A run of 1024-byte blocks of a file still to fetch, with the request state
/// of each block. HTTP sources and peers both take their blocks from here.
/// The states are made on the first request or block: a size that a peer
/// only claims must not cost memory for blocks nobody asks for.
///
/// Unless said otherwise, an operation on a complete or cancelled segment, or
/// for a block outside it, changes nothing and returns false, 0 or -1.
///
/// Thread contract: a value owned by `SegmentList`; every call runs with the
/// list's segment mutex held (the list checks that before handing it out).
class Segment {
public:
    static constexpr std::int64_t kBlockSize = 1024;

    Segment(std::int64_t start, std::int64_t length);

    /// State 255 marks a block received; last contiguous then runs on over
    /// every following block already received. Returns whether the state
    /// changed: a received block never changes again.
    bool SetBlockState(std::int32_t block, std::int32_t state);
    /// Counts an HTTP run of `count` blocks from `block` as requested, with
    /// time-outs that grow along the run. -1 when the run does not lie in
    /// the segment.
    std::int32_t MarkRequested(std::int32_t block, std::int32_t count);
    /// The first run from `from` (or the next needed block, when later) of
    /// blocks not yet requested (any not received with `allowRequested`),
    /// spanning gaps of up to two blocks. Returns the count, 0 when none.
    std::int32_t FindRun(bool allowRequested, std::int32_t from, std::int32_t& first, std::int32_t& count,
                         std::uint64_t& fillerSource) const;
    /// Fills `window` up to `capacity` with blocks from `from` on for the peer
    /// `peerId`. On a resend, `level` is the highest outstanding count that may
    /// be asked again (-1 any) and comes back as the lowest count of the
    /// blocks that could not be asked (-1 none). Returns the blocks taken.
    std::int32_t PickForPeer(std::vector<RequestSlot>& window, std::int32_t capacity, bool resend, std::int32_t from,
                             bool fast, std::int32_t rtt, std::int32_t& level, std::uint64_t peerId, bool cache);
    /// Whether a block already asked of someone may be asked again of this
    /// peer (every block, for a cache peer).
    bool CanRerequest(const BlockEntry& entry, std::int32_t level, bool resend, bool fast, bool cache) const;
    /// Takes back every request whose time-out has passed; returns how many.
    std::int32_t ExpireRequests();
    /// Notes the first source that sent a filler block for `block`, and takes
    /// back one request of it.
    bool MarkFiller(std::int32_t block, std::uint64_t source);
    /// Takes back one request of `block`; returns its state.
    std::int32_t ReleaseRequest(std::int32_t block);
    bool GetBlockState(std::int32_t block, std::int32_t& state, std::uint32_t& requestTime,
                       std::int32_t& timeout) const;
    /// Renews the request of `block` from now; a `timeout` of 0 keeps the old one.
    bool RefreshRequest(std::int32_t block, std::int32_t timeout);
    /// Whether a block of the byte range that lies in this segment is missing.
    bool HasMissing(std::int64_t offset, std::int64_t length) const;
    /// Nothing arrived and nothing was ever asked.
    bool IsUntouched() const;
    /// Stops all further requests and blocks; true unless already cancelled
    /// (a complete segment always answers true).
    bool Cancel();

    bool IsComplete() const { return lastContiguous_ + 1 == firstBlock_ + blockCount_; }
    bool IsCancelled() const { return cancelled_; }
    bool Holds(std::int32_t block) const { return block >= firstBlock_ && block < EndBlock(); }
    /// The block after last contiguous, or the first block.
    std::int32_t NextNeeded() const { return lastContiguous_ < 0 ? firstBlock_ : lastContiguous_ + 1; }
    std::int32_t EndBlock() const { return firstBlock_ + blockCount_; }

    std::int64_t Start() const { return start_; }
    std::int64_t Length() const { return length_; }
    std::int32_t FirstBlock() const { return firstBlock_; }
    std::int32_t BlockCount() const { return blockCount_; }
    std::int32_t LastContiguous() const { return lastContiguous_; }
    std::int32_t HighestReceived() const { return highestReceived_; }
    std::int32_t ReceivedCount() const { return receivedCount_; }
    bool HttpRunPlaced() const { return httpRunPlaced_; }
    void SetHttpRunPlaced(bool placed) { httpRunPlaced_ = placed; }
    bool Touched() const { return touched_; }
    /// The state of `block`, which must lie in the segment.
    BlockEntry Entry(std::int32_t block) const;
    /// Whether the block states were made.
    bool HasEntries() const { return !entries_.empty(); }

private:
    bool IsLive() const { return !cancelled_ && !IsComplete(); }
    /// Makes the block states on first use.
    BlockEntry* EntryOf(std::int32_t block);
    const BlockEntry* EntryOf(std::int32_t block) const;
    const BlockEntry& At(std::int32_t index) const;
    void MakeEntries();
    bool CanRerequestAt(const BlockEntry& entry, std::int32_t level, bool resend, bool fast, bool cache,
                        std::uint32_t now) const;
    /// Blocks from the one before the next needed block to `block`: a head
    /// without any block received counts from the segment's first block.
    std::int32_t DistanceAfterContiguous(std::int32_t block) const;

    std::vector<BlockEntry> entries_;
    std::int64_t start_;
    std::int64_t length_;
    std::int32_t firstBlock_;
    std::int32_t blockCount_;
    bool cancelled_ = false;
    std::int32_t lastContiguous_ = -1;
    std::int32_t highestReceived_ = -1;
    std::int32_t receivedCount_ = 0;
    bool httpRunPlaced_ = false;
    bool touched_ = false;
};

}  // namespace plimo_p2p::detail
