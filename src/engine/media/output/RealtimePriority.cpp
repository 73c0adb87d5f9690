/*
 * Starts a decode thread at the top round-robin priority if the process allows it and the system
 * grants it, and with default attributes otherwise.
 */
#include "engine/media/output/RealtimePriority.h"

#include <atomic>
#include <sched.h>

namespace PlimoPlayer {

namespace {
std::atomic<bool> realtimeAllowed{false};

// Attributes asking explicitly (not inherited) for the highest round-robin
// priority; false when the system refuses one of the settings.
bool realtimeAttributes(pthread_attr_t* attributes, int priority) {
    sched_param parameter{};
    parameter.sched_priority = priority;
    return pthread_attr_setinheritsched(attributes, PTHREAD_EXPLICIT_SCHED) == 0 &&
           pthread_attr_setschedpolicy(attributes, SCHED_RR) == 0 &&
           pthread_attr_setschedparam(attributes, &parameter) == 0;
}
}  // namespace

void allowRealtimePriority(bool allowed) { realtimeAllowed = allowed; }

bool isRealtimePriorityAllowed() { return realtimeAllowed; }

int startDecodeThread(Thread& thread, Thread::Entry entry, void* argument) {
    if (realtimeAllowed) {
        const int priority = sched_get_priority_max(SCHED_RR);
        sched_param parameter{};
        parameter.sched_priority = priority;
        // Raising the caller comes first and shows whether the system grants the priority at all;
        // if not, the attributes are not tried. A negative maximum means the query failed.
        if (priority >= 0 && pthread_setschedparam(pthread_self(), SCHED_RR, &parameter) == 0) {
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            // Stays -1 when the attributes are refused, which leads to the default start just as a
            // failed creation does.
            int result = -1;
            if (realtimeAttributes(&attributes, priority)) result = thread.start(entry, argument, &attributes);
            pthread_attr_destroy(&attributes);
            if (result == 0) return 0;
        }
    }
    return thread.start(entry, argument);
}

}  // namespace PlimoPlayer
