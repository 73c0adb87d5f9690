/*
 * Turns a local server's reply fields and header pairs into the bytes of an HTTP response head.
 * Apply sorts each pair into a field or an extra line, and Serialise first freezes those into
 * header lines, then writes a status line followed by them. Apply and field changes therefore have
 * to come before the first Serialise.
 */
#include "engine/net/http/THttpResponseHead.h"

#include "engine/net/common/ScanInt.h"
#include "engine/net/common/StringFormat.h"
#include "engine/net/common/ToLower.h"
#include "engine/net/http/HeadLine.h"
#include "engine/net/http/HttpVersion.h"

#include <ctime>

namespace communicate::detail {

namespace {

// Indexed by tm_wday, where 0 is Sunday. Fixed English names keep the date independent of the
// process locale, unlike strftime.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::size_t kStatusLineBuffer = 512;

}  // namespace

std::string_view ReasonPhrase(std::int32_t status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 302: return "Redirect";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return {};
    }
}

std::string HttpDate(std::int64_t time100ns) {
    // Division drops the fraction of a second: 7'841'117'770'000'000 becomes 784'111'777 s, which
    // prints as Sun, 06 Nov 1994 08:49:37 GMT.
    const std::time_t seconds = static_cast<std::time_t>(time100ns / 10'000'000);
    std::tm utc{};
    if (!::gmtime_r(&seconds, &utc)) return {};
    return common::StringFormat("%s, %02d %s %04d %02d:%02d:%02d %s", kDays[utc.tm_wday], utc.tm_mday,
                                kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec, "GMT");
}

void THttpResponseHead::Apply(const HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        const std::string lower = ToLower(name);
        if (lower == "response-code") {
            common::ScanInt(value, status);
        } else if (lower == "response-text") {
            reason = value;
        } else if (lower == "expires") {
            common::ScanInt64(value, expires);
        } else if (lower == "content-length") {
            common::ScanInt64(value, contentLength);
        } else if (lower == "connection") {
            connection = value;
        } else {
            // The name keeps its original case here, and repeated names stay as separate lines. A
            // content-type pair also lands here, since contentType is only set directly on the
            // field.
            extraLines.push_back(name + ": " + value);
        }
    }
}

bool THttpResponseHead::Serialise(TStreamBuffer& out) {
    if (!generated_) {
        generated_ = true;
        // Zero is a real length and writes a line; only a negative value, such as the default -1,
        // leaves it out.
        if (contentLength >= 0) lines.push_back(HeadLine("Content-Length: ", std::to_string(contentLength)));
        if (!contentType.empty()) lines.push_back(HeadLine("Content-Type: ", contentType));
        if (!connection.empty()) lines.push_back(HeadLine("Connection: ", connection));
        if (expires > 0) lines.push_back(HeadLine("Expires: ", HttpDate(expires)));
        lines.insert(lines.end(), extraLines.begin(), extraLines.end());
    }
    std::string statusLine(HttpVersionText(versionIndex));
    statusLine += common::StringFormat(" %d %s", status, reason.c_str());
    // Caps the status line at 511 bytes, so an overlong reason is cut at its end while version and
    // status survive.
    if (statusLine.size() >= kStatusLineBuffer) statusLine.resize(kStatusLineBuffer - 1);
    AppendText(out, statusLine);
    AppendHeadLines(out, lines);
    return true;
}

}  // namespace communicate::detail
