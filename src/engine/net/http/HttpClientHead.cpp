// The parts of sending that need no socket: encodings and the request head.
#include "engine/net/common/FrameCheck.h"
#include "engine/net/common/Hex.h"
#include "engine/net/http/HttpClient.h"
#include "platform/text/Base64.h"

#include <cctype>

namespace communicate::detail {

namespace {

// Shifts out the lowest byte first, whatever the byte order of the host: 0x01020304 is appended as
// 04 03 02 01.
void AppendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

/// A framed packet of kind 1: the body scrambled, its check in the header.
std::vector<std::uint8_t> Frame(std::vector<std::uint8_t> body) {
    // The check is taken and the body changed in place before the body is copied into the frame
    // below. The header takes 10 bytes: the kind, a zero, the length and the check.
    const std::uint32_t check = common::CrcScramble(body.data(), static_cast<std::int32_t>(body.size()));
    std::vector<std::uint8_t> frame{1, 0};
    frame.reserve(10 + body.size());
    AppendLe32(frame, static_cast<std::uint32_t>(body.size()));
    AppendLe32(frame, check);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

}  // namespace

// Works byte by byte in form style: a space becomes '+', and anything but ASCII letters and digits
// is escaped, even '-' and '.'. The text "a b/c" gives "a+b%2Fc".
std::string HttpClient::UrlEncode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The range test keeps a locale from counting bytes of 0x80 and up as letters.
        if (byte < 0x80 && std::isalnum(byte)) {
            out.push_back(c);
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kDigits[byte >> 4]);
            out.push_back(kDigits[byte & 0x0F]);
        }
    }
    return out;
}

std::string HttpClient::Base64Encode(std::string_view bytes) {
    return plat::base64Encode(plat::Bytes(bytes.begin(), bytes.end()));
}

void HttpClient::BuildHead(const THttpSendRequest& request, const std::string& userAgent, THttpRequestHead& head,
                           std::vector<std::uint8_t>& body) {
    head.userAgent = userAgent;
    head.Apply(request.extraHeaders);
    body = request.body.value_or(std::vector<std::uint8_t>{});
    // The whole low byte of the flags must equal kFlagFramed. A body that is present but empty
    // still becomes a frame of 10 bytes.
    if ((request.flags & 0xFF) == kFlagFramed && request.body) body = Frame(std::move(body));

    std::string path = request.path.empty() ? "/" : request.path;
    std::string query;
    // The body travels hex-encoded in the target here, so it is cleared and the content length set
    // at the end is 0. Form pairs are used only in this branch, and only their values are escaped:
    // "/a" with x=1 and y=2 gives "/a?x=1&y=2".
    if (request.flags & kFlagQuery) {
        if (!body.empty()) query = "?content=" + HexEncode(body.data(), static_cast<std::uint32_t>(body.size()));
        body.clear();
        for (const auto& [name, value] : request.form) {
            path += path.find('?') == std::string::npos ? '?' : '&';
            path += name + "=" + UrlEncode(value);
        }
        head.method = THttpRequestHead::kGet;
    } else {
        head.method = THttpRequestHead::kPost;
    }

    const std::string connection = (request.flags & kFlagKeepAlive) ? "keep-alive" : "close";
    const std::string hostPort =
        request.host + (request.port == 80 ? std::string() : ":" + std::to_string(request.port));
    if (!request.proxy.IsHttp()) {
        head.path = path;
        head.connection = connection;
    } else {
        const std::string authority =
            request.hostText.empty() ? request.host + ":" + std::to_string(request.port) : request.hostText;
        // A proxy gets the absolute URL. Without a hostText the port is written even when it is
        // 80, unlike in hostPort.
        head.path = "http://" + authority + (path.front() == '/' ? path : "/" + path);
        head.proxyConnection = "keep-alive";
        if (!request.proxy.user.empty()) {
            head.proxyAuthorization = "Basic " + Base64Encode(request.proxy.user + ":" + request.proxy.password);
        }
    }
    head.versionIndex = 1;
    // Only empty fields are filled, so a value already in the head stays.
    if (head.contentType.empty()) head.contentType = "*/*";
    if (head.host.empty()) head.host = request.hostText.empty() ? hostPort : request.hostText;
    head.path += query;
    head.contentLength = static_cast<std::int64_t>(body.size());
}

}  // namespace communicate::detail
