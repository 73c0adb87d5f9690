#include "platform/runloop/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace plat {
namespace {

// Initialised while the program starts, so on the process's first thread.
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};

std::atomic<std::thread::id>& mainThreadId() { return gMainThread; }

}  // namespace

// The eventfd that wakes a sleeping loop; shared so that a clock advancing on
// another thread never signals a loop that is gone.
struct RunLoop::Waker {
    Waker() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd < 0) throw std::runtime_error("eventfd failed");
    }
    ~Waker() { ::close(fd); }
    void wake() const {
        const std::uint64_t one = 1;
        // A full counter already means "wake up", so a failed write loses nothing.
        [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
    }
    const int fd;
};

RunLoop& RunLoop::main() {
    // Never destroyed: work may still be posted to it while the process exits.
    static RunLoop* const loop = new RunLoop();
    return *loop;
}

bool RunLoop::isMainThread() { return mainThreadId().load() == std::this_thread::get_id(); }

RunLoop& RunLoop::current() {
    if (isMainThread()) return main();
    thread_local RunLoop loop;
    return loop;
}

RunLoop::RunLoop() : waker_(std::make_shared<Waker>()) {}

RunLoop::~RunLoop() = default;

void RunLoop::wakeUp() { waker_->wake(); }

void RunLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wakeUp();
}

void RunLoop::addTimer(const std::shared_ptr<RunLoopTimer>& timer, RunLoopMode mode) {
    if (!timer) return;
    {
        std::lock_guard lock(mutex_);
        const auto it =
            std::find_if(timers_.begin(), timers_.end(), [&](const TimerEntry& e) { return e.timer == timer; });
        if (it != timers_.end()) it->modes |= modeBit(mode);
        else timers_.push_back({timer, modeBit(mode)});
    }
    wakeUp();
}

void RunLoop::addObserver(const std::shared_ptr<RunLoopObserver>& observer, RunLoopMode mode) {
    if (!observer) return;
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(observers_.begin(), observers_.end(),
                                 [&](const ObserverEntry& e) { return e.observer == observer; });
    if (it != observers_.end()) {
        it->modes |= modeBit(mode);
        return;
    }
    // Keep ascending order; equal orders run in the order they were added.
    const auto at = std::upper_bound(observers_.begin(), observers_.end(), observer->order(),
                                     [](int order, const ObserverEntry& e) { return order < e.observer->order(); });
    observers_.insert(at, {observer, modeBit(mode)});
}

void RunLoop::removeObserver(const std::shared_ptr<RunLoopObserver>& observer, RunLoopMode mode) {
    std::lock_guard lock(mutex_);
    for (auto it = observers_.begin(); it != observers_.end(); ++it) {
        if (it->observer != observer) continue;
        it->modes &= static_cast<RunLoopModes>(~modeBit(mode));
        if (it->modes == 0) observers_.erase(it);
        return;
    }
}

void RunLoop::perform(std::function<void()> block) {
    if (!block) return;
    {
        std::lock_guard lock(mutex_);
        blocks_.push_back(std::move(block));
    }
    wakeUp();
}

bool RunLoop::isObserving(const RunLoopObserver* observer, RunLoopMode mode) const {
    std::lock_guard lock(mutex_);
    return std::any_of(observers_.begin(), observers_.end(), [&](const ObserverEntry& e) {
        return e.observer.get() == observer && (e.modes & modeBit(mode));
    });
}

void RunLoop::notifyObservers(RunLoopMode mode, RunLoopActivity activity, PassBuffers& buffers) {
    auto& due = buffers.observers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : observers_) {
            if ((e.modes & modeBit(mode)) && (e.observer->activities() & activity)) due.push_back(e.observer);
        }
    }
    for (const auto& observer : due) {
        // An earlier callback of this round may have removed it.
        if (!observer->isValid() || !isObserving(observer.get(), mode)) continue;
        observer->notify(activity);
    }
    due.clear();
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [](const ObserverEntry& e) { return !e.observer->isValid(); });
}

bool RunLoop::fireDueTimers(RunLoopMode mode, PassBuffers& buffers) {
    const auto now = followCurrentClock()->now();
    auto& due = buffers.timers;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(timers_, [](const TimerEntry& e) { return !e.timer->isValid(); });
        for (const auto& e : timers_) {
            if ((e.modes & modeBit(mode)) && e.timer->fireDate() <= now) due.push_back(e.timer);
        }
    }
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->fireDate() < b->fireDate(); });
    for (const auto& timer : due) timer->fireDue(now);
    const bool fired = !due.empty();
    due.clear();
    return fired;
}

bool RunLoop::runPerformedBlocks(PassBuffers& buffers) {
    // The swap trades storage: the queue keeps the emptied batch's.
    auto& batch = buffers.blocks;
    {
        std::lock_guard lock(mutex_);
        batch.swap(blocks_);
    }
    for (auto& block : batch) block();
    const bool ran = !batch.empty();
    batch.clear();
    return ran;
}

std::shared_ptr<Clock> RunLoop::followCurrentClock() {
    auto clock = Clock::current();
    if (clock != clock_) {
        clockSubscription_ = clock->subscribe([waker = std::weak_ptr<Waker>(waker_)] {
            if (const auto alive = waker.lock()) alive->wake();
        });
        clock_ = clock;
    }
    return clock;
}

void RunLoop::addPollSource(PollSource* source) {
    if (source && std::find(pollSources_.begin(), pollSources_.end(), source) == pollSources_.end())
        pollSources_.push_back(source);
}

void RunLoop::removePollSource(PollSource* source) { std::erase(pollSources_, source); }

bool RunLoop::waitForWork(RunLoopMode mode, std::chrono::steady_clock::time_point deadline, bool mayWait,
                          PassBuffers& buffers) {
    using namespace std::chrono;
    const auto clock = followCurrentClock();
    auto wait = mayWait ? deadline - steady_clock::now() : nanoseconds::zero();
    {
        std::lock_guard lock(mutex_);
        if (!blocks_.empty() || stopRequested_) wait = nanoseconds::zero();
        for (const auto& e : timers_) {
            if (!(e.modes & modeBit(mode)) || !e.timer->isValid()) continue;
            const auto untilDue = e.timer->fireDate() - clock->now();
            // A manual clock only moves when advanced, and an advance wakes us.
            if (untilDue <= nanoseconds::zero() || !clock->isManual()) wait = std::min<nanoseconds>(wait, untilDue);
        }
    }
    // The loop's own descriptor first, then each source's, `firstFd` marking
    // where a source's begin. A source removed by another's dispatch is
    // skipped, so the list is copied.
    auto& sources = buffers.sources;
    sources.assign(pollSources_.begin(), pollSources_.end());
    auto& fds = buffers.fds;
    fds.assign(1, {waker_->fd, POLLIN, 0});
    auto& firstFd = buffers.firstFd;
    firstFd.clear();
    for (PollSource* source : sources) {
        firstFd.push_back(fds.size());
        if (const auto limit = source->prepare(fds)) wait = std::min<nanoseconds>(wait, *limit);
    }
    firstFd.push_back(fds.size());
    wait = std::max<nanoseconds>(wait, nanoseconds::zero());
    const auto secs = duration_cast<seconds>(wait);
    const timespec timeout{static_cast<time_t>(secs.count()), static_cast<long>((wait - secs).count())};
    int ready;
    while ((ready = ::ppoll(fds.data(), fds.size(), &timeout, nullptr)) < 0 && errno == EINTR) {
    }
    if (ready < 0) {
        for (auto& fd : fds) fd.revents = 0;
    }
    drainWakeUps();
    bool dispatched = false;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        PollSource* source = sources[i];
        if (std::find(pollSources_.begin(), pollSources_.end(), source) == pollSources_.end()) continue;
        const std::span<const pollfd> own(fds.data() + firstFd[i], firstFd[i + 1] - firstFd[i]);
        if (!source->check(own)) continue;
        source->dispatch();
        dispatched = true;
    }
    return dispatched;
}

void RunLoop::drainWakeUps() {
    // Work queued before this is seen by the next pass; a wake-up left behind
    // would end the next wait at once for nothing.
    std::uint64_t count;
    [[maybe_unused]] const auto drained = ::read(waker_->fd, &count, sizeof count);
}

RunLoop::RunResult RunLoop::runInMode(RunLoopMode mode, std::chrono::nanoseconds timeout,
                                      bool returnAfterSourceHandled) {
    if (this == &main()) mainThreadId() = std::this_thread::get_id();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (passBuffers_.size() == depth_) passBuffers_.emplace_back();
    PassBuffers& buffers = passBuffers_[depth_];
    struct Nesting {
        std::size_t& depth;
        explicit Nesting(std::size_t& d) : depth(d) { ++depth; }
        ~Nesting() { --depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
    } nesting(depth_);
    notifyObservers(mode, kRunLoopEntry, buffers);
    RunResult result;
    for (;;) {
        notifyObservers(mode, kRunLoopBeforeTimers, buffers);
        bool handled = fireDueTimers(mode, buffers);
        notifyObservers(mode, kRunLoopBeforeSources, buffers);
        handled = runPerformedBlocks(buffers) || handled;
        {
            std::lock_guard lock(mutex_);
            if (std::exchange(stopRequested_, false)) {
                result = RunResult::Stopped;
                break;
            }
        }
        if (handled) {
            // More work may be queued already: look again without waiting, so
            // before-waiting observers (idle tasks) only run when the loop is
            // idle; poll sources still get their turn, so a busy loop never
            // starves them.
            waitForWork(mode, deadline, false, buffers);
            if (returnAfterSourceHandled) {
                result = RunResult::HandledSource;
                break;
            }
        } else {
            notifyObservers(mode, kRunLoopBeforeWaiting, buffers);
            handled = waitForWork(mode, deadline, true, buffers);
            notifyObservers(mode, kRunLoopAfterWaiting, buffers);
            if (handled && returnAfterSourceHandled) {
                result = RunResult::HandledSource;
                break;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result = RunResult::TimedOut;
            break;
        }
    }
    notifyObservers(mode, kRunLoopExit, buffers);
    return result;
}

void RunLoop::run() {
    while (runInMode(RunLoopMode::Default, std::chrono::hours(24 * 365), false) != RunResult::Stopped) {
    }
}

bool RunLoop::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout, RunLoopMode mode) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + timeout;
    while (!predicate()) {
        const auto left = deadline - steady_clock::now();
        if (left <= nanoseconds::zero()) return false;
        // Short slices, so that a predicate made true by another thread
        // without waking the loop is still seen promptly.
        runInMode(mode, std::min<nanoseconds>(left, milliseconds(5)), true);
    }
    return true;
}

void RunLoop::runOnce(RunLoopMode mode) { runInMode(mode, std::chrono::nanoseconds::zero(), false); }

}  // namespace plat
