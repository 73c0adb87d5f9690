#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/socket/SocketHandle.h"

#include <atomic>
#include <cstdint>

namespace communicate::detail {

/// The listening socket on 127.0.0.1 at the set port, or the next free one
/// above it. Only this machine's players connect here; peers come over UDP.
/// It has no thread of its own: the TCP worker polls it beside the
/// connections and accepts on its own thread, so a new connection is read
/// in the pass that accepted it rather than after a hand-over between two
/// threads (`CTcpWorker::SetListener`).
///
/// Thread contract: `SetPort` and the first `Listen` come from the owner
/// before the worker polls the socket; from then on `Listen`, `Accept` and
/// `Close` belong to the worker's thread. `GetPort` and `IsListening` may be
/// read from any thread.
class CTcpListener {
public:
    using AcceptCallback = void (*)(void* owner, int socket, const TInAddr& peer, std::int32_t peerPort);
    enum class AcceptStatus {
        kAccepted,
        kNoneWaiting,
        /// A failure that may pass, such as running out of descriptors: the
        /// connection still waits, so polling at once would only spin.
        kFailed,
        /// The socket is no longer a listening one and must be made anew.
        kBroken,
    };

    static constexpr std::int32_t kDefaultPort = 7000;
    /// Connects beyond the backlog are dropped and retried by the client only
    /// after a second, so it is as deep as the system allows.
    static constexpr int kBacklog = 4096;

    explicit CTcpListener(std::int32_t port = kDefaultPort);
    CTcpListener(const CTcpListener&) = delete;
    CTcpListener& operator=(const CTcpListener&) = delete;

    /// 1..65535; other values are ignored.
    void SetPort(std::int32_t port);
    /// The port asked for, or after a successful `Listen` the one bound.
    std::int32_t GetPort() const { return port_; }
    /// (Re-)creates the listening socket at the first free port from the set
    /// one up; false, and no socket, when none can be had.
    bool Listen();
    bool IsListening() const { return socket_.IsOpen(); }
    int GetSocket() const { return socket_.Get(); }
    /// Takes one waiting connection as a non-blocking socket.
    AcceptStatus Accept(int& socket, TInAddr& peer, std::int32_t& peerPort);
    void Close() { socket_.Reset(); }

private:
    std::atomic<std::int32_t> port_;
    SocketHandle socket_;
};

}  // namespace communicate::detail
