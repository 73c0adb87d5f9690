#include "platform/instance/HandOverSocket.h"

#include "platform/glib/GLibLoopSource.h"
#include "platform/instance/HandOverMessage.h"
#include "platform/instance/HandOverStatus.h"
#include "platform/instance/UnixSocketAddress.h"
#include "platform/system/SystemLog.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace plat {
namespace {

// A later start sends its message at once; one that has not within this
// time is dropped, so that a stalled peer holds nothing for long.
constexpr std::chrono::seconds kPeerDeadline{5};
// Peers served at once; more are turned away until one is done.
constexpr std::size_t kPeerLimit = 8;
constexpr int kBacklog = 16;

std::string socketError(const std::string& what) { return what + ": " + std::strerror(errno); }

void answerPeer(int socket, HandOverStatus status) {
    // Best effort: a peer that has gone needs no answer.
    const auto byte = static_cast<char>(status);
    [[maybe_unused]] const auto sent = ::send(socket, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

void HandOverSocket::SourceDestroy::operator()(GSource* source) const {
    g_source_destroy(source);
    g_source_unref(source);
}

std::unique_ptr<HandOverSocket> HandOverSocket::listen(const std::filesystem::path& file, OpenHandler handler,
                                                       std::string& why) {
    // Bound under a name of its own and made the user's alone before it
    // listens, so that nobody can connect before its mode is right; the
    // rename then puts it in place of whatever a killed run left.
    const auto temporary = std::filesystem::path(file.native() + ".new");
    const auto address = unixSocketAddress(temporary);
    if (!address || !unixSocketAddress(file)) {
        why = file.string() + ": too long for a socket's name";
        return nullptr;
    }
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.valid()) {
        why = socketError("socket");
        return nullptr;
    }
    ::unlink(temporary.c_str());
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        why = socketError(temporary.string());
        return nullptr;
    }
    if (::chmod(temporary.c_str(), 0600) != 0 || ::listen(listener.get(), kBacklog) != 0 ||
        ::rename(temporary.c_str(), file.c_str()) != 0) {
        why = socketError(file.string());
        ::unlink(temporary.c_str());
        return nullptr;
    }
    return std::unique_ptr<HandOverSocket>(new HandOverSocket(file, std::move(handler), std::move(listener)));
}

HandOverSocket::HandOverSocket(std::filesystem::path file, OpenHandler handler, FileDescriptor listener)
    : file_(std::move(file)),
      handler_(std::move(handler)),
      loop_(std::make_unique<GLibLoopSource>()),
      listener_(std::move(listener)),
      listening_(g_unix_fd_source_new(listener_.get(), G_IO_IN)) {
    g_source_set_callback(listening_.get(), G_SOURCE_FUNC(&HandOverSocket::onConnection), this, nullptr);
    g_source_attach(listening_.get(), nullptr);
}

HandOverSocket::~HandOverSocket() {
    peers_.clear();
    listening_.reset();
    ::unlink(file_.c_str());
}

gboolean HandOverSocket::onConnection(gint, GIOCondition, gpointer self) {
    static_cast<HandOverSocket*>(self)->acceptPeers();
    return G_SOURCE_CONTINUE;
}

void HandOverSocket::acceptPeers() {
    for (;;) {
        FileDescriptor socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.valid()) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) systemLog(socketError("hand-over socket: accept"));
            return;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
            systemLog(socketError("hand-over socket: peer unknown"));
            continue;
        }
        if (peer.uid != ::geteuid()) {
            systemLog("hand-over socket: refused process " + std::to_string(peer.pid) + " of user " +
                      std::to_string(peer.uid));
            continue;
        }
        if (peers_.size() >= kPeerLimit) {
            systemLog("hand-over socket: refused process " + std::to_string(peer.pid) + ", too many peers at once");
            answerPeer(socket.get(), HandOverStatus::Refused);
            continue;
        }
        auto& added = peers_.emplace_back(Peer{this, std::move(socket), {}, nullptr, nullptr});
        added.readable.reset(g_unix_fd_source_new(added.socket.get(), G_IO_IN));
        g_source_set_callback(added.readable.get(), G_SOURCE_FUNC(&HandOverSocket::onPeerReadable), &added, nullptr);
        g_source_attach(added.readable.get(), nullptr);
        added.deadline.reset(g_timeout_source_new_seconds(kPeerDeadline.count()));
        g_source_set_callback(added.deadline.get(), &HandOverSocket::onPeerDeadline, &added, nullptr);
        g_source_attach(added.deadline.get(), nullptr);
    }
}

gboolean HandOverSocket::onPeerReadable(gint, GIOCondition, gpointer peer) {
    auto& reading = *static_cast<Peer*>(peer);
    reading.owner->readFrom(reading);
    // Dropping the peer has destroyed this source already when it is done.
    return G_SOURCE_CONTINUE;
}

gboolean HandOverSocket::onPeerDeadline(gpointer peer) {
    auto& late = *static_cast<Peer*>(peer);
    late.owner->refuse(late, "nothing complete within " + std::to_string(kPeerDeadline.count()) + " s");
    return G_SOURCE_REMOVE;
}

void HandOverSocket::readFrom(Peer& peer) {
    // One byte past the limit is enough to tell a message that is too long.
    const std::size_t had = peer.received.size();
    peer.received.resize(kHandOverMessageLimit + 1);
    const ssize_t count = ::recv(peer.socket.get(), peer.received.data() + had, peer.received.size() - had, 0);
    peer.received.resize(had + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        refuse(peer, socketError("read"));
        return;
    }
    auto message = readHandOverMessage(peer.received);
    switch (message.state) {
        case HandOverMessage::State::Incomplete:
            if (count == 0) refuse(peer, "the message ended early");
            return;
        case HandOverMessage::State::Invalid: refuse(peer, message.why); return;
        case HandOverMessage::State::Complete: break;
    }
    // Answered first: the later start ends while the program opens them.
    answerPeer(peer.socket.get(), HandOverStatus::Taken);
    drop(peer);
    handler_(message.uris);
}

void HandOverSocket::refuse(Peer& peer, const std::string& why) {
    systemLog("hand-over socket: refused a request: " + why);
    answerPeer(peer.socket.get(), HandOverStatus::Refused);
    drop(peer);
}

void HandOverSocket::drop(Peer& peer) {
    peers_.remove_if([&](const Peer& each) { return &each == &peer; });
}

}  // namespace plat
