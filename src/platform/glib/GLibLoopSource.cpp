/*
 * Lets the main run loop drive GLib's default context through GLib's own steps. `prepare` adds
 * GLib's descriptors to the loop's poll set, `check` hands the results back and `dispatch` runs
 * what is due. `check` reads the priority and records that `prepare` left in the members, so the
 * calls must keep that order. A static list of the living sources decides which one is registered
 * with the loop.
 */
#include "platform/glib/GLibLoopSource.h"

#include "platform/runloop/RunLoop.h"

#include <algorithm>
#include <stdexcept>

namespace plat {

// GLib's poll records are pollfds in all but name on Linux; the copy below
// relies on their fields meaning the same.
static_assert(sizeof(GPollFD) == sizeof(pollfd));

GLibLoopSource::GLibLoopSource() : context_(g_main_context_default()) {
    if (!g_main_context_acquire(context_)) throw std::runtime_error("GLib's main context is owned by another thread");
    live().push_back(this);
    if (live().size() == 1) RunLoop::main().addPollSource(this);
}

GLibLoopSource::~GLibLoopSource() {
    auto& sources = live();
    const bool polling = sources.front() == this;
    std::erase(sources, this);
    if (polling) {
        RunLoop::main().removePollSource(this);
        // The next oldest takes over, so GLib is still polled while an owner remains.
        if (!sources.empty()) RunLoop::main().addPollSource(sources.front());
    }
    g_main_context_release(context_);
}

std::vector<GLibLoopSource*>& GLibLoopSource::live() {
    static std::vector<GLibLoopSource*> sources;
    return sources;
}

std::optional<std::chrono::nanoseconds> GLibLoopSource::prepare(std::vector<pollfd>& fds) {
    const bool ready = g_main_context_prepare(context_, &maxPriority_);
    gint timeoutMs = -1;
    // The query returns the count it needs even when the array is too small: with no room and 3
    // descriptors, the array grows to 3 and the second pass fills it.
    for (;;) {
        fdCount_ =
            g_main_context_query(context_, maxPriority_, &timeoutMs, fds_.data(), static_cast<gint>(fds_.size()));
        if (static_cast<std::size_t>(fdCount_) <= fds_.size()) break;
        fds_.resize(static_cast<std::size_t>(fdCount_));
    }
    for (gint i = 0; i < fdCount_; ++i) {
        fds.push_back({fds_[i].fd, static_cast<short>(fds_[i].events), 0});
    }
    if (ready) return std::chrono::nanoseconds::zero();
    if (timeoutMs < 0) return std::nullopt;
    return std::chrono::milliseconds(timeoutMs);
}

bool GLibLoopSource::check(std::span<const pollfd> fds) {
    for (gint i = 0; i < fdCount_ && static_cast<std::size_t>(i) < fds.size(); ++i) {
        fds_[i].revents = static_cast<gushort>(fds[i].revents);
    }
    return g_main_context_check(context_, maxPriority_, fds_.data(), fdCount_);
}

void GLibLoopSource::dispatch() { g_main_context_dispatch(context_); }

}  // namespace plat
