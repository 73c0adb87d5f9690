#pragma once

#include "engine/net/network/HolderMutex.h"
#include "engine/p2p/file/ReadRange.h"
#include "engine/p2p/file/Segment.h"

#include <cstdint>
#include <vector>

namespace plimo_p2p::detail {

/// The segments of a file download that are still to fetch, in order of
/// start, with the file's read ranges and the read position they give.
///
/// Thread contract: any thread, but every call below (the getters too) runs
/// with `GetMutex()` held by the caller, so that a caller can combine several
/// steps (walk the segments, pick, release) under one lock; a debug build
/// checks the holder. The mutex is not recursive. Lock order: the file's
/// statistics mutex may be taken while this one is held, never the reverse.
class SegmentList {
public:
    using Mutex = communicate::detail::HolderMutex;

    static constexpr std::int64_t kMegabyteSegment = 1048576;
    /// A download kind that always fetches in 1 MiB segments.
    static constexpr std::int32_t kMegabyteSegmentKind = 4;

    Mutex& GetMutex() const { return mutex_; }

    /// Inserts before the first segment that does not start below `start`.
    void AddSegment(std::int64_t start, std::int64_t length);
    /// Replaces the segments by ones of `segmentSize` bytes covering the file
    /// from `startOffset`, and clears the written-blocks bitmap. False, with
    /// nothing changed, when the size or the segment size is not positive.
    bool BuildSegments(std::int64_t fileSize, std::int64_t startOffset, std::int64_t segmentSize,
                       std::int32_t downloadKind);
    /// Drops every segment; the big-run block and head complete are reset.
    void ClearSegments();
    bool HasSegments() const;
    /// Whether a block of the byte range is still missing; a negative length
    /// reaches to the end of the file, a length of 0 has nothing missing.
    bool HasMissingBlocks(std::int64_t offset, std::int64_t length) const;

    // Per block, on the segment that holds it while it is neither complete
    // nor cancelled; false or -1 when there is none.
    bool GetBlockState(std::int32_t block, std::int32_t& state, std::uint32_t& requestTime,
                       std::int32_t& timeout) const;
    bool RefreshBlockRequest(std::int32_t block, std::int32_t timeout);
    std::int32_t ReleaseBlockRequest(std::int32_t block);
    /// Takes back an HTTP run of `count` blocks from `block`.
    void ReleaseBlocks(std::int32_t block, std::int32_t count);
    /// Notes that the HTTP run in the segment of `block` is over.
    void ClearHttpRun(std::int32_t block);

    std::vector<Segment>& Segments();
    const std::vector<Segment>& Segments() const;
    /// First block of the segment that holds an HTTP run of 256 blocks or more; -1 none.
    std::int32_t BigRunBlock() const;
    void SetBigRunBlock(std::int32_t block);
    /// The segment that starts at block 0 is complete.
    bool HeadComplete() const;
    void SetHeadComplete(bool complete);
    /// One flag per block of the file: handed to the data callback.
    std::vector<bool>& WrittenBlocks();
    /// One flag per block of the file: it came from an HTTP source.
    std::vector<bool>& HttpBlocks();
    std::int64_t FileSize() const;

    // Read ranges. A negative offset is taken as 0.
    void SetReadRange(std::int64_t offset, std::int64_t length);
    void AddReadRange(std::int64_t offset, std::int64_t length);
    /// Removes the first range of exactly this offset and length.
    void RemoveReadRange(std::int64_t offset, std::int64_t length);
    /// Once the blocks from the read position on have all arrived, retires
    /// the read offset and the ranges they covered and moves the read
    /// position back to what is still wanted.
    void TrimReadRanges();
    /// Recomputes the read position from the read offset and the ranges.
    void UpdateReadPosition();
    /// Forgets the read offset, the read length and every range.
    void ClearReadRanges();
    std::int64_t ReadPositionBlock() const;
    std::int64_t ReadOffset() const;
    std::int64_t ReadLength() const;
    const std::vector<ReadRange>& ReadRanges() const;

private:
    void CheckHeld() const;
    Segment* LiveSegmentOf(std::int32_t block);
    const Segment* LiveSegmentOf(std::int32_t block) const;
    void EndHttpRun(Segment& segment);
    std::int64_t RangeEnd(const ReadRange& range) const;

    mutable Mutex mutex_;
    std::vector<Segment> segments_;
    std::int32_t bigRunBlock_ = -1;
    bool headComplete_ = false;
    std::vector<bool> writtenBlocks_;
    std::vector<bool> httpBlocks_;
    std::int64_t fileSize_ = 0;
    std::int64_t readPositionBlock_ = 0;
    /// 0 when unset.
    std::int64_t readOffset_ = 0;
    std::int64_t readLength_ = 0;
    std::vector<ReadRange> readRanges_;
};

}  // namespace plimo_p2p::detail
