/*
 * Keeps a file's segments sorted by start and turns a block number into the segment that can still
 * act on it. Per-block calls go through `LiveSegmentOf`, so blocks of complete or cancelled
 * segments are turned away before any `Segment` is changed. The read offset and the list of ranges
 * are reduced to one read position, and a range counts as active according to what the segments
 * report missing. Build the segments before setting ranges, because activity is judged against the
 * segments and file size present at that moment.
 */
#include "engine/p2p/file/SegmentList.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace plimo_p2p::detail {

void SegmentList::CheckHeld() const { assert(mutex_.HeldByCurrentThread() && "segment mutex not held"); }

void SegmentList::AddSegment(std::int64_t start, std::int64_t length) {
    CheckHeld();
    // With segments starting at 0 and 2048, a new start of 1024 stops the search at 2048 and goes
    // in before it; when no start is large enough, `end()` makes this an append.
    const auto at = std::find_if(segments_.begin(), segments_.end(),
                                 [start](const Segment& segment) { return segment.Start() >= start; });
    // Inserting can move the stored segments, so pointers and references taken earlier must not be
    // used afterwards.
    segments_.emplace(at, start, length);
}

bool SegmentList::BuildSegments(std::int64_t fileSize, std::int64_t startOffset, std::int64_t segmentSize,
                                std::int32_t downloadKind) {
    CheckHeld();
    if (downloadKind == kMegabyteSegmentKind) segmentSize = kMegabyteSegment;
    // Tested before anything is cleared, so a refused call keeps the old segments; a step of 0
    // would also keep the loop below from ending.
    if (fileSize <= 0 || segmentSize <= 0) return false;
    ClearSegments();
    fileSize_ = fileSize;
    // Rounds up so that a short last block has its own flag: 2500 bytes give (2500 + 1023) / 1024
    // = 3 blocks. The bitmaps span the whole file even when `startOffset` leaves out its head.
    const auto blocks = static_cast<std::size_t>((fileSize + Segment::kBlockSize - 1) / Segment::kBlockSize);
    writtenBlocks_.assign(blocks, false);
    httpBlocks_.assign(blocks, false);
    // The last segment takes what remains: 2500000 bytes in steps of 1048576 start at 0, 1048576
    // and 2097152, the last being 402848 bytes long.
    for (std::int64_t offset = std::max<std::int64_t>(startOffset, 0); offset < fileSize; offset += segmentSize)
        AddSegment(offset, std::min(segmentSize, fileSize - offset));
    return true;
}

void SegmentList::ClearSegments() {
    CheckHeld();
    bigRunBlock_ = -1;
    segments_.clear();
    headComplete_ = false;
}

bool SegmentList::HasSegments() const {
    CheckHeld();
    return !segments_.empty();
}

bool SegmentList::HasMissingBlocks(std::int64_t offset, std::int64_t length) const {
    CheckHeld();
    offset = std::max<std::int64_t>(offset, 0);
    if (length == 0) return false;
    // Uses the offset already raised to 0 or more: in a 10000-byte file, offset 4000 with length
    // -1 becomes 6000 bytes. Bytes that no segment covers do not count as missing.
    if (length < 0) length = fileSize_ - offset;
    return std::any_of(segments_.begin(), segments_.end(),
                       [&](const Segment& segment) { return segment.HasMissing(offset, length); });
}

Segment* SegmentList::LiveSegmentOf(std::int32_t block) {
    // The cast is sound because this overload runs on a non-const list, whose segments are
    // therefore not const either.
    return const_cast<Segment*>(std::as_const(*this).LiveSegmentOf(block));
}

const Segment* SegmentList::LiveSegmentOf(std::int32_t block) const {
    CheckHeld();
    const auto it = std::find_if(segments_.begin(), segments_.end(), [block](const Segment& segment) {
        return segment.Holds(block) && !segment.IsComplete() && !segment.IsCancelled();
    });
    return it == segments_.end() ? nullptr : &*it;
}

bool SegmentList::GetBlockState(std::int32_t block, std::int32_t& state, std::uint32_t& requestTime,
                                std::int32_t& timeout) const {
    const Segment* segment = LiveSegmentOf(block);
    return segment && segment->GetBlockState(block, state, requestTime, timeout);
}

bool SegmentList::RefreshBlockRequest(std::int32_t block, std::int32_t timeout) {
    Segment* segment = LiveSegmentOf(block);
    return segment && segment->RefreshRequest(block, timeout);
}

std::int32_t SegmentList::ReleaseBlockRequest(std::int32_t block) {
    Segment* segment = LiveSegmentOf(block);
    return segment ? segment->ReleaseRequest(block) : -1;
}

void SegmentList::EndHttpRun(Segment& segment) {
    segment.SetHttpRunPlaced(false);
    // The big-run mark is one value for the whole list, so it is dropped only when it names this
    // segment; a big run elsewhere keeps its mark.
    if (bigRunBlock_ == segment.FirstBlock()) bigRunBlock_ = -1;
}

void SegmentList::ReleaseBlocks(std::int32_t block, std::int32_t count) {
    Segment* segment = LiveSegmentOf(block);
    if (!segment) return;
    EndHttpRun(*segment);
    // The segment is looked up once, from the first block. Blocks of the run beyond its end are
    // refused by the segment itself and are not released in the next one.
    for (std::int32_t i = 0; i < count; ++i) segment->ReleaseRequest(block + i);
}

void SegmentList::ClearHttpRun(std::int32_t block) {
    if (Segment* segment = LiveSegmentOf(block)) EndHttpRun(*segment);
}

// The lock is checked only here, at the call, so the caller must keep holding the mutex for as
// long as it uses the reference.
std::vector<Segment>& SegmentList::Segments() {
    CheckHeld();
    return segments_;
}

const std::vector<Segment>& SegmentList::Segments() const {
    CheckHeld();
    return segments_;
}

std::int32_t SegmentList::BigRunBlock() const {
    CheckHeld();
    return bigRunBlock_;
}

void SegmentList::SetBigRunBlock(std::int32_t block) {
    CheckHeld();
    bigRunBlock_ = block;
}

bool SegmentList::HeadComplete() const {
    CheckHeld();
    return headComplete_;
}

void SegmentList::SetHeadComplete(bool complete) {
    CheckHeld();
    headComplete_ = complete;
}

std::vector<bool>& SegmentList::WrittenBlocks() {
    CheckHeld();
    return writtenBlocks_;
}

std::vector<bool>& SegmentList::HttpBlocks() {
    CheckHeld();
    return httpBlocks_;
}

std::int64_t SegmentList::FileSize() const {
    CheckHeld();
    return fileSize_;
}

std::int64_t SegmentList::RangeEnd(const ReadRange& range) const {
    return range.length < 0 ? fileSize_ : range.offset + range.length;
}

void SegmentList::SetReadRange(std::int64_t offset, std::int64_t length) {
    CheckHeld();
    offset = std::max<std::int64_t>(offset, 0);
    readOffset_ = offset;
    // The offset is kept even when nothing is missing; only the length falls to 0.
    readLength_ = HasMissingBlocks(offset, length) ? length : 0;
    UpdateReadPosition();
}

void SegmentList::AddReadRange(std::int64_t offset, std::int64_t length) {
    CheckHeld();
    offset = std::max<std::int64_t>(offset, 0);
    const bool active = HasMissingBlocks(offset, length);
    // A range already fetched is still stored, but inactive, so it cannot draw the read position
    // to itself.
    readRanges_.push_back({offset, length, active});
    if (active) UpdateReadPosition();
}

void SegmentList::RemoveReadRange(std::int64_t offset, std::int64_t length) {
    CheckHeld();
    offset = std::max<std::int64_t>(offset, 0);
    const auto it = std::find_if(readRanges_.begin(), readRanges_.end(), [&](const ReadRange& range) {
        return range.offset == offset && range.length == length;
    });
    if (it != readRanges_.end()) readRanges_.erase(it);
    UpdateReadPosition();
}

void SegmentList::UpdateReadPosition() {
    CheckHeld();
    // A set read offset outranks every range; offset 5000 gives block 5000 / 1024 = 4.
    if (readOffset_ > 0) {
        readPositionBlock_ = readOffset_ / Segment::kBlockSize;
        return;
    }
    // Searching backwards lets the most recently added active range win. With none active the
    // position returns to block 0.
    const auto last =
        std::find_if(readRanges_.rbegin(), readRanges_.rend(), [](const ReadRange& range) { return range.active; });
    readPositionBlock_ = last == readRanges_.rend() ? 0 : last->offset / Segment::kBlockSize;
}

void SegmentList::TrimReadRanges() {
    CheckHeld();
    if (readPositionBlock_ <= 0 || fileSize_ <= 0) return;
    const std::int64_t pos = readPositionBlock_ * Segment::kBlockSize;
    std::int64_t end = fileSize_;
    // Without a read offset, only the newest range has to have arrived, not the rest of the file.
    // A range of 4096 bytes at 10240 gives `pos` 10240 and `end` 14336.
    if (readOffset_ == 0 && !readRanges_.empty() && readRanges_.back().active && pos < RangeEnd(readRanges_.back()))
        end = RangeEnd(readRanges_.back());
    if (HasMissingBlocks(pos, end - pos)) return;
    if (readOffset_ > 0 && readOffset_ >= pos) {
        readOffset_ = 0;
        readLength_ = 0;
    }
    // Only ranges wholly inside the stretch just found complete are retired. An earlier range that
    // starts before `pos` stays active, and the update below can then move the position back to
    // it.
    for (ReadRange& range : readRanges_)
        if (range.offset >= pos && RangeEnd(range) <= end) range.active = false;
    UpdateReadPosition();
}

void SegmentList::ClearReadRanges() {
    CheckHeld();
    readPositionBlock_ = 0;
    readOffset_ = 0;
    readLength_ = 0;
    readRanges_.clear();
}

std::int64_t SegmentList::ReadPositionBlock() const {
    CheckHeld();
    return readPositionBlock_;
}

std::int64_t SegmentList::ReadOffset() const {
    CheckHeld();
    return readOffset_;
}

std::int64_t SegmentList::ReadLength() const {
    CheckHeld();
    return readLength_;
}

const std::vector<ReadRange>& SegmentList::ReadRanges() const {
    CheckHeld();
    return readRanges_;
}

}  // namespace plimo_p2p::detail
