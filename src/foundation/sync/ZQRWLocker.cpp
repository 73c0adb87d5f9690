#include "foundation/sync/ZQRWLocker.h"

void ZQRWLocker::readLock() {
    std::lock_guard lock(rlock_);
    if (readers_++ == 0) wlock_.acquire();
}

void ZQRWLocker::readUnlock() {
    std::lock_guard lock(rlock_);
    if (readers_ == 0) return;  // unbalanced unlock: nothing to release
    if (--readers_ == 0) wlock_.release();
}

void ZQRWLocker::writeLock() {
    wlock_.acquire();
    writing_ = true;
}

void ZQRWLocker::writeUnlock() {
    // Releasing a semaphore that nobody holds would let two holders in later.
    if (writing_.exchange(false)) wlock_.release();
}
