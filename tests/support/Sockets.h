#pragma once

#include <string>

namespace test {

/// "http://127.0.0.1:PORT/NAME".
std::string loopbackUrl(int port, const std::string& name);

/// A loopback TCP port that nobody listens on (bound, read and closed).
int closedPort();

/// A loopback TCP listener that never accepts: connections are made, and
/// no answer ever comes. Closed when the object goes.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace test
