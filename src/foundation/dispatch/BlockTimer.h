#pragma once

#include "platform/runloop/RunLoopTimer.h"
#include "platform/value/Value.h"

#include <functional>
#include <memory>

// Timers that run a block and hold nothing else: the block travels in the
// timer's user information, so a timer never keeps alive the object that
// asked for it; the block decides what it holds (callers capture their owner
// weakly). Each is scheduled on the calling thread's run loop, normally the
// main one.

using TimerBlock = std::function<void()>;
using TimerInfoBlock = std::function<void(const plat::Value& userInfo)>;

/// Fires in the default mode; the user information is the block itself.
std::shared_ptr<plat::RunLoopTimer> zx_scheduledTimerWithTimeInterval(double seconds, bool repeats, TimerBlock block);
/// Fires in the default mode; the user information is {"block", "userInfo"}
/// and the block receives the "userInfo" entry.
std::shared_ptr<plat::RunLoopTimer> zx_scheduledTimerWithTimeInterval(double seconds, bool repeats,
                                                                      plat::Value userInfo, TimerInfoBlock block);
/// As the zx_ timers, but they also fire while a menu tracks or a drag runs.
std::shared_ptr<plat::RunLoopTimer> zq_scheduledTimerWithTimeInterval(double seconds, bool repeats, TimerBlock block);
std::shared_ptr<plat::RunLoopTimer> zq_scheduledTimerWithTimeInterval(double seconds, bool repeats,
                                                                      plat::Value userInfo, TimerInfoBlock block);

/// Calls the block a timer carries, when there is one.
void handlerBlockInvoke(const plat::RunLoopTimer& timer);
/// Calls the block of a {"block", "userInfo"} timer with its "userInfo".
void handlerBlockInvokeWithInfo(const plat::RunLoopTimer& timer);
