#pragma once

#include "engine/ffmpeg/FFmpegHandles.h"

#include <memory>

namespace PlimoPlayer {

class DataSource;

/// The demuxer's read-only I/O context over a data source, with a
/// 32768-byte buffer. The seek callback exists only for a seekable source.
///
/// Thread contract: the demuxer calls the callbacks on the thread that is
/// demuxing; the holder must outlive the format context that reads through
/// it.
class AvioHolder {
public:
    static constexpr int kBufferSize = 32768;

    /// Null when the library is out of memory.
    static std::unique_ptr<AvioHolder> create(DataSource* source);

    AVIOContext* context() const { return io_.get(); }

private:
    explicit AvioHolder(DataSource* source) : source_(source) {}

    static int readPacket(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seekPacket(void* opaque, std::int64_t offset, int whence);

    DataSource* const source_;  // not owned
    ffmpeg::IOContextPtr io_;
};

}  // namespace PlimoPlayer
