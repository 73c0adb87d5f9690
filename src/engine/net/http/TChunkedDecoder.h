#pragma once

#include "engine/net/http/TStreamBuffer.h"

#include <cstdint>
#include <span>
#include <vector>

namespace communicate::detail {

/// Decodes a body in the chunked transfer coding. Trailer fields are not
/// supported: the size-0 line must be followed by CRLF at once.
///
/// Thread contract: none; the owning exchange runs it on one thread.
class TChunkedDecoder {
public:
    enum Result : std::int32_t { kMore = 0, kFinished = 1, kMalformed = 2 };
    /// A size line longer than this without its CRLF is malformed.
    static constexpr std::size_t kMaxSizeLine = 1024;

    void Feed(std::span<const std::uint8_t> bytes) { raw_.Append(bytes); }
    /// Room to receive the next raw bytes into, and their commit.
    std::span<std::uint8_t> FeedSpace(std::size_t count) { return raw_.AppendSpace(count); }
    void CommitFeed(std::size_t count) { raw_.Commit(count); }
    /// Decodes into `out`, at most `length` bytes; `length` becomes the count
    /// written. kMore when more input is needed or `out` is full.
    std::int32_t Decode(std::uint8_t* out, std::size_t& length);
    /// The bytes not decoded; the decoder starts over empty.
    std::vector<std::uint8_t> TakeRest();

    std::int64_t GetDecodedTotal() const { return decodedTotal_; }
    bool IsLastSeen() const { return lastSeen_; }

private:
    std::int32_t Step(std::size_t& pos, std::uint8_t* out, std::size_t& written, std::size_t length);

    TStreamBuffer raw_;
    // -1: a size line comes next; otherwise data bytes left in the chunk.
    std::int32_t chunkRemaining_ = -1;
    // The chunk's data is done and its CRLF comes next.
    bool crlfNext_ = false;
    bool lastSeen_ = false;
    bool finished_ = false;
    std::int64_t decodedTotal_ = 0;
};

/// Appends one chunk: the size in lower-case hex, CRLF, the data, CRLF.
void AppendChunk(TStreamBuffer& out, const std::uint8_t* data, std::size_t length);
/// Appends the end of a chunked body: "0", CRLF, CRLF.
void AppendLastChunk(TStreamBuffer& out);

}  // namespace communicate::detail
