#pragma once

#include "engine/media/device/RPCResult.h"
#include "engine/media/device/TonraPacket.h"

#include <cstddef>
#include <cstdint>

namespace PlimoPlayer {

/// Carries calls to the connected device, one at a time.
///
/// Threads: only the device connection thread calls and sets the socket.
class RPCExecutor {
public:
    /// Each wait for the socket gives up after this long.
    static constexpr int kWaitMs = 2000;
    /// A call gives up after this many results for other calls; a device
    /// that keeps answering something else must not hold the call for ever.
    static constexpr int kMaxSkippedResults = 64;

    static RPCExecutor& shared();

    void set_fd(int fd) { fd_ = fd; }
    int fd() const { return fd_; }

    /// Sends `request` and reads results until one for the same method
    /// arrives (0), skipping others. -1 on any transport failure, after
    /// kMaxSkippedResults skipped results, or after kWaitMs without the
    /// matching result.
    std::int32_t call(const TonraRPC& request, RPCResult& result);

    /// Move exactly `length` bytes, each wait for the socket limited to
    /// `timeoutMs`: 0, or -1.
    int io_write(const void* data, std::size_t length, int timeoutMs);
    int io_read(void* data, std::size_t length, int timeoutMs);

private:
    int fd_ = -1;
};

}  // namespace PlimoPlayer
