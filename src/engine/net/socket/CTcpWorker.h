#pragma once

#include "engine/net/common/ThreadWrapper.h"
#include "engine/net/socket/CTcpListener.h"
#include "engine/net/socket/WakeFd.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace communicate::detail {

class CTcpConnection;

/// The thread "TcpWorker": waits in `poll` on every connection it holds and
/// on the local listening socket, accepts new connections, and tells its
/// owner when a connect finished, a socket is readable or writable, and
/// ticks at least every 200 ms while it holds a connection, and in the pass
/// in which one left. Between passes it sleeps only in `poll`, until a
/// socket is ready, the next tick is due or it is woken; holding nothing, it
/// sleeps until it is woken or a connection comes. It never reads, writes,
/// closes or frees a connection; a connection leaves its table once it
/// should close or its connect failed.
///
/// Thread contract: `SetCallback`, `SetListener`, `Start` and `Stop` come
/// from the owner, never from the callback. `Add`, `Wake` and `Relisten` may
/// come from any thread (worker mutex, event). The table, the listening
/// socket once started, and all callbacks belong to the worker thread.
class CTcpWorker {
public:
    enum Event : std::int32_t {
        kConnectResult = 0,  // value: the socket error, 0 on success
        kReadable = 1,
        kWritable = 2,
        kTick = 3,  // no connection, value 0
    };
    using EventCallback = void (*)(void* owner, CTcpConnection* connection, std::int32_t event, std::int32_t value);

    static constexpr std::size_t kDefaultMaxConnections = 512;

    explicit CTcpWorker(std::size_t maxConnections = kDefaultMaxConnections);
    ~CTcpWorker();
    CTcpWorker(const CTcpWorker&) = delete;
    CTcpWorker& operator=(const CTcpWorker&) = delete;

    void SetCallback(void* owner, EventCallback callback);
    /// Accepts on `listener` (which has listened already) and hands each
    /// socket to `callback`, which adds its connection here.
    void SetListener(CTcpListener* listener, void* owner, CTcpListener::AcceptCallback callback);
    bool Start();
    /// Hands a connection to the worker; false, and the connection not
    /// taken, when the worker already holds its maximum or was stopped.
    bool Add(CTcpConnection* connection);
    /// Joins the thread and lets go of every connection.
    void Stop();
    /// Asks the thread to end without waiting; `Stop` still joins it.
    void RequestStop();
    /// Ends the current wait and asks for a tick at once; from the worker's
    /// own thread it only asks for the tick.
    void Wake();
    /// Makes the listening socket anew, on the worker's thread.
    void Relisten();
    /// Connections held, those handed over and not yet taken included.
    std::size_t GetHeld() const { return held_; }

private:
    void Run();
    /// Takes the connections waiting to be accepted, a bounded number per
    /// pass so that a flood of connects does not starve the others.
    void AcceptWaiting();
    void TakeNewConnections();
    void Process(CTcpConnection* connection, short revents);
    void Report(CTcpConnection* connection, std::int32_t event, std::int32_t value);
    void Leave(std::uint32_t serial);

    const std::size_t maxConnections_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> wake_{false};
    std::atomic<bool> relisten_{false};
    std::atomic<std::thread::id> runner_;
    WakeFd wakeFd_;
    void* owner_ = nullptr;
    EventCallback callback_ = nullptr;
    CTcpListener* listener_ = nullptr;
    void* acceptOwner_ = nullptr;
    CTcpListener::AcceptCallback acceptCallback_ = nullptr;
    enum class ListenState { kListening, kPaused, kBroken };
    // Paused after a failure that may pass, until the next tick; broken
    // after one that needs a new socket, which is tried every 100 ms.
    ListenState listenState_ = ListenState::kListening;
    std::mutex mutex_;
    std::vector<CTcpConnection*> newConnections_;
    std::atomic<std::size_t> held_{0};
    // Keyed by serial: a descriptor number can be reused while a closed
    // connection still waits to leave.
    std::map<std::uint32_t, CTcpConnection*> table_;
    // A connection left in this pass; its owner ends it at the tick.
    bool tickOwed_ = false;
    common::ThreadWrapper thread_{"TcpWorker"};
};

}  // namespace communicate::detail
