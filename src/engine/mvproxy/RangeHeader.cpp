#include "engine/mvproxy/RangeHeader.h"

#include "engine/net/common/ToLower.h"

#include <charconv>
#include <string_view>

namespace {

constexpr std::string_view kBytesPrefix = "bytes=";

void SkipSpace(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

enum class Number { kRead, kAbsent, kOverflow };

Number ReadNumber(std::string_view& text, std::int64_t& value) {
    SkipSpace(text);
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) return Number::kOverflow;
    if (error != std::errc()) return Number::kAbsent;
    text.remove_prefix(static_cast<std::size_t>(rest - text.data()));
    return Number::kRead;
}

RangeRequest ReadRange(std::string_view text) {
    std::int64_t start = 0;
    if (ReadNumber(text, start) != Number::kRead) return {};
    std::int64_t end = -1;
    SkipSpace(text);
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
        const Number read = ReadNumber(text, end);
        if (read == Number::kOverflow) return {};
        if (read == Number::kAbsent) end = -1;
    }
    // Anything after the one range, a second range above all, makes the
    // header one we do not serve: answering its first range alone would
    // hand the client bytes it cannot tell apart from what it asked.
    SkipSpace(text);
    if (!text.empty()) return {};
    // A suffix takes no end, and a negative end ("5--3") is no end at all.
    if (start < 0 && end != -1) return {};
    if (end < -1 || (end >= 0 && end < start)) return {};
    return {start, end};
}

}  // namespace

RangeRequest ParseRangeHeader(const communicate::HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        if (!EqualsNoCase(name, "Range") || value.size() < kBytesPrefix.size()) continue;
        const std::string_view text(value);
        if (!EqualsNoCase(text.substr(0, kBytesPrefix.size()), kBytesPrefix)) continue;
        return ReadRange(text.substr(kBytesPrefix.size()));
    }
    return {};
}
