#include "engine/net/http/TChunkedDecoder.h"

#include "engine/net/http/HeadLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

namespace communicate::detail {

namespace {

constexpr std::int32_t kNeedMore = -1;

/// Reads the size like "%x": white space, then hex digits; extensions after
/// the digits are ignored.
bool ReadSize(std::string_view line, std::int32_t& size) {
    std::size_t pos = 0;
    while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
    std::int64_t value = 0;
    // Parsing stops at the first character that is no hex digit, so "1a;x" gives 26. A minus sign
    // is accepted by from_chars, hence the test for negative values; a line without digits fails.
    const auto result = std::from_chars(line.data() + pos, line.data() + line.size(), value, 16);
    if (result.ec != std::errc{} || value < 0 || value > std::numeric_limits<std::int32_t>::max()) return false;
    size = static_cast<std::int32_t>(value);
    return true;
}

}  // namespace

std::int32_t TChunkedDecoder::Decode(std::uint8_t* out, std::size_t& length) {
    const std::size_t capacity = length;
    length = 0;
    if (finished_) return kFinished;
    std::size_t pos = 0;
    std::int32_t result = kMore;
    for (;;) {
        const std::int32_t step = Step(pos, out, length, capacity);
        if (step == kNeedMore) break;
        if (step != kMore || finished_) {
            result = finished_ ? kFinished : step;
            break;
        }
    }
    // Consumed bytes are dropped once per call, as pos indexes raw_ while the steps run. Malformed
    // bytes stay, so TakeRest still returns them.
    raw_.Erase(0, pos);
    return result;
}

// One unit of work; kNeedMore when input or output ran out.
std::int32_t TChunkedDecoder::Step(std::size_t& pos, std::uint8_t* out, std::size_t& written, std::size_t capacity) {
    const std::uint8_t* data = raw_.Data();
    const std::size_t size = raw_.Size();
    // Tested before the size line, because chunkRemaining_ is already -1 when the CRLF after the
    // data is due.
    if (crlfNext_) {
        if (size - pos < 2) return kNeedMore;
        if (data[pos] != '\r' || data[pos + 1] != '\n') return kMalformed;
        pos += 2;
        crlfNext_ = false;
        if (lastSeen_) finished_ = true;
        return kMore;
    }
    if (chunkRemaining_ < 0) {
        const std::string_view rest(reinterpret_cast<const char*>(data) + pos, size - pos);
        const std::size_t cr = rest.find('\r');
        // The limit applies only while no CR has come, so a line without an end cannot grow raw_
        // without bound.
        if (cr == std::string_view::npos) return rest.size() > kMaxSizeLine ? kMalformed : kNeedMore;
        if (rest.size() - cr < 2) return kNeedMore;
        if (rest[cr + 1] != '\n') return kMalformed;
        std::int32_t chunk = 0;
        if (!ReadSize(rest.substr(0, cr), chunk)) return kMalformed;
        pos += cr + 2;
        if (chunk == 0) {
            lastSeen_ = true;
            crlfNext_ = true;
        } else {
            chunkRemaining_ = chunk;
        }
        return kMore;
    }
    const std::size_t count = std::min({size - pos, capacity - written, static_cast<std::size_t>(chunkRemaining_)});
    // Either the input is used up or the output is full; the next call goes on within the same
    // chunk.
    if (count == 0) return kNeedMore;
    std::memcpy(out + written, data + pos, count);
    pos += count;
    written += count;
    decodedTotal_ += static_cast<std::int64_t>(count);
    chunkRemaining_ -= static_cast<std::int32_t>(count);
    if (chunkRemaining_ == 0) {
        chunkRemaining_ = -1;
        crlfNext_ = true;
    }
    return kMore;
}

std::vector<std::uint8_t> TChunkedDecoder::TakeRest() {
    // The bytes are copied first because the reset empties raw_. It also clears the decoded total,
    // which a caller must read beforehand.
    std::vector<std::uint8_t> rest(raw_.Data(), raw_.Data() + raw_.Size());
    *this = TChunkedDecoder{};
    return rest;
}

void AppendChunk(TStreamBuffer& out, const std::uint8_t* data, std::size_t length) {
    char head[24];
    // The size must not be 0, which would write the end of the body. A length of 26 gives "1a".
    const auto result = std::to_chars(head, head + sizeof head, length, 16);
    AppendText(out, std::string_view(head, static_cast<std::size_t>(result.ptr - head)));
    AppendText(out, "\r\n");
    out.Append(data, length);
    AppendText(out, "\r\n");
}

void AppendLastChunk(TStreamBuffer& out) { AppendText(out, "0\r\n\r\n"); }

}  // namespace communicate::detail
