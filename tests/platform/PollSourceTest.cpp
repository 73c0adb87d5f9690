/*
 * Drives a RunLoop with a poll source built on a pipe, to check when the loop dispatches it. In a
 * pass the source hands over its descriptor and time limit in prepare, reports in check whether it
 * is readable or due, and does its reading in dispatch. The source is registered by raw pointer,
 * so it has to stay alive while the loop is run.
 */
#include "platform/runloop/PollSource.h"
#include "platform/runloop/RunLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

/// A pipe whose read end the loop polls; a dispatch reads what was written.
/// `dueIn` plays a source with a time-out of its own (GLib's timers).
class PipePollSource : public plat::PollSource {
public:
    PipePollSource() { EXPECT_EQ(::pipe(fds_), 0); }
    ~PipePollSource() override {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    void write(char c) const { ASSERT_EQ(::write(fds_[1], &c, 1), 1); }

    std::optional<std::chrono::nanoseconds> prepare(std::vector<pollfd>& fds) override {
        fds.push_back({fds_[0], POLLIN, 0});
        // A due time already past would give a negative wait, so it is raised to zero, which means
        // do not sleep. Without a due time the source sets no limit.
        if (dueAt) return std::max<std::chrono::nanoseconds>(*dueAt - std::chrono::steady_clock::now(), 0ns);
        return std::nullopt;
    }
    bool check(std::span<const pollfd> fds) override {
        EXPECT_EQ(fds.size(), 1u);
        const bool due = dueAt && std::chrono::steady_clock::now() >= *dueAt;
        return due || (fds[0].revents & POLLIN);
    }
    void dispatch() override {
        ++dispatches;
        // A due time is cleared once served; left in place, it would make each later prepare ask
        // for a zero wait.
        if (dueAt && std::chrono::steady_clock::now() >= *dueAt) dueAt.reset();
        pollfd fd{fds_[0], POLLIN, 0};
        // Polling with a zero time-out before each read drains the pipe without ever blocking on
        // an empty one.
        while (::poll(&fd, 1, 0) == 1) {
            char c;
            if (::read(fds_[0], &c, 1) == 1) read += c;
        }
    }

    std::string read;
    int dispatches = 0;
    std::optional<std::chrono::steady_clock::time_point> dueAt;

private:
    int fds_[2];
};

}  // namespace

TEST(PollSource, ReadyDescriptorIsDispatchedInBothModesAndStopsAfterRemoval) {
    plat::RunLoop loop;
    PipePollSource source;
    loop.addPollSource(&source);
    for (const auto mode : {plat::RunLoopMode::Default, plat::RunLoopMode::EventTracking}) {
        const char c = mode == plat::RunLoopMode::Default ? 'a' : 'b';
        std::thread writer([&] { source.write(c); });
        EXPECT_TRUE(loop.runUntil([&] { return source.read.ends_with(c); }, 5s, mode))
            << "the loop never dispatched the written pipe";
        // The writer captures this iteration's `c` by reference, so it must end before the
        // iteration does.
        writer.join();
    }
    EXPECT_EQ(source.read, "ab");

    loop.removePollSource(&source);
    const int before = source.dispatches;
    // The byte stays unread in the pipe, so the descriptor is ready during the whole 20 ms run and
    // only the removal can keep dispatch from being called.
    source.write('c');
    loop.runInMode(plat::RunLoopMode::Default, 20ms, false);
    EXPECT_EQ(source.dispatches, before);
}

TEST(PollSource, TimeOutOfTheSourceEndsTheWait) {
    plat::RunLoop loop;
    PipePollSource source;
    source.dueAt = std::chrono::steady_clock::now() + 30ms;
    loop.addPollSource(&source);
    // Without the source's limit the run would sleep its whole 10 s.
    const auto result = loop.runInMode(plat::RunLoopMode::Default, 10s, true);
    EXPECT_EQ(result, plat::RunLoop::RunResult::HandledSource);
    EXPECT_EQ(source.dispatches, 1);
    // An empty `dueAt` shows that the dispatch came at or after the due time, not early.
    EXPECT_FALSE(source.dueAt);
}

TEST(PollSource, BusyLoopStillDispatchesTheSource) {
    plat::RunLoop loop;
    PipePollSource source;
    loop.addPollSource(&source);
    source.write('x');
    // A block that always queues another keeps every pass busy.
    bool keepBusy = true;
    std::function<void()> busy = [&] {
        if (keepBusy) loop.perform(busy);
    };
    loop.perform(busy);
    EXPECT_TRUE(loop.runUntil([&] { return source.dispatches > 0; }, 5s));
    // The block still queued finds the flag off when the last pass runs it, and so does not queue
    // itself again.
    keepBusy = false;
    loop.runOnce();
}
