/*
 * Turns the raw body of a complete message into a frame kind and its bytes. A body that is present
 * decides alone; the query of a GET is looked at only when the body is empty. A body that fails to
 * decode falls back to plain bytes and stays valid, while a failed query frame clears the valid
 * flag.
 */
#include "engine/net/http/HttpMessageBody.h"

#include "engine/net/common/Hex.h"
#include "engine/net/http/FrameDecode.h"

#include <string_view>

namespace communicate::detail {

namespace {

/// The value of the "content" query parameter, when the target has one.
bool FindQueryContent(std::string_view target, std::string_view& value) {
    constexpr std::string_view kKey = "content=";
    for (std::size_t at = target.find(kKey); at != std::string_view::npos; at = target.find(kKey, at + 1)) {
        // A match inside a longer name is skipped and the search goes on one character later: in
        // "/p?xcontent=1&content=ab" the second match counts and gives "ab".
        if (at == 0 || (target[at - 1] != '?' && target[at - 1] != '&')) continue;
        const std::size_t start = at + kKey.size();
        const std::size_t end = target.find('&', start);
        value = target.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        return true;
    }
    return false;
}

}  // namespace

HttpMessageBody TakeMessageBody(const THttpHead& head, std::span<const std::uint8_t> body) {
    HttpMessageBody message;
    if (!body.empty()) {
        const std::uint8_t first = body[0];
        const bool framed = body.size() >= kFrameHeaderSize &&
                            (first == kFrameCrc || first == kFrameScrambled || first == kFrameLegacy);
        if (!framed || !FrameDecode(body, message.kind, message.bytes)) {
            message.kind = kFramePlain;
            message.bytes.assign(body.begin(), body.end());
        }
        return message;
    }
    std::string_view value;
    if (head.GetKind() == THttpHead::kGet && FindQueryContent(head.GetPath(), value)) {
        const std::string frame = HexDecode(value);
        // The decoder reads straight from the string, which must outlive the call.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
        message.valid = FrameDecode({bytes, frame.size()}, message.kind, message.bytes);
        if (!message.valid) message.kind = kFramePlain;
    }
    return message;
}

}  // namespace communicate::detail
