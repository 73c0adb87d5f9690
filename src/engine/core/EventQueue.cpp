/*
 * Passes events from posting threads through a bounded ring to one worker thread, which deletes
 * each after running it. One mutex covers the ring checks, the stop flag and the signals, so the
 * worker cannot miss a wake-up between finding the ring empty and waiting.
 */
#include "engine/core/EventQueue.h"

#include <memory>
#include <pthread.h>

namespace PlimoPlayer {

EventQueue::EventQueue(int capacity) : ring_(capacity) {}

EventQueue::~EventQueue() { stop(false); }

int EventQueue::start() {
    if (started_) return 0;
    {
        AutoMutex lock(&mutex_);
        // Cleared before the thread exists, so a stopped queue can start again.
        stopRequested_ = false;
    }
    const int result = thread_.start(&EventQueue::loop, this);
    started_ = result == 0;
    return result;
}

int EventQueue::postEvent(Event* event) {
    std::unique_ptr<Event> dropped;
    {
        AutoMutex lock(&mutex_);
        if (ring_.capacity() > 0 && ring_.size() == ring_.capacity()) dropped.reset(ring_.popup());
        ring_.push(event);
        condition_.signal();
    }
    // Called after unlocking because StopEvent's hook takes the same non-recursive mutex through
    // requestStop.
    if (dropped) dropped->dropped(*this);
    return 1;
}

void EventQueue::stop(bool runPending) {
    if (!started_) return;
    if (runPending) {
        postEvent(new StopEvent());
    } else {
        requestStop();
    }
    thread_.stop();
    started_ = false;
}

void EventQueue::requestStop() {
    AutoMutex lock(&mutex_);
    stopRequested_ = true;
    condition_.signal();
}

void* EventQueue::loop(void* argument) {
    pthread_setname_np(pthread_self(), "PlayEvents");
    auto* queue = static_cast<EventQueue*>(argument);
    for (;;) {
        std::unique_ptr<Event> event;
        {
            AutoMutex lock(&queue->mutex_);
            // Tested before the pop, so a stop request leaves pending events in the ring.
            if (queue->stopRequested_) return nullptr;
            event.reset(queue->ring_.popup());
            if (!event) {
                queue->condition_.wait(queue->mutex_);
                continue;
            }
        }
        event->run(*queue);
    }
}

}  // namespace PlimoPlayer
