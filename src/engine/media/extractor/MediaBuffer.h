#pragma once

#include "engine/core/EngineBytes.h"

#include <cstdint>

struct AVPacket;

namespace PlimoPlayer {

/// One compressed packet handed out by a track. Times are in the track's
/// time base; the seek position (milliseconds) is set on packets read after
/// a seek by byte position, so that the decoder can put their times back on
/// the song's time line.
///
/// Thread contract: owned by one thread at a time.
class MediaBuffer {
public:
    /// Takes ownership of `data` (engine-allocated, may be null).
    MediaBuffer(std::uint8_t* data, int size) : owned_(data), data_(data), size_(size) {}
    virtual ~MediaBuffer() = default;
    MediaBuffer(const MediaBuffer&) = delete;
    MediaBuffer& operator=(const MediaBuffer&) = delete;

    const std::uint8_t* data() const { return data_; }
    int size() const { return size_; }
    std::int64_t pts() const { return pts_; }
    std::int64_t dts() const { return dts_; }
    std::int64_t seekPos() const { return seekPos_; }

    void setPTSandDTS(long long pts, long long dts) {
        pts_ = pts;
        dts_ = dts;
    }
    void setSeekPos(long long seekPosMs) { seekPos_ = seekPosMs; }

    /// The demuxer packet this buffer wraps, if any.
    virtual AVPacket* getPacket() const { return nullptr; }
    virtual bool hasPacket() const { return false; }

protected:
    // For subclasses whose bytes belong to something else.
    void setData(const std::uint8_t* data, int size) {
        data_ = data;
        size_ = size;
    }

private:
    EngineBytes owned_;
    const std::uint8_t* data_;
    int size_;
    std::int64_t pts_ = 0;
    std::int64_t dts_ = 0;
    std::int64_t seekPos_ = 0;
};

}  // namespace PlimoPlayer
