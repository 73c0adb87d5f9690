#pragma once

#include <chrono>
#include <string>

namespace test {

/// "http://127.0.0.1:PORT/NAME".
std::string loopbackUrl(int port, const std::string& name);

/// A loopback TCP port that nobody listens on (bound, read and closed).
int closedPort();

/// Whether a TCP connection to loopback `port` is accepted now.
bool acceptsOnLoopback(int port);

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

/// A socket descriptor the test owns, closed when the object goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

/// The port a socket is bound to.
int LocalPort(int fd);

/// A socket of `type` bound on loopback (or the any address) at `port`; 0
/// lets the system choose. IPv6 sockets are IPv6-only. -1 when it fails.
int BoundSocket(int family, int type, int port, bool loopback = true);

/// Whether the socket becomes readable within `limit`.
bool Readable(int fd, std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace test
