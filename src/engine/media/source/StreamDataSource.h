#pragma once

#include "engine/media/source/DataSource.h"
#include "engine/media/source/NetStreamObject.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace PlimoPlayer {

/// Plays a song while the download engine is still fetching it: a read
/// waits, a second at most per step, until enough bytes at its offset have
/// arrived, asks the download to fetch from where it is short, and is woken
/// early by the stream's data notice.
///
/// Thread contract: `open`, `read`, `seek` and `close` run on one thread (the
/// demuxer's); `stop` and `setInterrupted` may come from any thread and wake
/// a waiting read at once; the callback runs on download threads and only
/// signals. A notice that comes between a read's check and its wait is not
/// lost: the read waits only for notices newer than its check.
class StreamDataSource : public DataSource {
public:
    /// The observer registered with the stream; signals its owner's condition.
    class StreamDataCallBack : public NetStreamObserver {
    public:
        explicit StreamDataCallBack(StreamDataSource* owner) : owner_(owner) {}
        void onData(NetStreamObject* stream, std::int64_t offset, std::int64_t size) override;

    private:
        StreamDataSource* const owner_;
    };

    /// Takes a reference of its own on `stream` (which may be null) and
    /// observes it.
    explicit StreamDataSource(NetStreamObject* stream);
    ~StreamDataSource() override;

    /// Waits, polling every 20 ms, until the stream knows its size: 0; the
    /// stream's status when it fails first; -1 when stopped.
    int open() override;
    /// The count read at the current offset; 0 when stopped or interrupted;
    /// -1 on a stream error.
    int read(std::uint8_t* buffer, int length) override;
    /// Whence 0 moves within [0, size] (else -1); `kSeekSize` answers the
    /// size; other whence values answer 0. Never asks for data.
    std::int64_t seek(std::int64_t offset, int whence) override;
    bool isSeekable() const override { return true; }
    /// Stops, stops observing and lets the stream go.
    int close() override;
    int stop() override;
    int setInterrupted(bool interrupted) override;
    int getErrorCode() const override;
    int getStreamStatus() const override;
    /// 2 when the stream was stopped by its owner, or this source was
    /// stopped or interrupted; else 0.
    int getState() const override;
    int getType() const override { return kStream; }

    /// The stream's valid bytes at `offset`; the demuxer chooses how to seek by it.
    std::int64_t getValidLength(std::int64_t offset) const override;

private:
    struct StreamReleaser {
        void operator()(NetStreamObject* stream) const { stream->Release(); }
    };

    bool mustReturn() const { return isStopped() || interrupted_.load(); }
    std::uint64_t noticesSoFar();
    /// Until a notice newer than `seen`, `stop`, `setInterrupted` or the next
    /// whole second of the wall clock.
    void waitForData(std::uint64_t seen);
    /// Waits at most `limit` for a notice newer than `seen`.
    void waitForNotice(std::uint64_t seen, std::chrono::nanoseconds limit);
    void wake();

    StreamDataCallBack callback_;
    std::unique_ptr<NetStreamObject, StreamReleaser> stream_;
    std::int64_t offset_ = 0;
    std::atomic<bool> interrupted_{false};
    std::mutex mutex_;
    std::condition_variable dataCondition_;
    std::uint64_t notices_ = 0;  // under mutex_
};

}  // namespace PlimoPlayer
