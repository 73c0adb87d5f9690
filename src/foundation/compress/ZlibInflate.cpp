#include "foundation/compress/ZlibInflate.h"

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

std::optional<plat::Bytes> inflateZlibStream(std::span<const std::uint8_t> data, std::size_t maxLength) {
    if (data.empty()) return plat::Bytes{};
    // zlib counts in 32-bit lengths.
    if (data.size() > UINT_MAX / 2 || maxLength > UINT_MAX / 2) return std::nullopt;

    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    if (inflateInit2(&stream, kWindowBitsAnyHeader) != Z_OK) return std::nullopt;
    std::unique_ptr<z_stream, InflateEnd> guard(&stream);

    // Doubling keeps the copying linear however far the output outgrows the
    // input; the cap bounds what a hostile stream can make us hold.
    plat::Bytes out(std::clamp<std::size_t>(data.size() + data.size() / 2, 1, std::max<std::size_t>(maxLength, 1)));
    std::size_t produced = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (produced == out.size()) {
            if (out.size() >= maxLength) return std::nullopt;
            out.resize(std::min(out.size() * 2, maxLength));
        }
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(out.size() - produced);
        status = inflate(&stream, Z_SYNC_FLUSH);
        produced = out.size() - stream.avail_out;
    }
    if (status != Z_STREAM_END || produced > maxLength) return std::nullopt;
    guard.release();
    if (inflateEnd(&stream) != Z_OK) return std::nullopt;
    out.resize(produced);
    return out;
}
