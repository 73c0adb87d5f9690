/*
 * Wraps a C stream with 64-bit offsets and piecewise transfers. Each operation first checks for a
 * stream, so after a failed open or a close the calls return 0, -1 or false. Reading and writing
 * share one position, and C requires a seek or flush when switching from writing to reading, and a
 * seek when switching back before end of file.
 */
#include "engine/net/common/File.h"

#include <unistd.h>

#include <algorithm>

namespace common {

namespace {

constexpr std::int32_t kPiece = 65536;

// "e" (close on exec, a C library extension) keeps cache files out of the
// programs the application starts.
std::FILE* OpenStream(const std::string& path, bool readOnly, bool truncate) {
    if (readOnly) return std::fopen(path.c_str(), "rbe");
    if (truncate) return std::fopen(path.c_str(), "wb+e");
    // "rb+" keeps the existing content but cannot create a file, so a missing one is made by the
    // "wb+" below.
    std::FILE* stream = std::fopen(path.c_str(), "rb+e");
    return stream ? stream : std::fopen(path.c_str(), "wb+e");
}

int Whence(int origin) {
    switch (origin) {
        case 0: return SEEK_SET;
        case 1: return SEEK_CUR;
        case 2: return SEEK_END;
        default: return -1;
    }
}

}  // namespace

File::File(const std::string& path, bool readOnly, bool truncate)
    : stream_(OpenStream(path, readOnly, truncate)), readOnly_(readOnly) {}

void File::Close() { stream_.reset(); }

bool File::HasError() const { return stream_ && std::ferror(stream_.get()) != 0; }

// Measures by seeking to the end and back, so the caller's position is unchanged on success. The
// seek also writes out buffered data, which the size therefore includes.
std::int64_t File::GetSize() {
    if (!stream_) return -1;
    const off_t position = ::ftello(stream_.get());
    if (position < 0 || ::fseeko(stream_.get(), 0, SEEK_END) != 0) return -1;
    const off_t size = ::ftello(stream_.get());
    if (size < 0 || ::fseeko(stream_.get(), position, SEEK_SET) != 0) return -1;
    return size;
}

std::int32_t File::Read(void* buffer, std::int32_t length) {
    if (!stream_) return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    std::int32_t total = 0;
    while (total < length) {
        const std::size_t piece = static_cast<std::size_t>(std::min(length - total, kPiece));
        const std::size_t moved = std::fread(out + total, 1, piece, stream_.get());
        // End of file and an error both stop the loop; the total is then short, and `HasError`
        // tells them apart.
        if (moved == 0) break;
        total += static_cast<std::int32_t>(moved);
    }
    return total;
}

std::int32_t File::Write(const void* data, std::int32_t length) {
    if (!stream_) return 0;
    const auto* in = static_cast<const unsigned char*>(data);
    std::int32_t total = 0;
    while (total < length) {
        const std::size_t piece = static_cast<std::size_t>(std::min(length - total, kPiece));
        const std::size_t moved = std::fwrite(in + total, 1, piece, stream_.get());
        if (moved == 0) break;
        total += static_cast<std::int32_t>(moved);
    }
    return total;
}

std::int64_t File::Seek(std::int64_t offset, int origin) {
    const int whence = Whence(origin);
    // An unknown origin is rejected before it reaches `fseeko`.
    if (!stream_ || whence < 0 || ::fseeko(stream_.get(), offset, whence) != 0) return -1;
    return ::ftello(stream_.get());
}

std::int64_t File::Tell() { return Seek(0, 1); }

std::int64_t File::SeekTo(std::int64_t offset) { return Seek(offset, 0); }

bool File::Flush() { return stream_ && std::fflush(stream_.get()) == 0; }

// The flush hands the stream's buffer to the system first, because `fsync` covers only what the
// system already has. It also stops a null stream from reaching `fileno`.
bool File::Sync() { return Flush() && ::fsync(::fileno(stream_.get())) == 0; }

// Flushing first keeps buffered bytes from being written after the cut and lengthening the file
// again. The stream position does not move.
bool File::Truncate(std::int64_t length) { return Flush() && ::ftruncate(::fileno(stream_.get()), length) == 0; }

}  // namespace common
