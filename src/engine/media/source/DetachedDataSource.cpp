/*
 * Hands each blocking open, read and seek to one reader thread through a single request slot. The
 * caller fills the slot under lock_, signals request_ and sleeps on done_; the reader copies the
 * request out, calls the inner source without the lock, stores the result in the same fields and
 * answers. Stopping wakes both sides, and the reader then waits on released_ before the wrapper is
 * deleted.
 */
#include "engine/media/source/DetachedDataSource.h"

#include "engine/core/EngineLog.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <pthread.h>

namespace PlimoPlayer {

DetachedDataSource::DetachedDataSource(std::unique_ptr<DataSource> inner)
    : DataSource(inner->getUrl()), inner_(std::move(inner)), buffer_(std::make_unique<std::uint8_t[]>(kTransferSize)) {}

int DetachedDataSource::open() {
    {
        AutoMutex lock(&lock_);
        if (detachedStopped_) return -EINTR;
        if (threadStarted_) return -EBUSY;
        // Set before the thread exists, so a second open gets -EBUSY; undone if the start fails,
        // which leaves release to delete the wrapper.
        threadStarted_ = true;
    }
    const int error = reader_.startDetached(&DetachedDataSource::readerMain, this);
    AutoMutex lock(&lock_);
    if (error != 0) {
        threadStarted_ = false;
        return -error;
    }
    const Waiter waiter(*this);
    // The report may have come already; the flag remembers it.
    while (!openReported_ && !detachedStopped_) done_.wait(lock_);
    return openReported_ ? openResult_ : -EINTR;
}

int DetachedDataSource::read(std::uint8_t* buffer, int length) {
    AutoMutex lock(&lock_);
    if (!isServing()) return 0;
    // Growing here cannot pull the buffer from under the reader: no request is pending, and after
    // a stop isServing has already turned the call away.
    if (length > capacity_) {
        std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[length]());
        if (!larger) return -ENOMEM;
        buffer_ = std::move(larger);
        capacity_ = length;
    }
    // Carries the wanted length in and the result out: a read of 4096 that yields 1000 leaves 1000
    // here, and a negative error is returned without copying.
    length_ = length;
    if (!handOver()) {
        length_ = 0;
        return 0;
    }
    const int count = length_;
    if (count > 0 && buffer != nullptr) std::memcpy(buffer, buffer_.get(), static_cast<std::size_t>(count));
    return count;
}

std::int64_t DetachedDataSource::seek(std::int64_t offset, int whence) {
    AutoMutex lock(&lock_);
    if (detachedStopped_) return 0;
    if (!isServing()) return -1;
    seekOffset_ = offset;
    seekWhence_ = whence;
    seekPending_ = true;
    if (!handOver()) {
        seekOffset_ = 0;
        return 0;
    }
    return seekOffset_;
}

int DetachedDataSource::stop() {
    DataSource::stop();
    AutoMutex lock(&lock_);
    detachedStopped_ = true;
    // Reached even while the reader is blocked in the network, since it calls the inner source
    // without holding lock_.
    inner_->stop();
    done_.signal();
    request_.signal();
    return 0;
}

void DetachedDataSource::release() {
    stop();
    bool noReader = false;
    {
        AutoMutex lock(&lock_);
        releasedFlag_ = true;
        // Read under the lock but acted on after it, since deleting the wrapper destroys the lock
        // too.
        noReader = !threadStarted_;
        released_.signal();
    }
    if (noReader) delete this;
}

int DetachedDataSource::setVideoReceiving(int mode) {
    AutoMutex lock(&lock_);
    videoMode_ = mode;
    return 0;
}

void DetachedDataSource::setAudioTypeInfo(const AudioTypeInfo_* info) {
    DataSource::setAudioTypeInfo(info);
    inner_->setAudioTypeInfo(info);
}

int DetachedDataSource::transferCapacity() const {
    AutoMutex lock(&lock_);
    return capacity_;
}

bool DetachedDataSource::handOver() {
    const Waiter waiter(*this);
    requestPending_ = true;
    answered_ = false;
    request_.signal();
    while (!answered_ && !detachedStopped_) done_.wait(lock_);
    return answered_;
}

void* DetachedDataSource::readerMain(void* self) {
    pthread_setname_np(pthread_self(), "SourceReader");
    auto* source = static_cast<DetachedDataSource*>(self);
    source->serve();
    delete source;
    engineLog("DEBUG[PlimoPlayer/JNI]:detached datasource read thread is end!!!\n");
    return nullptr;
}

void DetachedDataSource::serve() {
    const int opened = inner_->open();
    {
        AutoMutex lock(&lock_);
        openResult_ = opened;
        openReported_ = true;
        done_.signal();
    }
    Request request;
    while (nextRequest(&request)) {
        if (request.videoMode != 0) inner_->setVideoReceiving(request.videoMode);
        if (request.seek) {
            const std::int64_t position = inner_->seek(request.offset, request.whence);
            AutoMutex lock(&lock_);
            seekOffset_ = position;
            answer();
        } else {
            const int count = inner_->read(request.buffer, request.length);
            AutoMutex lock(&lock_);
            length_ = count;
            answer();
        }
    }
    inner_->close();
    // Release may come while a caller is still leaving its wait, so both conditions must hold
    // before readerMain deletes the wrapper.
    AutoMutex lock(&lock_);
    while (!releasedFlag_ || waiters_ > 0) released_.wait(lock_);
}

bool DetachedDataSource::nextRequest(Request* request) {
    AutoMutex lock(&lock_);
    if (detachedStopped_ || openResult_ < 0) return false;
    while (!requestPending_ && !detachedStopped_) request_.wait(lock_);
    if (detachedStopped_) return false;
    requestPending_ = false;
    *request = Request{videoMode_, seekPending_, seekOffset_, seekWhence_, buffer_.get(), length_};
    // Zero means no change is waiting, so each mode is passed to the inner source once, ahead of
    // the next read or seek.
    videoMode_ = 0;
    seekPending_ = false;
    return true;
}

void DetachedDataSource::answer() {
    answered_ = true;
    done_.signal();
}

}  // namespace PlimoPlayer
