/*
 * Wraps one non-blocking TCP socket and keeps the clocks that decide when to give it up. A
 * connection begins with Connect, which MarkConnected completes later, or with Attach, which is
 * connected at once. Recv, Send and SendFile feed their results into the activity and stall times,
 * and ShouldClose compares these with the time-outs.
 */
#include "engine/net/socket/CTcpConnection.h"

#include "engine/net/address/SystemAddress.h"
#include "engine/net/common/TickCount.h"
#include "engine/net/dns/DNS.h"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>

namespace communicate::detail {

namespace {

// The counter is atomic, so connections made on different threads at once still get different
// serials; the first is 1.
std::uint32_t NextSerial() {
    static std::atomic<std::uint32_t> counter{0};
    return ++counter;
}

}  // namespace

CTcpConnection::CTcpConnection() : lastActivity_(common::GetTickCount()), serial_(NextSerial()) {}

bool CTcpConnection::Connect(const TInAddr& address, std::int32_t port) {
    if (port == 0 || address.IsAny()) return false;
    sockaddr_storage target;
    const socklen_t length = ToSockaddr(address, port, target);
    if (length == 0) return false;
    if (!socket_.IsOpen()) {
        const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        socket_.Reset(fd);
    }
    if (::connect(socket_.Get(), reinterpret_cast<const sockaddr*>(&target), length) == 0 || errno == EINPROGRESS) {
        connectTime_ = common::GetTickCount();
        peerAddress_ = address;
        peerPort_ = port;
        incoming_ = false;
        return true;
    }
    // This test has to come first, since the system calls below may overwrite errno.
    if (errno == EHOSTUNREACH) DNS::ResetFamilyMode();
    // Lingering for 0 seconds makes the close drop the connection at once instead of ending it in
    // the background.
    const linger abort{1, 0};
    ::setsockopt(socket_.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::shutdown(socket_.Get(), SHUT_RD);
    Close();
    return false;
}

void CTcpConnection::Attach(int socket, const TInAddr& address, std::int32_t port) {
    socket_.Reset(socket);
    connected_ = true;
    connectTime_ = common::GetTickCount();
    peerAddress_ = address;
    peerPort_ = port;
    incoming_ = true;
}

void CTcpConnection::Progress() {
    lastActivity_ = common::GetTickCount();
    stalledSince_ = 0;
}

void CTcpConnection::SendResult(std::int64_t sent) {
    if (sent > 0) {
        // Only a send that moved bytes ends a stall. Later sends that find the socket full keep
        // the first start time, or the stall would never grow old enough to time out.
        Progress();
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stalledSince_ == 0) {
        const std::uint32_t now = common::GetTickCount();
        stalledSince_ = now == 0 ? 1 : now;
    }
}

std::int32_t CTcpConnection::Recv(std::uint8_t* buffer, std::int32_t size) {
    // A size of 0 is refused because recv would then return 0, which callers read as the peer's
    // end.
    if (!buffer || size <= 0) return -1;
    const auto received = static_cast<std::int32_t>(::recv(socket_.Get(), buffer, static_cast<std::size_t>(size), 0));
    if (received > 0) Progress();
    return received;
}

std::int32_t CTcpConnection::Send(const std::uint8_t* data, std::int32_t length, bool more) {
    wantWrite_ = true;
    if (!data || length < 0) return -1;
    const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
    const auto sent = static_cast<std::int32_t>(::send(socket_.Get(), data, static_cast<std::size_t>(length), flags));
    SendResult(sent);
    return sent;
}

std::int64_t CTcpConnection::SendFile(int file, std::int64_t offset, std::size_t length) {
    wantWrite_ = true;
    // The system advances this copy, not the caller's offset, so the caller must add the returned
    // count itself before sending on.
    off_t at = offset;
    const std::int64_t sent = ::sendfile(socket_.Get(), file, &at, length);
    SendResult(sent);
    return sent;
}

// A connection the peer already ended in both directions cannot be shut
// any further; it counts as shut rather than failing on every pass.
bool CTcpConnection::ShutdownRead() {
    if (readShut_) return true;
    if (::shutdown(socket_.Get(), SHUT_RD) != 0 && errno != ENOTCONN) return false;
    readShut_ = true;
    return true;
}

bool CTcpConnection::ShutdownWrite() {
    if (writeShut_) return true;
    if (::shutdown(socket_.Get(), SHUT_WR) != 0 && errno != ENOTCONN) return false;
    writeShut_ = true;
    return true;
}

bool CTcpConnection::Shutdown() {
    // The mutex keeps Close from releasing the descriptor between the two calls. ShutdownRead and
    // ShutdownWrite do not lock it themselves; it is not recursive, so locking there would
    // deadlock.
    std::lock_guard lock(mutex_);
    return ShutdownRead() && ShutdownWrite();
}

void CTcpConnection::Close() {
    std::lock_guard lock(mutex_);
    socket_.Reset();
}

bool CTcpConnection::ShouldClose() const {
    if (closeRequested_ || (readShut_ && writeShut_)) return true;
    const std::uint32_t now = common::GetTickCount();
    // One load, so that the test for 0 and the subtraction use the same value.
    const std::uint32_t stalledSince = stalledSince_;
    if (stalledSince != 0 && now - stalledSince > static_cast<std::uint32_t>(sendStallMs_.load())) return true;
    // Unsigned subtraction stays right when the tick count wraps: now 5 and a last activity at
    // 4294967290 give 11 ms. A time-out of -1 becomes 4294967295, which no difference can exceed,
    // so it never expires.
    return now - lastActivity_ > static_cast<std::uint32_t>(idleTimeoutMs_.load());
}

void CTcpConnection::MarkConnected() {
    connected_ = true;
    connectTime_ = common::GetTickCount();
}

}  // namespace communicate::detail
