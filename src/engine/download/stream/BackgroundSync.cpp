/*
 * Runs file syncs on a worker thread that sleeps until a request is pending. Request leaves a
 * descriptor for Run, which syncs it and stores any error for Settle to collect.
 */
#include "engine/download/stream/BackgroundSync.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace engine {

BackgroundSync::~BackgroundSync() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.Stop();
}

void BackgroundSync::Request(plat::SharedFileDescriptor file) {
    {
        const std::lock_guard lock(mutex_);
        if (stopping_) return;
        pending_ = std::move(file);
        // Streams that never write much never start a thread.
        if (!started_) started_ = thread_.Start([this] { Run(); });
    }
    wake_.notify_one();
}

int BackgroundSync::Settle() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return !running_; });
    return std::exchange(error_, 0);
}

void BackgroundSync::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || pending_ != nullptr; });
        // Stopping wins over a pending request, which is then dropped without a sync.
        if (stopping_) return;
        const plat::SharedFileDescriptor file = std::move(pending_);
        running_ = true;
        // Unlocked during the slow sync so that Request can still replace the pending file.
        lock.unlock();
        const int result = ::fdatasync(file->get()) == 0 ? 0 : errno;
        lock.lock();
        running_ = false;
        // Keeps the first error until Settle clears it.
        if (result != 0 && error_ == 0) error_ = result;
        settled_.notify_all();
    }
}

}  // namespace engine
