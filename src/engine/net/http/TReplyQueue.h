#pragma once

#include "engine/net/http/TStreamBuffer.h"
#include "platform/files/FileSpan.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace communicate::detail {

/// What a local handler queued for its reply, in order: bytes it handed over
/// and spans of files, which go to the socket from the file itself.
///
/// Thread contract: none; the exchange's mutex guards it.
class TReplyQueue {
public:
    void Append(const std::uint8_t* data, std::size_t count);
    void Append(plat::FileSpan span);
    /// Every queued byte, those of the spans included.
    std::size_t Size() const { return size_; }
    bool Empty() const { return pieces_.empty(); }
    bool FrontIsFile() const { return !pieces_.empty() && pieces_.front().span.valid(); }
    /// Appends the leading bytes (up to the first span) to `out`.
    void MoveFrontBytes(TStreamBuffer& out);
    /// The leading span; call only when `FrontIsFile`.
    plat::FileSpan TakeFrontFile();

private:
    // Either bytes or a span.
    struct Piece {
        TStreamBuffer bytes;
        plat::FileSpan span;
    };
    std::deque<Piece> pieces_;
    std::size_t size_ = 0;
};

}  // namespace communicate::detail
