#include "engine/media/source/HTTPDataSource.h"

#include "engine/ffmpeg/MediaLibrary.h"

#include <algorithm>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace PlimoPlayer {

namespace {
int stopRequested(void* opaque) { return static_cast<const DataSource*>(opaque)->isStopped() ? 1 : 0; }
}  // namespace

HTTPDataSource::HTTPDataSource(const char* url, HttpOptions http, std::chrono::microseconds readTimeout)
    : DataSource(url), http_(std::move(http)), readTimeout_(readTimeout) {}

HTTPDataSource::~HTTPDataSource() { close(); }

int HTTPDataSource::open() {
    if (!http_.isValid()) return AVERROR(EINVAL);
    initMediaLibrary();
    AVDictionary* options = nullptr;
    http_.addTo(&options);
    // A server that stops sending mid-song must end the read with an error
    // instead of holding the reader thread until the user stops.
    av_dict_set_int(&options, "rw_timeout", readTimeout_.count(), 0);
    const AVIOInterruptCB interrupt{&stopRequested, this};
    const int result = avio_open2(&io_, getUrl(), AVIO_FLAG_READ, &interrupt, &options);
    av_dict_free(&options);
    return result < 0 ? result : 0;
}

int HTTPDataSource::read(std::uint8_t* buffer, int length) {
    if (io_ == nullptr) return 0;
    const int count = avio_read_partial(io_, buffer, length);
    if (count >= 0 || count == AVERROR_EOF) return std::max(count, 0);
    // A transfer cut short (the library's -EIO when fewer bytes came than
    // announced) must not pass for the end of the song.
    if (!isStopped()) error_ = -count;
    return count;
}

std::int64_t HTTPDataSource::seek(std::int64_t offset, int whence) {
    if (io_ == nullptr) return 0;
    if (whence == kSeekSize) {
        const std::int64_t size = avio_size(io_);
        return size < 0 ? -1 : size;
    }
    return avio_seek(io_, offset, whence);
}

int HTTPDataSource::close() { return io_ != nullptr ? avio_closep(&io_) : 0; }

}  // namespace PlimoPlayer
