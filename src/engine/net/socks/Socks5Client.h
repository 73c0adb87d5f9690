#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/socket/SocketHandle.h"
#include "engine/net/socks/Socks5Settings.h"

#include <chrono>
#include <cstdint>

namespace communicate::detail {

/// The TCP control connection to a SOCKS5 proxy (RFC 1928, user/password by
/// RFC 1929): negotiates the method, asks for a UDP association and keeps
/// the relay address the proxy gives. The association lasts as long as the
/// control connection, so the client stays connected while the relay is used.
///
/// Thread contract: one thread at a time. Every call that talks to the proxy
/// blocks for up to the time-out, so none may run on the thread "UDP" or on
/// the network worker; debug builds check that.
class Socks5Client {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10'000};

    Socks5Client() = default;
    ~Socks5Client();
    Socks5Client(const Socks5Client&) = delete;
    Socks5Client& operator=(const Socks5Client&) = delete;

    /// Connects, negotiates and associates. Settings that cannot work are
    /// refused before any socket is opened; any later failure closes the
    /// control connection. The relay address changes only on success.
    bool Connect(const Socks5Settings& settings);
    /// Shuts the control connection down both ways and closes it.
    void Close();
    bool IsConnected() const { return control_.IsOpen(); }
    /// The relay of the association; a zero IPv4 address, port 0 and false
    /// while none is known.
    bool GetRelayAddress(TInAddr& address, std::int32_t& port) const;
    /// The address (IPv4) and port, host order, that the next association
    /// announces as the sender of its datagrams; 0.0.0.0:0 when never set.
    void SetUdpTarget(const TInAddr& address, std::int32_t port);
    /// Applies to connecting and to each send and receive.
    void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    /// Sends until everything went out: the count sent, which is short when a
    /// send sent nothing, or a send's negative result when it failed.
    std::int32_t SendAll(const std::uint8_t* data, std::int32_t length);
    /// Clears the buffer, then receives once: the count, 0 when the proxy
    /// closed, negative on failure or time-out.
    std::int32_t Recv(std::uint8_t* buffer, std::int32_t length);

private:
    bool OpenControl();
    bool NegotiateMethod();
    bool Associate();
    /// Receives until `needed` bytes arrived, the proxy closed or the
    /// time-out ended; the count received.
    std::int32_t ReceiveReply(std::uint8_t* buffer, std::int32_t capacity, std::int32_t needed);
    bool SendRequest(const std::uint8_t* data, std::int32_t length);

    Socks5Settings settings_;
    SocketHandle control_;
    TInAddr relayAddress_;
    std::int32_t relayPort_ = 0;
    TInAddr udpTarget_;
    std::int32_t udpTargetPort_ = 0;
    std::chrono::milliseconds timeout_ = kDefaultTimeout;
};

}  // namespace communicate::detail
