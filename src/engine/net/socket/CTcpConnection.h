#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/socket/SocketHandle.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace communicate::detail {

/// One non-blocking TCP socket with its peer, activity times, idle time-out
/// and send-stall time-out. Only bytes that move count as activity: a peer
/// that stops reading cannot keep its connection alive by making our sends
/// fail. Owned by the HTTP client's link records; the worker only holds
/// it in its table while `IsInTable`.
///
/// Thread contract: the owner connects or attaches it before handing it to
/// the worker; afterwards `Recv`, `Send` and the connect and want-write state
/// belong to the worker thread (the owner calls them inside the worker's
/// callbacks). `Close`, the shutdowns and `RequestClose` may come from any
/// thread; close and shutdown take the connection's mutex. The owner frees a
/// connection only once `IsInTable` is false.
class CTcpConnection {
public:
    static constexpr std::int32_t kDefaultIdleTimeoutMs = 6000;
    /// How long a send may find the socket full, with nothing going out in
    /// between, before the connection is given up.
    static constexpr std::int32_t kDefaultSendStallMs = 30000;

    CTcpConnection();
    CTcpConnection(const CTcpConnection&) = delete;
    CTcpConnection& operator=(const CTcpConnection&) = delete;

    /// Starts a non-blocking connect. False, without a socket, for port 0 or
    /// an unset address; false, with the socket closed, when the system
    /// refuses at once. True while the connect is in progress.
    bool Connect(const TInAddr& address, std::int32_t port);
    /// Takes a non-blocking socket the listener accepted.
    void Attach(int socket, const TInAddr& address, std::int32_t port);

    /// Bytes received, 0 at the peer's end, -1 on error or a bad buffer.
    std::int32_t Recv(std::uint8_t* buffer, std::int32_t size);
    /// Bytes sent or -1; asks the worker to watch for writability again.
    /// `more`: further bytes follow at once, so these may wait to share
    /// their packet with them.
    std::int32_t Send(const std::uint8_t* data, std::int32_t length, bool more = false);
    /// Sends up to `length` bytes of `file` from `offset` without copying them
    /// through this process: bytes sent, 0 when the file ends before them, or
    /// -1; asks the worker to watch for writability again. Only on the
    /// worker's thread, which blocks SIGPIPE.
    std::int64_t SendFile(int file, std::int64_t offset, std::size_t length);

    bool ShutdownRead();
    /// The peer has ended its stream (a read gave 0): nothing more can
    /// come, so reading is over without shutting anything.
    void ReadEnded() { readShut_ = true; }
    bool ShutdownWrite();
    /// Both directions, the write side only after the read side; true when
    /// both are shut.
    bool Shutdown();
    void Close();
    void RequestClose() { closeRequested_ = true; }

    /// Asked to close, shut both ways, idle longer than its time-out, or
    /// unable to send for longer than its send-stall time-out.
    bool ShouldClose() const;

    bool IsIncoming() const { return incoming_; }
    bool IsConnected() const { return connected_; }
    int GetSocket() const { return socket_.Get(); }
    std::uint32_t GetSerial() const { return serial_; }
    const TInAddr& GetPeerAddress() const { return peerAddress_; }
    std::int32_t GetPeerPort() const { return peerPort_; }
    std::uint32_t GetConnectTime() const { return connectTime_; }
    void SetIdleTimeout(std::int32_t ms) { idleTimeoutMs_ = ms; }
    std::int32_t GetIdleTimeout() const { return idleTimeoutMs_; }
    void SetSendStallTimeout(std::int32_t ms) { sendStallMs_ = ms; }
    bool IsReadShut() const { return readShut_; }
    /// While paused the worker does not watch for readability, so bytes the
    /// owner will not read yet do not wake it on every pass.
    void PauseRead(bool paused) { readPaused_ = paused; }
    bool IsReadPaused() const { return readPaused_; }
    bool IsWriteShut() const { return writeShut_; }
    bool IsInTable() const { return inTable_; }
    /// What the owner keeps for the connection, given back with its events;
    /// set before the connection is handed to the worker.
    void SetOwnerData(void* data) { ownerData_ = data; }
    void* GetOwnerData() const { return ownerData_; }

    // The worker's side.
    void SetInTable(bool in) { inTable_ = in; }
    bool WantsWrite() const { return wantWrite_; }
    void ClearWantWrite() { wantWrite_ = false; }
    void MarkConnected();

private:
    /// Bytes moved: the idle clock restarts and a stalled send is over.
    void Progress();
    /// Records the result of a send: progress, or the start of a stall.
    void SendResult(std::int64_t sent);

    SocketHandle socket_;
    std::atomic<bool> connected_{false};
    std::uint32_t connectTime_ = 0;
    TInAddr peerAddress_;
    std::int32_t peerPort_ = 0;
    bool incoming_ = false;
    std::atomic<std::uint32_t> lastActivity_;
    std::atomic<std::int32_t> idleTimeoutMs_{kDefaultIdleTimeoutMs};
    std::atomic<std::int32_t> sendStallMs_{kDefaultSendStallMs};
    // When a send first found the socket full since bytes last went out; 0
    // while sends go through (a tick of 0 is stored as 1).
    std::atomic<std::uint32_t> stalledSince_{0};
    std::atomic<bool> readShut_{false};
    std::atomic<bool> writeShut_{false};
    std::atomic<bool> readPaused_{false};
    std::atomic<bool> inTable_{false};
    std::atomic<bool> closeRequested_{false};
    std::atomic<bool> wantWrite_{true};
    const std::uint32_t serial_;
    void* ownerData_ = nullptr;
    std::mutex mutex_;
};

}  // namespace communicate::detail
