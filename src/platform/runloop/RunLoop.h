#pragma once

#include "platform/runloop/Clock.h"
#include "platform/runloop/PollSource.h"
#include "platform/runloop/RunLoopMode.h"
#include "platform/runloop/RunLoopObserver.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/subscription/Subscription.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

/// A per-thread event loop: timers, blocks performed from other threads (the
/// main queue among them), and observers of each pass. A loop sleeps in
/// ppoll on an eventfd that `wakeUp` signals.
///
/// One pass: before-timers, due timers fire; before-sources, queued blocks
/// run. A pass that handled a timer or a block starts the next pass at once.
/// Otherwise: before-waiting; the loop waits until work arrives, the next
/// timer of the mode is due, or the run's time is up; after-waiting. So
/// before-waiting observers hear only of real waits, never of busy passes.
///
/// Threads: `perform`, `wakeUp`, `stop`, `addTimer`, `addObserver` and
/// `removeObserver` are safe from any thread. The run operations are called
/// only on the loop's own thread. Timers read time from `Clock::current()`;
/// with a manual clock, a wait for a timer lasts until the clock is advanced.
class RunLoop {
public:
    enum class RunResult { Stopped, TimedOut, HandledSource };

    /// The loop of the calling thread, made on first use; on the main thread,
    /// the main loop.
    static RunLoop& current();
    /// The process's main loop. The main thread is the thread that last ran
    /// it, or, before it first runs, the process's first thread.
    static RunLoop& main();
    static bool isMainThread();

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    /// Runs passes in `mode` until `stop`, or until `timeout` of real time
    /// has passed, or, when asked, after the first pass that did some work.
    /// A zero timeout runs exactly one pass without sleeping.
    RunResult runInMode(RunLoopMode mode, std::chrono::nanoseconds timeout, bool returnAfterSourceHandled);
    /// Runs the default mode until `stop`.
    void run();
    /// Ends the innermost run; safe from any thread.
    void stop();
    void wakeUp();

    void addTimer(const std::shared_ptr<RunLoopTimer>& timer, RunLoopMode mode);
    void addObserver(const std::shared_ptr<RunLoopObserver>& observer, RunLoopMode mode);
    void removeObserver(const std::shared_ptr<RunLoopObserver>& observer, RunLoopMode mode);
    /// Queues a block to run on the loop's thread in any mode, in order.
    void perform(std::function<void()> block);
    /// Polls `source` with the loop's own wait in every mode until removed.
    /// Loop thread only; the loop does not own the source.
    void addPollSource(PollSource* source);
    void removePollSource(PollSource* source);

    // ---- Test helpers ----
    /// Runs passes until `predicate` holds (true) or `timeout` of real time
    /// passes (false).
    bool runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(5),
                  RunLoopMode mode = RunLoopMode::Default);
    /// One pass without sleeping.
    void runOnce(RunLoopMode mode = RunLoopMode::Default);

private:
    struct TimerEntry {
        std::shared_ptr<RunLoopTimer> timer;
        RunLoopModes modes;
    };
    struct ObserverEntry {
        std::shared_ptr<RunLoopObserver> observer;
        RunLoopModes modes;
    };

    /// What one pass collects, kept from pass to pass so that a warm loop
    /// allocates nothing; one set per depth of nested runs, since a callback
    /// may run the loop again while its own pass still reads its set. Each
    /// list is emptied after use, so it holds nothing alive between passes.
    struct PassBuffers {
        std::vector<std::shared_ptr<RunLoopObserver>> observers;
        std::vector<std::shared_ptr<RunLoopTimer>> timers;
        std::deque<std::function<void()>> blocks;
        std::vector<PollSource*> sources;
        std::vector<pollfd> fds;
        std::vector<std::size_t> firstFd;
    };

    void notifyObservers(RunLoopMode mode, RunLoopActivity activity, PassBuffers& buffers);
    bool isObserving(const RunLoopObserver* observer, RunLoopMode mode) const;
    bool fireDueTimers(RunLoopMode mode, PassBuffers& buffers);
    bool runPerformedBlocks(PassBuffers& buffers);
    /// Waits (at most until `deadline`, not at all unless `mayWait`) and
    /// dispatches the poll sources that are ready; true when one was.
    bool waitForWork(RunLoopMode mode, std::chrono::steady_clock::time_point deadline, bool mayWait,
                     PassBuffers& buffers);
    void drainWakeUps();
    std::shared_ptr<Clock> followCurrentClock();

    struct Waker;

    const std::shared_ptr<Waker> waker_;
    mutable std::mutex mutex_;
    std::vector<TimerEntry> timers_;
    std::vector<ObserverEntry> observers_;
    std::deque<std::function<void()>> blocks_;
    bool stopRequested_ = false;
    std::shared_ptr<Clock> clock_;
    // Loop thread only.
    std::vector<PollSource*> pollSources_;
    Subscription clockSubscription_;
    /// Indexed by depth; a deque, so a nested run adding a set moves none.
    std::deque<PassBuffers> passBuffers_;
    std::size_t depth_ = 0;
};

}  // namespace plat
