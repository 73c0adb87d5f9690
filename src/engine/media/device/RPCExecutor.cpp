/*
 * Runs a blocking request and answer exchange over one socket. A call serializes the request, pads
 * it to the fixed packet size, sends it, then reads fixed-size answers until one parses and
 * carries the method number asked for. Both transfer directions wait with poll before each step,
 * so a silent peer ends in an error and not in a hang. A socket must have been set before the
 * call.
 */
#include "engine/media/device/RPCExecutor.h"

#include "engine/media/device/DeviceLog.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <vector>

namespace PlimoPlayer {

namespace {

// 1 when the socket is ready for `events` within `timeoutMs`; 0 on time-out,
// -1 on error.
int waitReady(int fd, short events, int timeoutMs) {
    // A hang-up or socket error also counts as ready here; the send or recv that follows then
    // reports it.
    pollfd entry{fd, events, 0};
    int ready = 0;
    // A signal may interrupt poll; the wait then starts over with the full time-out.
    do {
        ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready;
}

}  // namespace

RPCExecutor& RPCExecutor::shared() {
    static RPCExecutor executor;
    return executor;
}

int RPCExecutor::io_write(const void* data, std::size_t length, int timeoutMs) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t sent = 0;
    while (sent < length) {
        const int ready = waitReady(fd_, POLLOUT, timeoutMs);
        if (ready <= 0) {
            DEVICE_LOG(kRpcLogSource, kDeviceLogError, "select return error:%d", ready);
            return -1;
        }
        // MSG_NOSIGNAL turns a closed connection into an error return; otherwise SIGPIPE would by
        // default end the process. Fewer bytes than asked for may go out, hence the loop.
        const ssize_t written = ::send(fd_, bytes + sent, length - sent, MSG_NOSIGNAL);
        if (written <= 0) {
            DEVICE_LOG(kRpcLogSource, kDeviceLogError, "write return error:%d", static_cast<int>(written));
            return -1;
        }
        sent += static_cast<std::size_t>(written);
    }
    return 0;
}

int RPCExecutor::io_read(void* data, std::size_t length, int timeoutMs) {
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::size_t got = 0;
    while (got < length) {
        const int ready = waitReady(fd_, POLLIN, timeoutMs);
        if (ready <= 0) {
            DEVICE_LOG(kRpcLogSource, kDeviceLogError, "select return error:%d", ready);
            return -1;
        }
        const ssize_t read = ::recv(fd_, bytes + got, length - got, 0);
        // recv gives 0 when the peer has closed the connection, which is a failure here because
        // the packet is incomplete.
        if (read <= 0) {
            DEVICE_LOG(kRpcLogSource, kDeviceLogError, "read return error:%d", static_cast<int>(read));
            return -1;
        }
        got += static_cast<std::size_t>(read);
    }
    return 0;
}

// Each answer is parsed into the same result object, so after -1 it may hold fields of a skipped
// answer; use it only when the call gives 0.
std::int32_t RPCExecutor::call(const TonraRPC& request, RPCResult& result) {
    if (fd_ < 0) return -1;
    RPCWriteBuffer writer(RPC_PACKET_SIZE);
    request.serialize(writer);
    // A message that does not fit would go out cut short.
    if (writer.length() > static_cast<std::size_t>(RPC_PACKET_SIZE)) return -1;
    std::vector<std::uint8_t> packet = writer.take_data();
    packet.resize(RPC_PACKET_SIZE, 0);
    if (io_write(packet.data(), packet.size(), kWaitMs) != 0) return -1;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    std::array<std::uint8_t, RPC_RESULT_PACKET_SIZE> answer{};
    // Runs at most 65 times: the match may still come right after 64 skipped answers.
    for (int skipped = 0; skipped <= kMaxSkippedResults; ++skipped) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Must stop here, as poll takes a negative time-out as waiting without limit.
        if (left <= 0) break;
        if (io_read(answer.data(), answer.size(), static_cast<int>(std::min<long long>(left, kWaitMs))) != 0) {
            return -1;
        }
        RPCReadBuffer reader(answer.data(), answer.size());
        if (result.parse(reader) && result.methodid == request.methodid) return 0;
    }
    DEVICE_LOG(kRpcLogSource, kDeviceLogError, "no result for method %d", request.methodid);
    return -1;
}

}  // namespace PlimoPlayer
