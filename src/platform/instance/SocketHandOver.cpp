/*
 * Hands URIs to the running program over its Unix-domain socket and succeeds only when each
 * message was answered with Taken. The public function builds the address and the messages, then
 * has them delivered one after the other, each on its own connection. One deadline, fixed before
 * the first message, covers them all, and an eventfd written on a stop request cuts the polls
 * short. The first failure ends the run and comes back as text; messages taken before it stay
 * taken.
 */
#include "platform/instance/SocketHandOver.h"

#include "platform/files/FileDescriptor.h"
#include "platform/instance/HandOverMessage.h"
#include "platform/instance/HandOverStatus.h"
#include "platform/instance/StoppableWait.h"
#include "platform/instance/UnixSocketAddress.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace plat {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a later start tries again while the first has its lock but no
// socket yet.
constexpr std::chrono::milliseconds kListenerPoll{50};

// TimedOut also stands for a poll that failed.
enum class SocketWait { Ready, Stopped, TimedOut };

// Waits until `socket` has `events`, `wake` is signalled (the stop) or the
// deadline passes.
SocketWait waitFor(int socket, short events, int wake, SteadyClock::time_point deadline) {
    for (;;) {
        // Rounded up, so that a remainder of 0.4 ms polls for 1 ms instead of counting as no time
        // left.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) return SocketWait::TimedOut;
        pollfd fds[] = {{socket, events, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return SocketWait::TimedOut;
        // Looked at before the socket, so a stop wins when both are ready. Nothing reads the
        // eventfd, so it stays signalled for later waits. After EINTR revents is still 0, and the
        // loop goes round with the remaining time worked out anew.
        if (fds[1].revents) return SocketWait::Stopped;
        if (ready > 0) return SocketWait::Ready;
    }
}

std::string stoppedWaiting() { return "stopped while waiting for the running program"; }

// Whoever listens where the program should gets nothing of the user's unless
// it runs as the user: in a folder others can write, anyone can bind first.
std::optional<std::string> listenerIsAnotherUser(int socket, const sockaddr_un& address) {
    ucred listener{};
    socklen_t size = sizeof listener;
    // The kernel reports these credentials, so the check does not depend on anything the listener
    // sends.
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &listener, &size) != 0) {
        return std::string("the listener's user: ") + std::strerror(errno);
    }
    if (listener.uid == ::geteuid()) return std::nullopt;
    return std::string(address.sun_path) + ": the listener is another user's (uid " + std::to_string(listener.uid) +
           "); nothing is handed to it";
}

// One message on one connection, answered by one byte.
std::optional<std::string> deliver(const sockaddr_un& address, std::string_view message, int wake,
                                   SteadyClock::time_point deadline, std::stop_token stop) {
    // Only a failed connect comes back here, before any byte has gone out, so a retry never sends
    // part of a message twice.
    for (;;) {
        FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!socket.valid()) return std::string("socket: ") + std::strerror(errno);
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            // Missing or refusing: not listening yet. Busy: its queue is full.
            const bool notYet = error == ENOENT || error == ECONNREFUSED || error == EAGAIN;
            // Gives up at once when another pause would reach the deadline: with 30 ms left, a 50
            // ms pause is not begun and the connect error is returned.
            if (!notYet || SteadyClock::now() + kListenerPoll >= deadline) {
                return std::string(address.sun_path) + ": " + std::strerror(error);
            }
            if (!waitUnlessStopped(stop, kListenerPoll)) return stoppedWaiting();
            continue;
        }
        if (auto error = listenerIsAnotherUser(socket.get(), address)) return error;
        while (!message.empty()) {
            // Without MSG_NOSIGNAL, a peer that closed early would end this process with SIGPIPE;
            // with it, send fails and the reason is returned.
            const ssize_t sent = ::send(socket.get(), message.data(), message.size(), MSG_NOSIGNAL);
            if (sent >= 0) {
                // A send may take only a part: when 100 of 300 bytes went, the next round sends
                // the other 200.
                message.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return std::string("send: ") + std::strerror(errno);
            switch (waitFor(socket.get(), POLLOUT, wake, deadline)) {
                case SocketWait::Ready: break;
                case SocketWait::Stopped: return stoppedWaiting();
                case SocketWait::TimedOut: return "the running program takes nothing";
            }
        }
        for (;;) {
            switch (waitFor(socket.get(), POLLIN, wake, deadline)) {
                case SocketWait::Ready: break;
                case SocketWait::Stopped: return stoppedWaiting();
                case SocketWait::TimedOut: return "no answer";
            }
            char status;
            const ssize_t count = ::recv(socket.get(), &status, 1, 0);
            // A wake-up without data is no failure; the wait resumes under the same deadline.
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count < 0) return std::string("receive: ") + std::strerror(errno);
            if (count == 0) return "the running program closed the connection without an answer";
            if (status != static_cast<char>(HandOverStatus::Taken)) return "the running program refused the request";
            return std::nullopt;
        }
    }
}

}  // namespace

std::optional<std::string> handOverThroughSocket(const std::filesystem::path& file,
                                                 const std::vector<std::string>& uris,
                                                 std::chrono::milliseconds timeout, std::stop_token stop) {
    const auto address = unixSocketAddress(file);
    if (!address) return file.string() + ": too long for a socket's name";
    const auto messages = handOverMessages(uris);
    if (!messages) return "a URI that cannot be handed over";

    const FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid()) return std::string("eventfd: ") + std::strerror(errno);
    // Declared after `wake` and so destroyed before it, which keeps the callback from writing to a
    // closed descriptor. If the stop was asked for already, the callback runs right here and the
    // first wait ends at once.
    const std::stop_callback wakeOnStop(stop, [&] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
    });
    const auto deadline = SteadyClock::now() + timeout;
    for (const auto& message : *messages) {
        if (auto error = deliver(*address, message, wake.get(), deadline, stop)) return error;
    }
    return std::nullopt;
}

}  // namespace plat
