#pragma once

#include "engine/net/http/THttpHead.h"

#include <cstdint>
#include <span>
#include <vector>

namespace communicate::detail {

/// The body of a complete message as the receiver sees it: a framed packet
/// decoded, or the plain bytes.
struct HttpMessageBody {
    std::uint8_t kind = 255;
    std::vector<std::uint8_t> bytes;
    /// False when a GET carried a frame in its "content" query that did not
    /// decode.
    bool valid = true;
};

/// A body of 10 bytes or more that starts with a frame kind is offered to
/// the frame decoder, else (or when it is rejected) taken as plain bytes. A
/// GET without body whose target has "content=" right after '?' or '&'
/// carries a hex-encoded frame there.
HttpMessageBody TakeMessageBody(const THttpHead& head, std::span<const std::uint8_t> body);

}  // namespace communicate::detail
