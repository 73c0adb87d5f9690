#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/common/ThreadWrapper.h"
#include "engine/net/socket/SocketHandle.h"
#include "engine/net/socket/WakeFd.h"

#include <atomic>
#include <cstdint>

namespace communicate::detail {

/// The thread "TcpListener": accepts connections on 127.0.0.1 at the set
/// port, or the next free one above it, and hands each accepted socket to its
/// owner. Only this machine's players connect here; peers come over UDP.
///
/// Thread contract: `SetPort`, `SetCallback`, `Start` and `Stop` come from
/// the owner while the thread is not running (`Stop` joins it). The accept
/// callback runs on the listener thread and owns the socket it is given; the
/// owner guards what it shares with its other threads.
class CTcpListener {
public:
    using AcceptCallback = void (*)(void* owner, int socket, const TInAddr& peer, std::int32_t peerPort);

    static constexpr std::int32_t kDefaultPort = 7000;
    static constexpr int kBacklog = 5;

    explicit CTcpListener(std::int32_t port = kDefaultPort);
    ~CTcpListener();
    CTcpListener(const CTcpListener&) = delete;
    CTcpListener& operator=(const CTcpListener&) = delete;

    /// 1..65535; other values are ignored.
    void SetPort(std::int32_t port);
    /// The port asked for, or after a successful `Listen` the one bound.
    std::int32_t GetPort() const { return port_; }
    void SetCallback(void* owner, AcceptCallback callback);
    /// Listens, and only then starts the thread.
    bool Start();
    /// (Re-)creates the listening socket at the first free port from the set
    /// one up, and wakes the thread to watch the new one.
    bool Listen();
    void Stop();

private:
    void Run();
    void AcceptOne();

    std::atomic<bool> stop_{false};
    std::atomic<bool> broken_{false};
    std::atomic<std::int32_t> port_;
    SocketHandle socket_;
    // The thread sleeps in poll on the socket and this, so a stop or a new
    // socket ends its wait.
    WakeFd wakeFd_;
    void* owner_ = nullptr;
    AcceptCallback callback_ = nullptr;
    common::ThreadWrapper thread_{"TcpListener"};
};

}  // namespace communicate::detail
