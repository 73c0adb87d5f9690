/*
 * Turns the fields of an outgoing request into the bytes of its HTTP head. Apply sorts given
 * headers into the named fields or the extra lines; Serialise then checks the texts, rebuilds the
 * line list and appends the start line and headers to a buffer. Headers applied after Serialise
 * don't reach bytes already written.
 */
#include "engine/net/http/THttpRequestHead.h"

#include "engine/net/common/ScanInt.h"
#include "engine/net/common/ToLower.h"
#include "engine/net/http/HeadLine.h"
#include "engine/net/http/HttpVersion.h"

#include <algorithm>

namespace communicate::detail {

namespace {

// The trailing space separates the method from the path; an unknown method yields an empty view,
// which Serialise takes as failure.
std::string_view MethodText(std::int32_t method) {
    switch (method) {
        case THttpRequestHead::kGet: return "GET ";
        case THttpRequestHead::kPost: return "POST ";
        case THttpRequestHead::kConnect: return "CONNECT ";
        default: return {};
    }
}

bool HasControlByte(std::string_view text, bool tabAllowed) {
    return std::any_of(text.begin(), text.end(), [tabAllowed](char c) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
        // byte without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && !(tabAllowed && c == '\t')) || byte == 0x7F;
    });
}

}  // namespace

// A CR or LF within a value would end its line early and turn the rest into a header of its own.
bool THttpRequestHead::IsSafe() const {
    if (HasControlByte(path, false)) return false;
    for (const std::string* field :
         {&connection, &proxyConnection, &contentType, &host, &proxyAuthorization, &userAgent}) {
        if (HasControlByte(*field, true)) return false;
    }
    return std::none_of(extraLines.begin(), extraLines.end(),
                        [](const std::string& line) { return HasControlByte(line, true); });
}

void THttpRequestHead::Apply(const HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        const std::string lower = ToLower(name);
        if (lower == "content-type") {
            contentType = value;
        } else if (lower == "host") {
            host = value;
        } else if (lower == "connection") {
            connection = value;
        } else if (lower == "proxy-connection") {
            proxyConnection = value;
        } else if (lower == "proxy-authorization") {
            proxyAuthorization = value;
        } else if (lower == "user-agent") {
            userAgent = value;
        } else if (lower == "content-length") {
            common::ScanInt64(value, contentLength);
        } else {
            // Repeated names add up here, while a repeated named field keeps its last value.
            extraLines.push_back(name + ": " + value);
        }
    }
}

bool THttpRequestHead::Serialise(TStreamBuffer& out) {
    const std::string_view method = MethodText(this->method);
    // Checked before the first append, so a refused head leaves the buffer untouched.
    if (method.empty() || !IsSafe()) return false;
    lines.clear();
    if (!connection.empty()) lines.push_back(HeadLine("Connection: ", connection));
    if (!proxyConnection.empty()) lines.push_back(HeadLine("Proxy-Connection: ", proxyConnection));
    if (!contentType.empty()) lines.push_back(HeadLine("Content-Type: ", contentType));
    // Zero still sends "Content-Length: 0"; only a negative length omits the line.
    if (contentLength >= 0) lines.push_back(HeadLine("Content-Length: ", std::to_string(contentLength)));
    if (!host.empty()) lines.push_back(HeadLine("Host: ", host));
    if (!proxyAuthorization.empty()) lines.push_back(HeadLine("Proxy-Authorization: ", proxyAuthorization));
    if (!userAgent.empty()) lines.push_back(HeadLine("User-Agent: ", userAgent));
    lines.insert(lines.end(), extraLines.begin(), extraLines.end());

    AppendText(out, method);
    AppendText(out, path);
    AppendText(out, " ");
    AppendText(out, HttpVersionText(versionIndex));
    AppendHeadLines(out, lines);
    return true;
}

}  // namespace communicate::detail
