#pragma once

#include "engine/record/AudioTypeInfo.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace PlimoPlayer {

class Listener;

/// The engine's byte source; everything the demuxer reads comes through it.
/// `read` returns a byte count (0 = end of data or stopped, negative = an
/// error); `seek` takes a whence of the file system or `kSeekSize`.
///
/// Owner's order: set the audio type and listener, `open`, reads and seeks,
/// `stop` from any thread to abort, then `close`, and last `release` for a
/// detached source (which must never be deleted) or delete for any other;
/// `DataSourcePtr` does that disposal.
///
/// Thread contract: one thread at a time calls the operations, except
/// `stop`, `setInterrupted` and `release`, which any thread may call while
/// another is blocked in `read`; a source that blocks wakes up on `stop`.
class DataSource {
public:
    /// Asks `seek` for the total size without moving.
    static constexpr int kSeekSize = 0x10000;

    /// Source kinds that `getType` answers.
    enum Type { kHttp = 0, kFile = 1, kRtmp = 2, kStream = 4 };

    /// `url` may be null, which is kept as an empty url.
    explicit DataSource(const char* url);
    virtual ~DataSource() = default;
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    const char* getUrl() const { return url_.c_str(); }

    /// Last error of the underlying transport, 0 when none.
    virtual int getErrorCode() const { return 0; }
    /// 2 when the owner stopped or interrupted the source, else 0.
    virtual int getState() const { return isStopped() ? 2 : 0; }
    virtual bool isDetached() const { return false; }
    /// Final disposal of a detached source; the caller must not use it afterwards.
    virtual void release() {}
    /// Blocks until readable: 0, or a negative code.
    virtual int open() = 0;
    virtual int read(std::uint8_t* buffer, int length) = 0;
    virtual std::int64_t seek(std::int64_t /*offset*/, int /*whence*/) { return 0; }
    virtual bool isSeekable() const = 0;
    virtual int close() = 0;
    /// Asynchronous abort: blocked and later reads return at once. Final.
    virtual int stop();
    virtual int setVideoReceiving(int /*mode*/) { return 0; }
    virtual int getStreamStatus() const { return 0; }
    virtual int setInterrupted(bool /*interrupted*/) { return 0; }
    virtual int getType() const { return kHttp; }
    virtual void setAudioTypeInfo(const AudioTypeInfo_* info);
    virtual void setListener(Listener* listener) { listener_ = listener; }
    virtual int getRtmpAccompanyPts() const { return 0; }
    /// Bytes already present at `offset` of a source that may still be
    /// filling; only stream sources (`kStream`) answer it, others say 0.
    virtual std::int64_t getValidLength(std::int64_t /*offset*/) const { return 0; }

    /// The flag `stop` sets; the demuxer's interrupt check reads it.
    bool isStopped() const { return stopped_.load(); }

protected:
    AudioTypeInfo_ audioTypeInfo_{};
    // Not owned. Atomic: a detached source's reader thread reads it while
    // the controller's event thread sets it.
    std::atomic<Listener*> listener_{nullptr};

private:
    std::atomic<bool> stopped_{false};
    const std::string url_;
};

/// Disposes of a source the way its kind requires.
struct DataSourceDisposer {
    void operator()(DataSource* source) const;
};

using DataSourcePtr = std::unique_ptr<DataSource, DataSourceDisposer>;

}  // namespace PlimoPlayer
