#pragma once

#include "engine/core/Condition.h"
#include "engine/core/Mutex.h"
#include "engine/core/Thread.h"
#include "engine/media/source/DataSource.h"

#include <memory>

namespace PlimoPlayer {

/// Runs every blocking call of a network source on a reader thread of its
/// own, so that `stop` frees a waiting caller at once even while the thread
/// is stuck inside the network. The wrapper then outlives its owner: the
/// owner calls `close` and `release` and forgets it; the reader thread
/// closes the inner source and deletes the wrapper (and the inner source)
/// once its last call has returned and `release` has come.
///
/// Thread contract: one caller thread at a time for `open`, `read`, `seek`
/// (one request is outstanding at a time, and the caller waits for it);
/// `stop` and `release` from any thread, `release` last: a caller still
/// waiting in `open`, `read` or `seek` when it comes returns safely (the
/// reader thread deletes the wrapper only after every waiter has left),
/// but no call may start after it. Everything shared is guarded by
/// `lock_`, except the transfer buffer, which belongs to the reader thread
/// while a request is pending and to the caller otherwise.
class DetachedDataSource final : public DataSource {
public:
    static constexpr int kTransferSize = 32768;  // the demuxer's read size

    explicit DetachedDataSource(std::unique_ptr<DataSource> inner);

    /// Starts the reader thread and returns the inner source's open result;
    /// -EINTR when stopped first, -EBUSY when already opened, minus the
    /// error when the thread cannot be made.
    int open() override;
    /// 0 when stopped, and at once when the source is not open.
    int read(std::uint8_t* buffer, int length) override;
    /// 0 when stopped; -1 at once when the source is not open.
    std::int64_t seek(std::int64_t offset, int whence) override;
    /// The reader thread closes the inner source when it ends.
    int close() override { return 0; }
    int stop() override;
    void release() override;
    bool isDetached() const override { return true; }
    int setVideoReceiving(int mode) override;
    void setAudioTypeInfo(const AudioTypeInfo_* info) override;

    int getErrorCode() const override { return inner_->getErrorCode(); }
    int getState() const override { return inner_->getState(); }
    bool isSeekable() const override { return inner_->isSeekable(); }
    int getType() const override { return inner_->getType(); }
    void setListener(Listener* listener) override { inner_->setListener(listener); }
    int getRtmpAccompanyPts() const override { return inner_->getRtmpAccompanyPts(); }
    std::int64_t getValidLength(std::int64_t offset) const override { return inner_->getValidLength(offset); }

    /// Size of the transfer buffer, which grows to the largest read.
    int transferCapacity() const;

private:
    struct Request {
        int videoMode = 0;
        bool seek = false;
        std::int64_t offset = 0;
        int whence = 0;
        std::uint8_t* buffer = nullptr;
        int length = 0;
    };

    // Only the reader thread or `release` deletes a detached source.
    ~DetachedDataSource() override = default;

    static void* readerMain(void* self);
    void serve();
    bool nextRequest(Request* request);
    void answer();
    // The caller holds lock_. Hands the pending request over and waits for
    // the answer; false when stopped first.
    bool handOver();
    // The caller holds lock_.
    bool isServing() const { return openReported_ && openResult_ >= 0 && !detachedStopped_; }

    // Counts, under lock_, a caller that waits for the reader thread.
    class Waiter {
    public:
        explicit Waiter(DetachedDataSource& source) : source_(source) { ++source_.waiters_; }
        ~Waiter() {
            if (--source_.waiters_ == 0) source_.released_.signal();
        }
        Waiter(const Waiter&) = delete;
        Waiter& operator=(const Waiter&) = delete;

    private:
        DetachedDataSource& source_;
    };

    const std::unique_ptr<DataSource> inner_;
    Thread reader_;
    mutable Mutex lock_;
    Condition done_;
    Condition request_;
    Condition released_;
    int length_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    int capacity_ = kTransferSize;
    bool seekPending_ = false;
    std::int64_t seekOffset_ = 0;
    int seekWhence_ = 0;
    int videoMode_ = 0;
    bool requestPending_ = false;
    bool answered_ = false;
    bool threadStarted_ = false;  // a reader thread exists and will delete the wrapper
    bool openReported_ = false;
    int openResult_ = 0;
    bool releasedFlag_ = false;
    int waiters_ = 0;  // callers inside a wait; the wrapper outlives them
    bool detachedStopped_ = false;
};

}  // namespace PlimoPlayer
