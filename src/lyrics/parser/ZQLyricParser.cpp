#include "lyrics/parser/ZQLyricParser.h"

#include "platform/text/Utf16.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

// Automatic detection of a zlib or gzip header with a 15-bit window.
constexpr int kWindowBitsAnyHeader = 15 + 32;

struct InflateEnd {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

}  // namespace

std::optional<std::string> ZQLyricParser::paserWithLyricContent(std::span<const std::uint8_t> content) {
    if (content.size() < kHeadLength) return std::nullopt;
    plat::Bytes body(content.begin() + kHeadLength, content.end());
    for (std::size_t i = 0; i < body.size(); ++i) body[i] ^= kScrambleKey[i % kScrambleKey.size()];
    const std::optional<plat::Bytes> inflated = uncompressZippedData(body);
    if (!inflated) return std::nullopt;
    std::string text(inflated->begin(), inflated->end());
    if (!plat::isValidUtf8(text)) return std::nullopt;
    return text;
}

std::optional<plat::Bytes> ZQLyricParser::uncompressZippedData(std::span<const std::uint8_t> data) {
    if (data.empty()) return plat::Bytes{};
    // zlib counts in 32-bit lengths; such input could never be a lyric.
    if (data.size() > UINT_MAX / 2) return std::nullopt;

    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    if (inflateInit2(&stream, kWindowBitsAnyHeader) != Z_OK) return std::nullopt;
    std::unique_ptr<z_stream, InflateEnd> guard(&stream);

    // Doubling keeps the copying linear however far the text outgrows the
    // body; the cap bounds what a hostile body can make us hold.
    plat::Bytes out(std::min(data.size() + data.size() / 2, kMaxInflatedLength));
    std::size_t produced = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (produced == out.size()) {
            if (out.size() == kMaxInflatedLength) return std::nullopt;
            out.resize(std::min(out.size() * 2, kMaxInflatedLength));
        }
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(out.size() - produced);
        status = inflate(&stream, Z_SYNC_FLUSH);
        produced = out.size() - stream.avail_out;
    }
    if (status != Z_STREAM_END) return std::nullopt;
    guard.release();
    if (inflateEnd(&stream) != Z_OK) return std::nullopt;
    out.resize(produced);
    return out;
}
