#pragma once

#include "support/ChildProcess.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"

#include <memory>
#include <string>
#include <vector>

namespace test {

/// A session bus of the test's own: a dbus-daemon that lives as long as
/// this object, with DBUS_SESSION_BUS_ADDRESS (or the variable given, such as
/// DBUS_SYSTEM_BUS_ADDRESS) pointing at it meanwhile, so that the code under
/// test and the command-line clients meet there.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const char* variable = "DBUS_SESSION_BUS_ADDRESS");
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool started() const { return env_ != nullptr; }
    const std::string& address() const { return address_; }

    /// Runs a command-line bus client (dbus-send, …) to its end while the
    /// main run loop turns, so that a service on that loop can answer it.
    /// Its standard output; empty when it failed or did not end in time.
    std::string call(const std::vector<std::string>& argv) const;
    /// The same, with the exit status; -1 when it did not end in time.
    ProcessResult run(const std::vector<std::string>& argv) const;

private:
    ChildProcess daemon_;
    std::string address_;
    std::unique_ptr<ScopedEnv> env_;
};

}  // namespace test
