#pragma once

#include <atomic>

namespace communicate::detail {

/// Owns one socket descriptor (-1 when none) and closes it on reset and
/// destruction. The descriptor is atomic so that threads that only send may
/// read it while its owner re-creates the socket.
class SocketHandle {
public:
    SocketHandle() = default;
    explicit SocketHandle(int fd) : fd_(fd) {}
    ~SocketHandle() { Reset(); }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;

    int Get() const { return fd_.load(); }
    bool IsOpen() const { return Get() >= 0; }
    /// Closes the held descriptor, if any, and holds `fd`.
    void Reset(int fd = -1);
    /// Gives the descriptor up without closing it.
    int Release() { return fd_.exchange(-1); }

private:
    std::atomic<int> fd_{-1};
};

}  // namespace communicate::detail
