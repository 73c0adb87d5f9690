/*
 * Socket helpers for tests that talk to the local machine. `BoundSocket` creates the descriptors
 * and `LocalPort` reads back the number the system picked; `closedPort` and `SilentListener` are
 * built from the two.
 */
#include "support/Sockets.h"
#include "support/Wait.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace test {

std::string loopbackUrl(int port, const std::string& name) {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + name;
}

int closedPort() {
    // Closed again on return, so the number is free but not reserved; 0 means that no socket could
    // be bound.
    const Fd probe(BoundSocket(AF_INET, SOCK_STREAM, 0));
    return probe.get() >= 0 ? LocalPort(probe.get()) : 0;
}

bool acceptsOnLoopback(int port) {
    const Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed `socket` leaves -1, on which `connect` fails too. A connection that was made is
    // closed on return.
    return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

SilentListener::SilentListener() : fd_(BoundSocket(AF_INET, SOCK_STREAM, 0)) {
    // The kernel completes connections into the backlog of 16 without an `accept`. The port stays
    // 0 when binding or listening fails.
    if (fd_ >= 0 && ::listen(fd_, 16) == 0) port_ = LocalPort(fd_);
}

SilentListener::~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

int LocalPort(int fd) {
    // Large enough for both families, and zeroed, so a failed `getsockname` gives port 0.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(local).sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
}

int BoundSocket(int family, int type, int port, bool loopback) {
    const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (family == AF_INET6) {
        // Has to be set before `bind`; it leaves the same port number free for an IPv4 socket.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        a.sin6_addr = loopback ? in6addr_loopback : in6addr_any;
        // The comma expression closes the descriptor and then yields -1.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return ::close(fd), -1;
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return ::close(fd), -1;
    }
    return fd;
}

bool Readable(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    // A time-out gives 0 and a failure -1, and both count as not readable.
    return ::poll(&p, 1, static_cast<int>(scaled(limit).count())) == 1;
}

}  // namespace test
