#pragma once

#include "engine/core/Condition.h"
#include "engine/core/Mutex.h"
#include "engine/core/TQueue.h"
#include "engine/core/Thread.h"

namespace PlimoPlayer {

/// Runs events one at a time, in the order posted, on a thread of its own.
///
/// The ring is bounded: posting into a full ring drops the oldest pending
/// event unrun. That is the only place where events are lost; the dropped
/// event's `dropped` hook runs first so that whoever posted it can undo what
/// it promised when posting (a `StopEvent` still stops the thread).
///
/// Thread contract: any thread may post. `start`, `stop` and the destructor
/// belong to the owner and are never called on the event thread. Lock order:
/// the queue's mutex, then the ring's; nothing takes them the other way.
class EventQueue {
public:
    class Event {
    public:
        virtual ~Event() = default;
        /// Runs on the event thread, outside every lock of the queue; it may post.
        virtual void run(EventQueue& queue) = 0;
        /// Runs on the posting thread when the full ring dropped this event
        /// unrun, outside the queue's locks; the event is deleted afterwards.
        virtual void dropped(EventQueue&) {}
    };

    /// Ends the event thread once every event posted before it has run.
    class StopEvent : public Event {
    public:
        void run(EventQueue& queue) override { queue.requestStop(); }
        void dropped(EventQueue& queue) override { queue.requestStop(); }
    };

    explicit EventQueue(int capacity);
    /// Stops without running what is pending; pending events are deleted unrun.
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    /// Starts the event thread. Returns 0, or the thread creation error, in
    /// which case the queue stays not started. Does nothing when started.
    int start();
    /// Takes ownership of `event` and queues it; returns 1.
    int postEvent(Event* event);
    /// Ends the event thread and joins it; does nothing when not started.
    /// With `runPending` every event posted before this call runs first;
    /// without, the thread ends after the event it is running. The caller
    /// must not hold a lock that a pending event takes.
    void stop(bool runPending);

    bool isStarted() const { return started_; }

private:
    static void* loop(void* queue);
    void requestStop();

    Thread thread_;
    Mutex mutex_;
    Condition condition_;
    TQueue<Event> ring_;
    bool started_ = false;
    bool stopRequested_ = false;  // guarded by mutex_
};

}  // namespace PlimoPlayer
