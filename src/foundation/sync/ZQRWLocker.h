#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <semaphore>

/// A reader-writer lock that prefers readers: readers never wait for each
/// other, a writer waits until no reader is inside, and a steady stream of
/// readers can keep a writer waiting. The readers together hold the writer
/// exclusion from the first one's entry to the last one's exit, so it is a
/// semaphore: the last reader may leave on another thread than the first.
/// Safe from any thread.
class ZQRWLocker {
public:
    ZQRWLocker() = default;
    ZQRWLocker(const ZQRWLocker&) = delete;
    ZQRWLocker& operator=(const ZQRWLocker&) = delete;

    void readLock();
    void readUnlock();
    void writeLock();
    /// Without a matching `writeLock` it does nothing, like `readUnlock`.
    void writeUnlock();

private:
    std::mutex rlock_;  // guards readers_
    std::binary_semaphore wlock_{1};
    std::size_t readers_ = 0;
    std::atomic<bool> writing_{false};  // a writer holds wlock_
};
