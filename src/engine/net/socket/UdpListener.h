#pragma once

#include "engine/net/common/ThreadWrapper.h"
#include "engine/net/socket/WakeFd.h"

#include <atomic>
#include <cstdint>

namespace communicate::detail {

class UdpSocket;

/// The thread "UDP": waits on both sockets of a `UdpSocket` and calls its
/// owner for each one that has a datagram; re-creates the socket when it was
/// marked broken. Idle, it sleeps in `poll` until a datagram arrives or the
/// event is set (by a stop, or by whoever marked the socket broken).
///
/// Thread contract: `SetCallback`, `Start` and `Stop` come from the owner,
/// never from the readable function, which runs on the listener thread.
/// `RequestStop` and the event may be used from any thread. The socket is
/// not owned and must outlive the run.
class UdpListener {
public:
    using ReadableFunc = void (*)(void* owner, UdpSocket* socket, std::uint16_t family);

    UdpListener() = default;
    ~UdpListener();
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    void SetCallback(void* owner, ReadableFunc readable);
    bool Start(UdpSocket* socket);
    /// Asks a running thread to end without waiting for it.
    void RequestStop();
    /// Ends the thread and joins it; it can be started again afterwards.
    void Stop();
    WakeFd& GetEvent() { return event_; }

private:
    void Run();

    std::atomic<bool> stop_{false};
    common::ThreadWrapper thread_{"UDP"};
    UdpSocket* socket_ = nullptr;
    void* owner_ = nullptr;
    ReadableFunc readable_ = nullptr;
    WakeFd event_;
    std::atomic<bool> running_{false};
};

}  // namespace communicate::detail
