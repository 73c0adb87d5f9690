#include "engine/net/socket/CTcpListener.h"

#include "engine/net/address/SystemAddress.h"
#include "engine/net/common/Log.h"
#include "engine/net/common/StringFormat.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace communicate::detail {

namespace {

constexpr std::int32_t kMaxPort = 65535;
constexpr int kRetryPauseMs = 100;

}  // namespace

CTcpListener::CTcpListener(std::int32_t port) : port_(port) {}

CTcpListener::~CTcpListener() {
    Stop();
}

void CTcpListener::SetPort(std::int32_t port) {
    if (port >= 1 && port <= kMaxPort) port_ = port;
}

void CTcpListener::SetCallback(void* owner, AcceptCallback callback) {
    owner_ = owner;
    callback_ = callback;
}

bool CTcpListener::Start() {
    stop_ = false;
    if (!Listen()) return false;
    return thread_.Start([this] { Run(); });
}

bool CTcpListener::Listen() {
    broken_ = false;
    socket_.Reset();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    SocketHandle candidate(fd);
    const int off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (std::int32_t port = port_; port <= kMaxPort; ++port) {
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            if (::listen(fd, kBacklog) != 0) return false;
            port_ = port;
            socket_.Reset(candidate.Release());
            wakeFd_.Set();
            return true;
        }
        if (errno != EADDRINUSE && errno != EINVAL) return false;
    }
    return false;
}

void CTcpListener::Stop() {
    stop_ = true;
    wakeFd_.Set();
    thread_.Stop();
    socket_.Reset();
}

void CTcpListener::Run() {
    while (!stop_) {
        if (broken_) {
            // A failed re-listen stays broken, so it is tried again.
            if (!Listen()) broken_ = true;
            wakeFd_.Wait(kRetryPauseMs);
            continue;
        }
        if (!socket_.IsOpen()) {
            // Only a new socket (or a stop) ends this wait.
            wakeFd_.Wait(-1);
            continue;
        }
        pollfd watched[2] = {{socket_.Get(), POLLIN, 0}, {wakeFd_.Get(), POLLIN, 0}};
        const int ready = ::poll(watched, 2, -1);
        if (ready < 0) {
            if (errno == ENOTCONN) {
                common::Log(common::StringFormat("failed tcp select(): errno %d", errno), "", 0);
                broken_ = true;
            }
            continue;
        }
        if (watched[1].revents != 0) wakeFd_.Clear();
        if (watched[0].revents != 0 && !stop_) AcceptOne();
    }
    socket_.Reset();
}

void CTcpListener::AcceptOne() {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int accepted = ::accept4(socket_.Get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (accepted < 0) {
        const int error = errno;
        // Another client's connect was reset between poll and accept.
        if (error == EAGAIN || error == EWOULDBLOCK) return;
        common::Log(common::StringFormat("tcp failed accept(): errno %d", error), "", 0);
        if (error == EBADF || error == ECONNABORTED || error == ENOTCONN) broken_ = true;
        wakeFd_.Wait(kRetryPauseMs);
        return;
    }
    TInAddr address;
    std::int32_t port = 0;
    FromSockaddr(reinterpret_cast<const sockaddr*>(&peer), address, port);
    if (callback_) {
        callback_(owner_, accepted, address, port);
    } else {
        ::close(accepted);
    }
}

}  // namespace communicate::detail
