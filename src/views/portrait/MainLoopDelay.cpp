#include "views/portrait/MainLoopDelay.h"

#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoopTimer.h"

void afterOnMainLoop(double seconds, std::function<void()> task) {
    // The run loop holds the timer until it has fired.
    plat::RunLoopTimer::scheduled(plat::fromSeconds(seconds), false,
                                  [task = std::move(task)](plat::RunLoopTimer&) { task(); });
}
