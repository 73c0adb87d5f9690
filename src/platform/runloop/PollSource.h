#pragma once

#include <poll.h>

#include <chrono>
#include <optional>
#include <span>
#include <vector>

namespace plat {

/// A source of file descriptors that a run loop waits on beside its own
/// wake-up descriptor, so a foreign event loop (GLib's main context) is
/// driven by the run loop instead of a thread of its own.
///
/// Each pass of a loop that has a source, in every mode: `prepare` appends
/// the descriptors to poll and says how long the wait may last at most
/// (nothing: no limit of its own; zero: work is ready now); the loop polls
/// them with its own; `check` gets back the descriptors it appended, with
/// their `revents` filled, and answers whether to dispatch; `dispatch` then
/// runs the source's work.
///
/// Thread contract: all three run on the loop's thread, never re-entered by
/// the same loop pass; a nested run of the loop calls them again.
class PollSource {
public:
    virtual ~PollSource() = default;
    virtual std::optional<std::chrono::nanoseconds> prepare(std::vector<pollfd>& fds) = 0;
    virtual bool check(std::span<const pollfd> fds) = 0;
    virtual void dispatch() = 0;
};

}  // namespace plat
