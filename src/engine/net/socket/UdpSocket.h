#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/socket/SocketHandle.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace communicate::detail {

/// The pair of UDP sockets, IPv4 and IPv6, bound to one local port, able to
/// go through a SOCKS5 UDP relay, and re-created by the listener thread when
/// the system reports it unusable.
///
/// Relay datagrams carry a 10-byte head: 0, 0 (reserved), 0 (fragment),
/// 1 (IPv4), the IPv4 address and the port in network order.
///
/// Thread contract: the listener thread is the only one that receives and
/// that opens, closes and re-creates the sockets (`CheckSocket`); any thread
/// may send, set or clear the relay and mark the socket broken. A send that
/// races a re-creation fails like any other send.
class UdpSocket {
public:
    /// A pushing peer sends its run in bursts; a few MiB of queue keeps a
    /// burst from overflowing the socket between two reads. The kernel caps
    /// it at net.core.rmem_max / wmem_max.
    static constexpr std::int32_t kBufferSize = 4 * 1024 * 1024;
    static constexpr std::int32_t kRelayHeadSize = 10;
    static constexpr std::int32_t kRelayDatagramSize = 8192;
    static constexpr std::int32_t kMaxRelayPayload = kRelayDatagramSize - kRelayHeadSize;

    /// Port 0 lets the system choose one port that both sockets then share.
    explicit UdpSocket(std::int32_t port);
    ~UdpSocket() { Close(); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    /// Binds both sockets to the port; false, with both closed, when either
    /// cannot be made or bound.
    bool Open();
    void Close();

    /// Receives one datagram from the socket of `family` (2 or 30) without
    /// waiting. `size` gives the buffer's capacity and comes back as the
    /// length received. False when nothing waits, quietly.
    bool RecvFrom(std::uint16_t family, std::uint8_t* buffer, std::int32_t& size, TSockAddr& source);

    /// A datagram read by `RecvMany`: `bytes` comes sized to its capacity
    /// and goes back sized to what was received.
    struct Datagram {
        std::vector<std::uint8_t> bytes;
        TSockAddr source;
    };
    /// Receives as many waiting datagrams as `datagrams` holds, in one call
    /// to the system, without waiting; returns how many came (0 when none
    /// waits, quietly). Through a relay it reads them one call each, and
    /// stops at the first that is not the relay's.
    std::int32_t RecvMany(std::uint16_t family, std::span<Datagram> datagrams);
    bool SendTo(const TInAddr& address, std::int32_t port, const std::uint8_t* data, std::int32_t length);
    /// Sends every datagram to one destination, in as few calls to the
    /// system as it takes; returns how many went, in order, before the
    /// first that could not. Through a relay each is wrapped and sent on
    /// its own.
    std::int32_t SendMany(const TInAddr& address, std::int32_t port,
                          std::span<const std::span<const std::uint8_t>> datagrams);

    void MarkBroken() { broken_ = true; }
    bool IsBroken() const { return broken_; }
    void SetRelay(const TInAddr& address, std::int32_t port);
    void ClearRelay();
    /// Local address and port of the IPv4 socket.
    bool GetLocalAddr(TInAddr& address, std::int32_t& port) const;
    /// Bytes of receive queue the system granted, the smaller of the two
    /// sockets' (as Linux reports it: twice what was asked, within
    /// net.core.rmem_max); 0 when neither is open.
    std::int32_t GetReceiveBuffer() const;
    /// When marked broken: closes, opens again on the same port, pauses.
    void CheckSocket();

    int GetSocket4() const { return socket4_.Get(); }
    int GetSocket6() const { return socket6_.Get(); }
    std::int32_t GetPort() const { return port_; }

private:
    bool RecvFromRelay(std::uint8_t* buffer, std::int32_t& size, TSockAddr& source);
    /// The socket of `family` (2 or 30); -1 for any other.
    int SocketOf(std::uint16_t family) const;
    void NoteRecvFailure(int error, std::int32_t size);
    bool SendToRelay(const TInAddr& address, std::int32_t port, const std::uint8_t* data, std::int32_t length);
    void NoteErrno(int error);
    /// Logs a failed direct send by the name of its system call.
    void NoteSendFailure(const char* call, int error);

    SocketHandle socket4_;
    SocketHandle socket6_;
    std::atomic<std::int32_t> port_;
    mutable std::mutex relayMutex_;
    TInAddr relayAddress_;
    std::int32_t relayPort_ = 0;
    std::atomic<bool> relayMode_{false};
    std::atomic<bool> broken_{false};
    std::int32_t recvFailures_ = 0;
};

}  // namespace communicate::detail
