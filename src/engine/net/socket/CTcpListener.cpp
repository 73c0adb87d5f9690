/*
 * Opens a listening socket on the loopback address and hands out its waiting connections one at a
 * time. Listen settles the port and must succeed before Accept is useful; Accept sorts failures by
 * whether the caller should wait, back off or call Listen again.
 */
#include "engine/net/socket/CTcpListener.h"

#include "engine/net/address/SystemAddress.h"
#include "engine/net/common/Log.h"
#include "engine/net/common/StringFormat.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

namespace communicate::detail {

namespace {

constexpr std::int32_t kMaxPort = 65535;

}  // namespace

CTcpListener::CTcpListener(std::int32_t port) : port_(port) {}

void CTcpListener::SetPort(std::int32_t port) {
    if (port >= 1 && port <= kMaxPort) port_ = port;
}

bool CTcpListener::Listen() {
    // The old socket goes first, or it would still hold its own port and push the new one to a
    // higher number.
    socket_.Reset();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    SocketHandle candidate(fd);
    const int off = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused bind leaves the socket unbound, so the same one can try the next port. If 7000 and
    // 7001 are taken, 7002 is bound and stored, and a later Listen starts from 7002.
    for (std::int32_t port = port_; port <= kMaxPort; ++port) {
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            if (::listen(fd, kBacklog) != 0) return false;
            // The system holds a new connection back until its first data arrives, so an accepted
            // one can usually be read at once.
            const int deferSeconds = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
            port_ = port;
            socket_.Reset(candidate.Release());
            return true;
        }
        if (errno != EADDRINUSE && errno != EINVAL) return false;
    }
    return false;
}

CTcpListener::AcceptStatus CTcpListener::Accept(int& socket, TInAddr& peer, std::int32_t& peerPort) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // Linux does not pass the listener's non-blocking mode on to accepted sockets, so it is asked
    // for here.
    socket = ::accept4(socket_.Get(), reinterpret_cast<sockaddr*>(&from), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (socket >= 0) {
        // A reply leaves whole, its head held back onto its body (MSG_MORE);
        // Nagle would keep its short last segment until the reader's delayed
        // acknowledgement, some 40 ms, before a kept connection asks again.
        const int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        FromSockaddr(reinterpret_cast<const sockaddr*>(&from), peer, peerPort);
        return AcceptStatus::kAccepted;
    }
    // Saved at once, because formatting and logging may change errno before the last test.
    const int error = errno;
    // Nothing waits, or a client's connect was reset before it was taken.
    if (error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EINTR) {
        return AcceptStatus::kNoneWaiting;
    }
    common::Log(common::StringFormat("tcp failed accept(): errno %d", error), "", 0);
    const bool broken = error == EBADF || error == EINVAL || error == ENOTSOCK;
    return broken ? AcceptStatus::kBroken : AcceptStatus::kFailed;
}

}  // namespace communicate::detail
