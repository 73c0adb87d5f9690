/*
 * Passes data notices to registered observers, in the order they were added.
 */
#include "engine/download/stream/StreamObserverList.h"

#include "engine/download/stream/IStreamData.h"

#include <algorithm>

namespace engine {

void StreamObserverList::Add(IStreamData* observer) {
    if (!observer) return;
    std::lock_guard lock(mutex_);
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void StreamObserverList::Remove(IStreamData* observer) {
    std::lock_guard lock(mutex_);
    std::erase(observers_, observer);
}

void StreamObserverList::Notify(NetStreamBase* stream, std::int64_t offset, std::int64_t size) {
    // Holding the lock through the calls makes a concurrent Remove wait for the running notice, so
    // its caller may destroy the observer afterwards.
    std::lock_guard lock(mutex_);
    for (IStreamData* observer : observers_) observer->OnDataValid(stream, offset, size);
}

}  // namespace engine
