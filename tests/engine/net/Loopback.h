/*
 * Small POSIX helpers for tests that use real sockets on the local machine. BoundSocket returns a
 * raw descriptor that the caller must close, for instance through Fd; with port 0, LocalPort then
 * tells which port the system chose.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace test {

/// A socket descriptor the test owns.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

inline int LocalPort(int fd) {
    // Large enough for either family; ss_family then decides how the port is read.
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return local.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(local).sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in&>(local).sin_port);
}

/// A socket of `type` bound on loopback (or the any address) at `port`; 0
/// lets the system choose. IPv6 sockets are IPv6-only.
inline int BoundSocket(int family, int type, int port, bool loopback = true) {
    const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    if (family == AF_INET6) {
        // Keeps the IPv6 socket off IPv4, so both families can bind the same port.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        a.sin6_addr = loopback ? in6addr_loopback : in6addr_any;
        // A port that cannot be bound yields -1, with the socket already closed.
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

inline bool Readable(int fd, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    pollfd p{fd, POLLIN, 0};
    // A hang-up or an error also counts as one ready descriptor; a timeout gives 0 and so false.
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
}

/// Lines of a command's output.
inline std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    // Longer lines arrive in pieces and are joined again by appending.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    return out;
}

}  // namespace test
