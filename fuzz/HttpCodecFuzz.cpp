// Received HTTP bytes through every step of the codec: head parsing (whole
// and in pieces, which must agree), the body a receiver takes out, chunked
// decoding into small output pieces, frame decoding, and the heads the local
// server and the client write from parsed header lists.
#include "engine/net/http/FrameDecode.h"
#include "engine/net/http/HttpMessageBody.h"
#include "engine/net/http/TChunkedDecoder.h"
#include "engine/net/http/THttpHead.h"
#include "engine/net/http/THttpRequestHead.h"
#include "engine/net/http/THttpResponseHead.h"
#include "engine/net/http/TStreamBuffer.h"

#include <algorithm>
#include <cstdint>
#include <span>

using namespace communicate::detail;

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// Feeds the same bytes to one head at once and to another as growing prefixes, then runs the body
// and head writers on a completed parse. A result of 1 asks for more bytes, and 0 means the head
// is complete.
void CheckHead(std::span<const std::uint8_t> input, std::size_t step) {
    THttpHead whole;
    const std::int32_t result = whole.Feed(input);
    THttpHead pieces;
    std::int32_t pieceResult = 1;
    // Every call passes the input from its start, not just the new bytes: step 4 over 10 bytes
    // feeds 4, 8, then 10. The break ends the loop when the full input still yields 1.
    for (std::size_t n = std::min(step, input.size()); pieceResult == 1; n = std::min(n + step, input.size())) {
        pieceResult = pieces.Feed(input.first(n));
        if (n == input.size()) break;
    }
    Require(result == pieceResult);
    if (result != 0) return;
    Require(whole.GetHeadSize() == pieces.GetHeadSize() && whole.GetHeaders() == pieces.GetHeaders());
    Require(whole.GetHeadSize() <= input.size() && whole.GetContentLength() <= THttpHead::kMaxContentLength);

    const std::span<const std::uint8_t> rest = input.subspan(whole.GetHeadSize());
    // A negative content length stands for none given, so everything after the head is the body.
    // Otherwise the length is capped by what arrived: 100 announced with 30 present gives 30.
    const std::size_t bodySize = whole.GetContentLength() < 0
                                     ? rest.size()
                                     : std::min(rest.size(), static_cast<std::size_t>(whole.GetContentLength()));
    const HttpMessageBody body = TakeMessageBody(whole, rest.first(bodySize));
    Require(body.kind != kFramePlain || !body.valid || body.bytes.size() == bodySize);

    // Both kinds of head are built whichever kind was parsed; the output is not checked, only the
    // writing is exercised.
    THttpRequestHead request;
    request.path = whole.GetPath();
    request.Apply(whole.GetHeaders());
    TStreamBuffer out;
    request.Serialise(out);

    THttpResponseHead reply;
    reply.status = whole.GetStatus();
    reply.reason = whole.GetReason();
    reply.Apply(whole.GetHeaders());
    reply.Serialise(out);
}

void CheckChunked(std::span<const std::uint8_t> input, std::size_t piece) {
    TChunkedDecoder decoder;
    decoder.Feed(input);
    std::int64_t decoded = 0;
    std::uint8_t out[64];
    for (;;) {
        // The length goes in as the room in out and comes back as the bytes written, so it is set
        // anew each round.
        std::size_t length = std::min(piece, sizeof out);
        const std::int32_t result = decoder.Decode(out, length);
        decoded += static_cast<std::int64_t>(length);
        // All input was fed beforehand, so a round that yields nothing can never progress and must
        // end the loop.
        if (result != TChunkedDecoder::kMore || length == 0) break;
    }
    // Chunk framing only takes bytes away, so the decoded total cannot exceed the input.
    Require(decoded == decoder.GetDecodedTotal() && decoded <= static_cast<std::int64_t>(input.size()));
    Require(decoder.TakeRest().size() <= input.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the piece sizes, the rest is the message.
    const std::size_t step = data[0] % 16 + 1;
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    CheckHead(input, step);
    CheckChunked(input, step);
    std::uint8_t kind = 0;
    std::vector<std::uint8_t> body;
    if (FrameDecode(input, kind, body)) Require(body.size() <= input.size());
    return 0;
}
