/*
 * Runs the control side of a SOCKS5 UDP association over one TCP socket. Connect checks the
 * settings, then opens the socket, negotiates the method and asks for the relay, in that order,
 * since each step speaks on the connection the one before left ready. Requests go out through
 * SendRequest and answers come in through ReceiveReply, while the message functions build and
 * judge the bytes. A step that fails makes Connect close the socket, and the relay fields are
 * written only once the last step has succeeded.
 */
#include "engine/net/socks/Socks5Client.h"

#include "engine/net/address/SystemAddress.h"
#include "engine/net/socks/Socks5Messages.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

namespace communicate::detail {

namespace {

constexpr std::int32_t kReplyBufferSize = 256;
constexpr std::int32_t kUserPasswordReplyCapacity = 250;

// The threads that serve every peer must never wait on one proxy.
[[maybe_unused]] bool OnServingThread() {
    // Zero-filled, so a failed name lookup leaves an empty name, which matches neither thread.
    char name[16] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    const std::string_view thread(name);
    return thread == "UDP" || thread == "Network";
}

// A plain memset before the clear could be optimised away; explicit_bzero is not. The clear comes
// second because the wipe needs the old size.
void Wipe(std::string& secret) {
    ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

// Milliseconds left, rounded down: 2.5 ms gives 2. A deadline already past gives 0, because a
// negative time-out would make `poll` wait without limit.
int PollMillis(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    pollfd item{fd, events, 0};
    int ready;
    do {
        // The time left is worked out anew on each round, so repeated signals cannot stretch the
        // wait past the deadline.
        ready = ::poll(&item, 1, PollMillis(deadline));
    } while (ready < 0 && errno == EINTR);
    // An error or hang-up also counts as ready, so the caller must still check the socket or the
    // result of its read.
    return ready > 0;
}

void SetTimeval(int fd, int option, std::chrono::milliseconds timeout) {
    timeval value{};
    // Split into whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500 * 1000 =
    // 500000 us.
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000 * 1000);
    ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
}

}  // namespace

Socks5Client::~Socks5Client() {
    Close();
    Wipe(settings_.password);
}

bool Socks5Client::Connect(const Socks5Settings& settings) {
    assert(!OnServingThread());
    const TInAddr proxy{kFamilyIPv4,
                        {settings.proxyAddress.address[0], settings.proxyAddress.address[1],
                         settings.proxyAddress.address[2], settings.proxyAddress.address[3]}};
    // This refusal comes before Close, so unusable settings leave an existing association running.
    if (settings.type != 1 || proxy.IsAny() || settings.user.size() > kMaxCredentialSize ||
        settings.password.size() > kMaxCredentialSize) {
        return false;
    }
    // A new association replaces the one an earlier call made.
    Close();
    // Wiped before the assignment, which may otherwise release the old buffer with the password
    // still in it.
    Wipe(settings_.password);
    settings_ = settings;
    settings_.proxyAddress = proxy;
    if (OpenControl() && NegotiateMethod() && Associate()) return true;
    Close();
    return false;
}

void Socks5Client::Close() {
    // Makes a second Close harmless, as when the destructor follows a failed Connect.
    if (!control_.IsOpen()) return;
    ::shutdown(control_.Get(), SHUT_RDWR);
    control_.Reset();
}

bool Socks5Client::GetRelayAddress(TInAddr& address, std::int32_t& port) const {
    // Port 0 stands for no relay known; Associate never stores it, since a reply with port 0 is
    // rejected.
    if (relayPort_ == 0) {
        address = TInAddr{};
        port = 0;
        return false;
    }
    address = relayAddress_;
    port = relayPort_;
    return true;
}

void Socks5Client::SetUdpTarget(const TInAddr& address, std::int32_t port) {
    udpTarget_ = address;
    udpTargetPort_ = port;
}

std::int32_t Socks5Client::SendAll(const std::uint8_t* data, std::int32_t length) {
    std::int32_t sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(control_.Get(), data + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A failure hides what was sent before it: the result is negative, not the partial count.
        if (n < 0) return static_cast<std::int32_t>(n);
        if (n == 0) break;
        sent += static_cast<std::int32_t>(n);
    }
    return sent;
}

std::int32_t Socks5Client::Recv(std::uint8_t* buffer, std::int32_t length) {
    std::fill_n(buffer, length, 0);
    ssize_t n;
    do {
        n = ::recv(control_.Get(), buffer, static_cast<std::size_t>(length), 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<std::int32_t>(n);
}

bool Socks5Client::OpenControl() {
    // Opened non-blocking so that connecting can be bounded by `timeout_` instead of the system's
    // own limit.
    control_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!control_.IsOpen()) return false;
    const int fd = control_.Get();
    sockaddr_storage proxy;
    const socklen_t size = ToSockaddr(settings_.proxyAddress, settings_.proxyPort, proxy);
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&proxy), size) != 0) {
        if (errno != EINPROGRESS || !WaitFor(fd, POLLOUT, deadline)) return false;
        // Writable means only that the attempt has ended; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t errorSize = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorSize) != 0 || error != 0) return false;
    }
    // From here on the socket blocks, each send and receive for at most the
    // time-out.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SetTimeval(fd, SO_SNDTIMEO, timeout_);
    SetTimeval(fd, SO_RCVTIMEO, timeout_);
    return true;
}

bool Socks5Client::NegotiateMethod() {
    const bool withUser = !settings_.user.empty();
    const std::span<const std::uint8_t> offer = withUser ? std::span<const std::uint8_t>(kOfferUserPassword)
                                                         : std::span<const std::uint8_t>(kOfferNoAuthentication);
    std::uint8_t reply[kReplyBufferSize];
    if (!SendRequest(offer.data(), static_cast<std::int32_t>(offer.size()))) return false;
    std::int32_t received = ReceiveReply(reply, sizeof reply, kMethodReplySize);
    // With a user set, only the user/password method passes here, although the offer also lists no
    // authentication.
    if (!IsMethodAccepted(reply, received, withUser ? kMethodUserPassword : kMethodNone)) return false;
    if (!withUser) return true;

    UserPasswordRequest request;
    const auto size = BuildUserPasswordRequest(settings_.user, settings_.password, request);
    // The outcome is kept rather than returned at once, so that the password bytes are wiped from
    // the stack on success and failure alike.
    const bool sent = size && SendRequest(request.data(), *size);
    ::explicit_bzero(request.data(), request.size());
    if (!sent) return false;
    received = ReceiveReply(reply, kUserPasswordReplyCapacity, kUserPasswordReplySize);
    return IsUserPasswordAccepted(reply, received);
}

bool Socks5Client::Associate() {
    const auto request = BuildAssociateRequest(udpTarget_, udpTargetPort_);
    if (!SendRequest(request.data(), kAssociateRequestSize)) return false;
    std::uint8_t reply[kReplyBufferSize];
    // The reply is received while the arguments are evaluated, so the buffer is filled before it
    // is parsed.
    const auto relay = ReadAssociateReply(reply, ReceiveReply(reply, sizeof reply, kAssociateReplySize));
    if (!relay) return false;
    relayAddress_ = relay->addr;
    relayPort_ = relay->port;
    return true;
}

// TCP may deliver a reply in pieces, so this loops under one deadline for the whole reply. The
// count may exceed `needed` when more bytes are waiting, and a short count is left for the reply
// checks to reject. `needed` must not exceed `capacity`.
std::int32_t Socks5Client::ReceiveReply(std::uint8_t* buffer, std::int32_t capacity, std::int32_t needed) {
    const auto deadline = std::chrono::steady_clock::now() + timeout_;
    std::int32_t received = 0;
    while (received < needed) {
        if (!WaitFor(control_.Get(), POLLIN, deadline)) break;
        // Recv clears only the part of the buffer it is given, so bytes from earlier rounds
        // survive.
        const std::int32_t n = Recv(buffer + received, capacity - received);
        if (n <= 0) break;
        received += n;
    }
    return received;
}

bool Socks5Client::SendRequest(const std::uint8_t* data, std::int32_t length) {
    return SendAll(data, length) == length;
}

}  // namespace communicate::detail
