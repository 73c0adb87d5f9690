/*
 * Compresses or expands a whole buffer in one zlib call; both public functions go through RunOnce,
 * which sets up the stream and turns zlib's status into the result and destLength.
 */
#include "engine/net/common/Zlib.h"

#include <zlib.h>

namespace common {

namespace {

enum class Direction { Inflate, Deflate };

bool RunOnce(Direction direction, const std::uint8_t* source, std::uint32_t sourceLength, std::uint8_t* dest,
             std::int32_t& destLength) {
    // A negative capacity would become a huge unsigned avail_out below.
    if (destLength < 0) return false;
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = sourceLength;
    stream.next_out = dest;
    stream.avail_out = static_cast<uInt>(destLength);

    int status;
    if (direction == Direction::Inflate) {
        if (inflateInit(&stream) != Z_OK) return false;
        status = inflate(&stream, Z_NO_FLUSH);
        inflateEnd(&stream);
    } else {
        if (deflateInit(&stream, 9) != Z_OK) return false;
        status = deflate(&stream, Z_FINISH);
        deflateEnd(&stream);
    }
    // The stream has been ended by now, so neither failure return below leaves zlib's state
    // allocated.
    if (status < 0) return false;
    // Z_OK here means progress that stopped before the stream's end, with the output full or the
    // inflate input used up.
    if (status != Z_STREAM_END) {
        destLength = -1;
        return false;
    }
    destLength = static_cast<std::int32_t>(stream.total_out);
    return true;
}

}  // namespace

bool ZlibInflate(const std::uint8_t* source, std::uint32_t sourceLength, std::uint8_t* dest, std::int32_t& destLength) {
    return RunOnce(Direction::Inflate, source, sourceLength, dest, destLength);
}

bool ZlibDeflate(const std::uint8_t* source, std::uint32_t sourceLength, std::uint8_t* dest, std::int32_t& destLength) {
    return RunOnce(Direction::Deflate, source, sourceLength, dest, destLength);
}

}  // namespace common
