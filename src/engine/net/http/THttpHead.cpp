#include "engine/net/http/THttpHead.h"

#include "engine/net/common/ScanInt.h"
#include "engine/net/common/ToLower.h"
#include "engine/net/common/Trim.h"
#include "engine/net/http/HttpVersion.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace communicate::detail {

namespace {

/// The last coding of a Transfer-Encoding list is "chunked", in any case.
bool EndsWithChunked(std::string_view value) {
    const std::size_t comma = value.rfind(',');
    return EqualsNoCase(Trim(comma == std::string_view::npos ? value : value.substr(comma + 1)), "chunked");
}

bool InRange(std::int64_t value) { return value >= 0 && value <= THttpHead::kMaxContentLength; }

/// Reads "%lld" at `pos` (after white space) and moves `pos` past it. A
/// number too large for 64 bits reads as -1, which no range accepts.
bool ReadNumber(std::string_view text, std::size_t& pos, std::int64_t& out) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    const auto result = std::from_chars(text.data() + pos, text.data() + text.size(), out);
    if (result.ec == std::errc::result_out_of_range) out = -1;
    else if (result.ec != std::errc{}) return false;
    pos = static_cast<std::size_t>(result.ptr - text.data());
    return true;
}

bool Expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

std::int32_t THttpHead::Feed(std::span<const std::uint8_t> message) {
    if (complete_) return 0;
    if (message.size() <= consumed_) return 1;
    const std::string_view text(reinterpret_cast<const char*>(message.data()), message.size());
    std::size_t from = std::max(scanned_, consumed_);
    for (;;) {
        const std::size_t end = text.find("\r\n", from);
        if (end == std::string_view::npos) {
            // A CR at the very end may yet be followed by its LF.
            scanned_ = static_cast<std::uint32_t>(std::max<std::size_t>(consumed_, text.size() - 1));
            return text.size() - consumed_ > kMaxHeadSize ? -1 : 1;
        }
        const std::string_view line = text.substr(consumed_, end - consumed_);
        consumed_ = static_cast<std::uint32_t>(end + 2);
        scanned_ = consumed_;
        from = consumed_;
        if (consumed_ > kMaxHeadSize) return -1;
        if (line.empty()) {
            // Empty lines before the start line are tolerated, as stray
            // CRLFs after a previous body do occur.
            if (kind_ == kUnknown) continue;
            return Complete() ? 0 : -1;
        }
        if (kind_ == kUnknown) {
            if (!ParseStartLine(line)) return -1;
        } else {
            lines_.emplace_back(line);
        }
    }
}

bool THttpHead::ParseStartLine(std::string_view line) {
    if (line.size() < 4) return false;
    if (line.starts_with("GET ")) {
        kind_ = kGet;
        return ParseRequestLine(line);
    }
    if (line.starts_with("HEAD ")) {
        kind_ = kGet;
        headRequest_ = true;
        return ParseRequestLine(line);
    }
    if (line.starts_with("POST ")) {
        kind_ = kPost;
        return ParseRequestLine(line);
    }
    if (line.starts_with("HTTP")) {
        kind_ = kResponse;
        return ParseStatusLine(line);
    }
    return false;
}

bool THttpHead::ParseRequestLine(std::string_view line) {
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return false;
    path_ = line.substr(first + 1, second - first - 1);
    versionIndex_ = MatchHttpVersion(line.substr(second + 1));
    if (versionIndex_ == 1) keepAlive_ = 1;
    return true;
}

bool THttpHead::ParseStatusLine(std::string_view line) {
    versionIndex_ = MatchHttpVersion(line);
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) return false;
    const std::size_t second = line.find(' ', first + 1);
    const std::string_view code =
        line.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    if (!common::ScanInt(code, status_)) return false;
    if (second != std::string_view::npos) reason_ = line.substr(second + 1);
    return true;
}

bool THttpHead::Complete() {
    complete_ = true;
    headSize_ = consumed_;
    messageSize_ = consumed_;
    for (const std::string& line : lines_) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        fields_[line.substr(0, colon)] = Trim(std::string_view(line).substr(colon + 1));
    }
    // Walking the fields in name order makes the name sorting last win
    // among names that differ only in case.
    for (const auto& [name, value] : fields_) lowerFields_[ToLower(name)] = value;

    if (const auto it = lowerFields_.find("connection"); it != lowerFields_.end()) {
        keepAlive_ = EqualsNoCase(it->second, "Keep-Alive") ? 1 : EqualsNoCase(it->second, "persistent") ? 2 : 0;
    }
    contentType_ = Find("content-type");
    if (kind_ == kResponse && (status_ < kMinStatus || status_ > kMaxStatus)) return false;
    // A transfer coding overrides any Content-Length, which a peer may have
    // sent to smuggle a second message past a length-based reader.
    const auto coding = lowerFields_.find("transfer-encoding");
    if (coding != lowerFields_.end()) {
        chunked_ = EndsWithChunked(coding->second);
        // A request body of another coding has no length we can find.
        if (!chunked_ && kind_ != kResponse) return false;
    } else if (const auto it = lowerFields_.find("content-length"); it != lowerFields_.end()) {
        const std::string& value = it->second;
        std::int64_t length = -1;
        const bool digits = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
        if (!digits || !common::ScanInt64(value, length) || !InRange(length)) return false;
        SetContentLength(length);
    }
    if (const auto it = lowerFields_.find("content-range"); it != lowerFields_.end()) {
        if (!ApplyContentRange(it->second)) return false;
    }
    location_ = Find("location");
    host_ = Find("host");
    if (kind_ == kGet && contentLength_ < 0) contentLength_ = 0;
    if (kind_ == kResponse && (status_ == 204 || status_ == 304)) {
        chunked_ = false;
        SetContentLength(0);
    }
    return true;
}

bool THttpHead::ApplyContentRange(std::string_view value) {
    // Another form (such as "bytes */1000") leaves the total unknown; a
    // range whose figures are out of bounds makes the head malformed.
    if (!value.starts_with("bytes")) return true;
    std::size_t pos = 5;
    std::int64_t first = 0;
    std::int64_t last = 0;
    std::int64_t total = 0;
    if (!ReadNumber(value, pos, first) || !Expect(value, pos, '-') || !ReadNumber(value, pos, last) ||
        !Expect(value, pos, '/') || !ReadNumber(value, pos, total)) {
        return true;
    }
    if (!InRange(first) || !InRange(last) || !InRange(total)) return false;
    totalLength_ = total;
    return true;
}

HeaderList THttpHead::GetHeaders() const { return {fields_.begin(), fields_.end()}; }

std::string THttpHead::Find(std::string_view lowerName) const {
    const auto it = lowerFields_.find(std::string(lowerName));
    return it == lowerFields_.end() ? std::string() : it->second;
}

void THttpHead::SetContentLength(std::int64_t length) {
    contentLength_ = length;
    messageSize_ = headSize_ + length;
}

}  // namespace communicate::detail
