#pragma once

#include "engine/net/common/Event.h"
#include "engine/net/common/ThreadWrapper.h"

#include <atomic>
#include <cstdint>

namespace communicate::detail {

class UdpSocket;

/// The thread "UDP": waits on both sockets of a `UdpSocket` and calls its
/// owner for each one that has a datagram; re-creates the socket when it was
/// marked broken. Idle, it waits up to 110 ms between looks; a sender sets
/// the event so that the reply is read at once.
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
    common::Event& GetEvent() { return event_; }

private:
    void Run();

    std::atomic<bool> stop_{false};
    common::ThreadWrapper thread_{"UDP"};
    UdpSocket* socket_ = nullptr;
    void* owner_ = nullptr;
    ReadableFunc readable_ = nullptr;
    common::Event event_{100};
    std::atomic<bool> running_{false};
};

}  // namespace communicate::detail
