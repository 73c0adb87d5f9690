/*
 * Keeps reply bytes and file spans in the order queued. Consecutive byte appends merge into one
 * piece, and size_ follows every append and removal.
 */
#include "engine/net/http/TReplyQueue.h"

#include <utility>

namespace communicate::detail {

void TReplyQueue::Append(const std::uint8_t* data, std::size_t count) {
    if (count == 0) return;
    // A span at the back forces a new piece; merging past it would reorder the body.
    if (pieces_.empty() || pieces_.back().span.valid()) pieces_.emplace_back();
    pieces_.back().bytes.Append(data, count);
    size_ += count;
}

void TReplyQueue::Append(plat::FileSpan span) {
    if (!span.valid() || span.length <= 0) return;
    size_ += static_cast<std::size_t>(span.length);
    pieces_.push_back({{}, std::move(span)});
}

void TReplyQueue::MoveFrontBytes(TStreamBuffer& out) {
    if (pieces_.empty() || FrontIsFile()) return;
    // Must precede MoveAppend, which empties the piece and its size.
    size_ -= pieces_.front().bytes.Size();
    out.MoveAppend(pieces_.front().bytes);
    pieces_.pop_front();
}

plat::FileSpan TReplyQueue::TakeFrontFile() {
    plat::FileSpan span = std::move(pieces_.front().span);
    size_ -= static_cast<std::size_t>(span.length);
    pieces_.pop_front();
    return span;
}

}  // namespace communicate::detail
