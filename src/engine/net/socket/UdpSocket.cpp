/*
 * Keeps an IPv4 and an IPv6 datagram socket on one shared port and moves datagrams through them,
 * singly or in batches, either directly or wrapped for a SOCKS5 relay. The relay flag picks the
 * path at the start of a send or receive, and wrapped traffic uses the IPv4 socket alone. Socket
 * errors meet in NoteErrno, where ENOTCONN sets the broken mark; CheckSocket later acts on it by
 * closing and reopening both sockets. Receives do not wait for data, while sends may wait for
 * buffer space.
 */
#include "engine/net/socket/UdpSocket.h"

#include "engine/net/address/SystemAddress.h"
#include "engine/net/common/Log.h"
#include "engine/net/common/StringFormat.h"
#include "engine/net/dns/DNS.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace communicate::detail {

namespace {

constexpr std::int32_t kQuietFailures = 8;
constexpr auto kPause = std::chrono::milliseconds(100);

bool Bind(int fd, const sockaddr_storage& address, socklen_t length) {
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

void SetBuffers(int fd) {
    const int size = UdpSocket::kBufferSize;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// Asks the kernel which port a bind to port 0 was given; -1 when it cannot tell.
std::int32_t BoundPort(int fd) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
    TInAddr ignored;
    std::int32_t port = -1;
    FromSockaddr(reinterpret_cast<const sockaddr*>(&local), ignored, port);
    return port;
}

}  // namespace

UdpSocket::UdpSocket(std::int32_t port) : port_(port) {}

// Both sockets are built in local handles, which close them on any early return; the members are
// replaced only once both are bound.
bool UdpSocket::Open() {
    if (port_ < 0) return false;
    recvFailures_ = 0;
    SocketHandle v4(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    SocketHandle v6(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!v4.IsOpen() || !v6.IsOpen()) return false;
    // Linux lets an IPv6 socket take IPv4 traffic too, and then refuses to
    // share the port with the IPv4 socket.
    const int on = 1;
    if (::setsockopt(v6.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) return false;

    TInAddr any4;
    sockaddr_storage address;
    // ToSockaddr fills `address` while the arguments are evaluated, and Bind takes it by
    // reference, so it is complete when bind reads it.
    if (!Bind(v4.Get(), address, ToSockaddr(any4, port_, address))) return false;
    // With port 0 the system may pick, say, 40000 for IPv4; the IPv6 socket is then bound to 40000
    // explicitly.
    const std::int32_t port = port_ == 0 ? BoundPort(v4.Get()) : port_.load();
    if (port <= 0) return false;
    TInAddr any6;
    any6.family = kFamilyIPv6;  // all zero: in6addr_any
    if (!Bind(v6.Get(), address, ToSockaddr(any6, port, address))) return false;

    SetBuffers(v4.Get());
    SetBuffers(v6.Get());
    // Kept so that a later reopening binds the same port, even one the system chose.
    port_ = port;
    socket4_.Reset(v4.Release());
    socket6_.Reset(v6.Release());
    return true;
}

void UdpSocket::Close() {
    socket4_.Reset();
    socket6_.Reset();
}

// Callable from any thread: it only sets the mark, and the sockets are replaced later in
// CheckSocket.
void UdpSocket::NoteErrno(int error) {
    if (error == ENOTCONN) broken_ = true;
}

bool UdpSocket::RecvFrom(std::uint16_t family, std::uint8_t* buffer, std::int32_t& size, TSockAddr& source) {
    if (!buffer || size <= 0) return false;
    if (relayMode_) {
        if (family == kFamilyIPv6) {
            // The relay speaks IPv4 only: drain what came directly, or the
            // listener would find the socket readable forever.
            std::uint8_t dropped[1];
            ::recv(socket6_.Get(), dropped, sizeof dropped, MSG_DONTWAIT);
            return false;
        }
        return RecvFromRelay(buffer, size, source);
    }

    const int fd = SocketOf(family);
    if (fd < 0) return false;
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t received = ::recvfrom(fd, buffer, static_cast<std::size_t>(size), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received < 0) {
        NoteRecvFailure(errno, size);
        return false;
    }
    // The count covers failures in a row, so one good receive starts it over.
    recvFailures_ = 0;
    // A datagram longer than the buffer is cut to it by the kernel; an empty one is a success with
    // size 0.
    size = static_cast<std::int32_t>(received);
    FromSockaddr(reinterpret_cast<const sockaddr*>(&from), source.addr, source.port);
    return true;
}

std::int32_t UdpSocket::RecvMany(std::uint16_t family, std::span<Datagram> datagrams) {
    if (datagrams.empty()) return 0;
    if (relayMode_) {
        // Each relayed datagram is checked and unwrapped on its own.
        std::int32_t count = 0;
        for (Datagram& datagram : datagrams) {
            auto size = static_cast<std::int32_t>(datagram.bytes.size());
            if (!RecvFrom(family, datagram.bytes.data(), size, datagram.source)) break;
            datagram.bytes.resize(static_cast<std::size_t>(size));
            ++count;
        }
        return count;
    }

    const int fd = SocketOf(family);
    if (fd < 0) return 0;
    // A pushing peer keeps the queue full; one call per datagram costs more
    // than the datagram itself.
    constexpr std::size_t kMaxBatch = 64;
    // A span of 100 is served at most 64 per call; entries past the returned count keep their
    // size.
    const std::size_t count = std::min(datagrams.size(), kMaxBatch);
    std::array<mmsghdr, kMaxBatch> headers{};
    std::array<iovec, kMaxBatch> vectors{};
    std::array<sockaddr_storage, kMaxBatch> senders{};
    for (std::size_t i = 0; i < count; ++i) {
        vectors[i] = {datagrams[i].bytes.data(), datagrams[i].bytes.size()};
        headers[i].msg_hdr.msg_name = &senders[i];
        headers[i].msg_hdr.msg_namelen = sizeof senders[i];
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
    }
    const int received = ::recvmmsg(fd, headers.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    if (received < 0) {
        NoteRecvFailure(errno, static_cast<std::int32_t>(datagrams.front().bytes.size()));
        return 0;
    }
    recvFailures_ = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(received); ++i) {
        // The buffer shrinks to the datagram, so the caller must size it up again before reusing
        // it, or the next receive has less room.
        datagrams[i].bytes.resize(headers[i].msg_len);
        FromSockaddr(reinterpret_cast<const sockaddr*>(&senders[i]), datagrams[i].source.addr,
                     datagrams[i].source.port);
    }
    return received;
}

int UdpSocket::SocketOf(std::uint16_t family) const {
    if (family == kFamilyIPv6) return socket6_.Get();
    if (family == kFamilyIPv4) return socket4_.Get();
    return -1;
}

void UdpSocket::NoteRecvFailure(int error, std::int32_t size) {
    // The listener reads until the queue is empty, so an empty queue is
    // the normal end of a read, not a failure.
    if (error == EAGAIN || error == EWOULDBLOCK) return;
    NoteErrno(error);
    common::Log(common::StringFormat("failed udp recvfrom(): errno %d return r: %d input size %d", error, -1, size), "",
                0);
    // The count before the increment is compared: nine failures in a row pass without delay, and
    // the tenth is the first to pause. This keeps a lasting error from spinning the receiving
    // thread.
    if (recvFailures_++ > kQuietFailures) std::this_thread::sleep_for(kPause);
}

bool UdpSocket::RecvFromRelay(std::uint8_t* buffer, std::int32_t& size, TSockAddr& source) {
    std::uint8_t datagram[kRelayDatagramSize];
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t received = ::recvfrom(socket4_.Get(), datagram, sizeof datagram, MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&from), &fromLength);
    // An empty queue ends here too; NoteErrno ignores its EAGAIN, so nothing is logged or marked.
    if (received < 0) {
        NoteErrno(errno);
        return false;
    }
    TSockAddr sender;
    FromSockaddr(reinterpret_cast<const sockaddr*>(&from), sender.addr, sender.port);
    {
        // The head names the source; only the relay may make that claim.
        std::lock_guard lock(relayMutex_);
        if (sender.addr != relayAddress_ || sender.port != relayPort_) return false;
    }
    // The length is tested first, so the head bytes are read only when all ten arrived. Fragments,
    // whose third byte is not 0, are dropped.
    if (received < kRelayHeadSize || datagram[0] != 0 || datagram[1] != 0 || datagram[2] != 0 || datagram[3] != 1) {
        return false;
    }
    source = TSockAddr{};
    std::memcpy(source.addr.address.data(), datagram + 4, 4);
    source.port = (datagram[8] << 8) | datagram[9];
    // The payload is what follows the head: 1210 bytes received give 1200, or 1000 if the buffer
    // holds only 1000.
    size = std::min(size, static_cast<std::int32_t>(received) - kRelayHeadSize);
    std::memcpy(buffer, datagram + kRelayHeadSize, static_cast<std::size_t>(size));
    return true;
}

bool UdpSocket::SendTo(const TInAddr& address, std::int32_t port, const std::uint8_t* data, std::int32_t length) {
    if (!data || length < 0) return false;
    if (relayMode_) return SendToRelay(address, port, data, length);

    const int fd = SocketOf(address.family);
    sockaddr_storage target;
    const socklen_t targetLength = ToSockaddr(address, port, target);
    // Only a send of the whole length counts as success.
    if (fd >= 0 && targetLength > 0 &&
        ::sendto(fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&target),
                 targetLength) == length) {
        return true;
    }
    NoteSendFailure("sendto", errno);
    return false;
}

std::int32_t UdpSocket::SendMany(const TInAddr& address, std::int32_t port,
                                 std::span<const std::span<const std::uint8_t>> datagrams) {
    std::int32_t sent = 0;
    if (relayMode_) {
        for (const auto datagram : datagrams) {
            // A datagram too long for the relay ends the run here as a failed send does, so the
            // count stays a prefix of the input.
            if (!SendToRelay(address, port, datagram.data(), static_cast<std::int32_t>(datagram.size()))) break;
            ++sent;
        }
        return sent;
    }
    const int fd = SocketOf(address.family);
    sockaddr_storage target;
    const socklen_t targetLength = ToSockaddr(address, port, target);
    if (fd < 0 || targetLength == 0) return 0;
    // Entering the system costs more than a datagram's own send.
    constexpr std::size_t kMaxBatch = 64;
    std::array<mmsghdr, kMaxBatch> headers{};
    std::array<iovec, kMaxBatch> vectors{};
    // 150 datagrams go as 64, 64 and 22. If the second call takes only 10, the next one starts at
    // index 74.
    while (static_cast<std::size_t>(sent) < datagrams.size()) {
        const auto rest = datagrams.subspan(static_cast<std::size_t>(sent));
        const std::size_t count = std::min(rest.size(), kMaxBatch);
        for (std::size_t i = 0; i < count; ++i) {
            // iovec has no const form; sending only reads the bytes.
            vectors[i] = {const_cast<std::uint8_t*>(rest[i].data()), rest[i].size()};
            headers[i] = {};
            headers[i].msg_hdr.msg_name = &target;
            headers[i].msg_hdr.msg_namelen = targetLength;
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        const int went = ::sendmmsg(fd, headers.data(), static_cast<unsigned>(count), MSG_NOSIGNAL);
        // sendmmsg reports an error only when its first datagram fails. After a partial batch the
        // loop retries from the one that failed, and its error shows up here.
        if (went <= 0) {
            NoteSendFailure("sendmmsg", errno);
            return sent;
        }
        sent += went;
    }
    return sent;
}

// Serves direct sends only: a failed relay send calls NoteErrno alone, so it is not logged and
// leaves the DNS family mode as it is.
void UdpSocket::NoteSendFailure(const char* call, int error) {
    if (error == EHOSTUNREACH) DNS::ResetFamilyMode();
    common::Log(common::StringFormat("failed udp %s(): errno %d", call, error), "", 0);
    NoteErrno(error);
}

bool UdpSocket::SendToRelay(const TInAddr& address, std::int32_t port, const std::uint8_t* data, std::int32_t length) {
    // The head has room for an IPv4 destination only.
    if (length > kMaxRelayPayload || address.family != kFamilyIPv4) return false;
    std::uint8_t datagram[kRelayDatagramSize] = {0, 0, 0, 1};
    std::memcpy(datagram + 4, address.address.data(), 4);
    // High byte first: port 8080 is 0x1F90 and goes out as 0x1F, 0x90. RecvFromRelay joins them
    // the same way.
    datagram[8] = static_cast<std::uint8_t>(port >> 8);
    datagram[9] = static_cast<std::uint8_t>(port);
    std::memcpy(datagram + kRelayHeadSize, data, static_cast<std::size_t>(length));
    sockaddr_storage relay;
    socklen_t relayLength = 0;
    {
        // The lock covers only the copying of the relay's address, so a send that waits does not
        // hold up SetRelay or ClearRelay.
        std::lock_guard lock(relayMutex_);
        relayLength = ToSockaddr(relayAddress_, relayPort_, relay);
    }
    const std::int32_t total = kRelayHeadSize + length;
    if (relayLength > 0 && ::sendto(socket4_.Get(), datagram, static_cast<std::size_t>(total), MSG_NOSIGNAL,
                                    reinterpret_cast<const sockaddr*>(&relay), relayLength) == total) {
        return true;
    }
    NoteErrno(errno);
    return false;
}

void UdpSocket::SetRelay(const TInAddr& address, std::int32_t port) {
    std::lock_guard lock(relayMutex_);
    relayAddress_ = address;
    relayPort_ = port;
    // Set last: senders and the receiver test this flag without the lock, and whoever sees it true
    // must find the address already stored.
    relayMode_ = true;
}

void UdpSocket::ClearRelay() {
    std::lock_guard lock(relayMutex_);
    // A receive already past the flag test may still take the lock afterwards; it then compares
    // its sender with the cleared address and drops the datagram.
    relayMode_ = false;
    relayAddress_ = TInAddr{};
    relayPort_ = 0;
}

bool UdpSocket::GetLocalAddr(TInAddr& address, std::int32_t& port) const {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // With the IPv4 socket closed the descriptor is -1, the call fails and the result is false.
    if (::getsockname(socket4_.Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
    return FromSockaddr(reinterpret_cast<const sockaddr*>(&local), address, port);
}

std::int32_t UdpSocket::GetReceiveBuffer() const {
    std::int32_t smallest = 0;
    for (const int fd : {socket4_.Get(), socket6_.Get()}) {
        int size = 0;
        socklen_t length = sizeof size;
        if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0) continue;
        // Zero stands for no size seen yet, so a closed or failing socket does not pull the
        // minimum down.
        if (smallest == 0 || size < smallest) smallest = size;
    }
    return smallest;
}

void UdpSocket::CheckSocket() {
    // The mark is cleared before the work, so one set by another thread during the reopening is
    // kept for the next call.
    if (!broken_.exchange(false)) return;
    if (socket4_.IsOpen() || socket6_.IsOpen()) {
        // The old sockets must go first: they still hold the port that Open is about to bind.
        Close();
        common::Log("CheckSocket m_socket not invalid ->close  ", "", 0);
    }
    Open();
    common::Log("CheckSocket open ", "", 0);
    // Limits how often a socket that keeps breaking is re-created.
    std::this_thread::sleep_for(kPause);
}

}  // namespace communicate::detail
