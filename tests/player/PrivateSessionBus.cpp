/*
 * Starts a dbus-daemon as a child, takes the first line it prints as the bus address and sets the
 * variable to it. Commands then run on a worker thread while the caller turns the main run loop.
 */
#include "PrivateSessionBus.h"

#include "platform/runloop/RunLoop.h"
#include "support/Process.h"
#include "support/Wait.h"

#include <future>

namespace test {

PrivateSessionBus::PrivateSessionBus(const char* variable)
    : daemon_({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}) {
    // On a time-out env_ stays null, so started() is false and the variable keeps its former
    // value.
    if (!daemon_.readUntil("\n", scaled(std::chrono::seconds(10)))) return;
    address_ = daemon_.output().substr(0, daemon_.output().find('\n'));
    env_ = std::make_unique<ScopedEnv>(variable, address_);
}

std::string PrivateSessionBus::call(const std::vector<std::string>& argv) const {
    const ProcessResult done = run(argv);
    return done.exitCode == 0 ? done.output : std::string();
}

ProcessResult PrivateSessionBus::run(const std::vector<std::string>& argv) const {
    auto result = std::async(std::launch::async, [argv] { return runProcess(argv); });
    const bool ended = plat::RunLoop::main().runUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        scaled(std::chrono::seconds(30)));
    // A client that hangs is left to its own time-out; the future waits for it.
    return ended ? result.get() : ProcessResult{};
}

}  // namespace test
