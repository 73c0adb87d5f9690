#include "engine/net/socket/CTcpConnection.h"

#include "engine/net/address/SystemAddress.h"
#include "engine/net/common/TickCount.h"
#include "engine/net/dns/DNS.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>

namespace communicate::detail {

namespace {

std::uint32_t NextSerial() {
    static std::atomic<std::uint32_t> counter{0};
    return ++counter;
}

void SetNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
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
    if (errno == EHOSTUNREACH) DNS::ResetFamilyMode();
    const linger abort{1, 0};
    ::setsockopt(socket_.Get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::shutdown(socket_.Get(), SHUT_RD);
    Close();
    return false;
}

void CTcpConnection::Attach(int socket, const TInAddr& address, std::int32_t port) {
    socket_.Reset(socket);
    SetNonBlocking(socket);
    connected_ = true;
    connectTime_ = common::GetTickCount();
    peerAddress_ = address;
    peerPort_ = port;
    incoming_ = true;
}

void CTcpConnection::Touch() {
    lastActivity_ = common::GetTickCount();
}

std::int32_t CTcpConnection::Recv(std::uint8_t* buffer, std::int32_t size) {
    if (!buffer || size <= 0) return -1;
    Touch();
    return static_cast<std::int32_t>(::recv(socket_.Get(), buffer, static_cast<std::size_t>(size), 0));
}

std::int32_t CTcpConnection::Send(const std::uint8_t* data, std::int32_t length) {
    Touch();
    wantWrite_ = true;
    if (!data || length < 0) return -1;
    return static_cast<std::int32_t>(::send(socket_.Get(), data, static_cast<std::size_t>(length), MSG_NOSIGNAL));
}

std::int64_t CTcpConnection::SendFile(int file, std::int64_t offset, std::size_t length) {
    Touch();
    wantWrite_ = true;
    off_t at = offset;
    return ::sendfile(socket_.Get(), file, &at, length);
}

bool CTcpConnection::ShutdownRead() {
    if (readShut_) return true;
    if (::shutdown(socket_.Get(), SHUT_RD) != 0) return false;
    readShut_ = true;
    return true;
}

bool CTcpConnection::ShutdownWrite() {
    if (writeShut_) return true;
    if (::shutdown(socket_.Get(), SHUT_WR) != 0) return false;
    writeShut_ = true;
    return true;
}

bool CTcpConnection::Shutdown() {
    std::lock_guard lock(mutex_);
    return ShutdownRead() && ShutdownWrite();
}

void CTcpConnection::Close() {
    std::lock_guard lock(mutex_);
    socket_.Reset();
}

bool CTcpConnection::ShouldClose() const {
    if (closeRequested_ || (readShut_ && writeShut_)) return true;
    const std::uint32_t idle = common::GetTickCount() - lastActivity_;
    return idle > static_cast<std::uint32_t>(idleTimeoutMs_.load());
}

void CTcpConnection::MarkConnected() {
    connected_ = true;
    connectTime_ = common::GetTickCount();
}

}  // namespace communicate::detail
