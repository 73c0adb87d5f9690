#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/socket/UdpSocket.h"
#include "engine/net/udp/ForwardPolicy.h"
#include "engine/net/udp/UdpFrame.h"
#include "engine/net/udp/UdpReceiver.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <span>

namespace communicate::detail {

class Socks5Client;
struct Socks5Settings;
class UdpListener;

/// The network object's UDP endpoint: a socket pair on the local port, the
/// listener thread "UDP" that hands every datagram to a `UdpReceiver`, and
/// the sending of messages in each frame kind. Every frame is built in one
/// stack buffer and sent with one system call.
///
/// Thread contract: `SetRecvCallback`, `SetForwardPolicy`, `Open` and
/// `Close` come from the owner, never from the receive function. The sends,
/// `Reset` and `StopListener` may come from any thread; a send racing
/// `Close` fails. The receive function runs on the listener thread. The two
/// SOCKS5 calls block on the proxy and must not come from the listener
/// thread or the network worker.
class UdpChannel {
public:
    using RecvFunc = UdpReceiver::RecvFunc;

    // Low byte of `Send`'s flags.
    static constexpr std::uint32_t kSendPlain = 1;
    static constexpr std::uint32_t kSendCrc16 = 2;
    static constexpr std::uint32_t kSendChecked = 3;
    static constexpr std::uint32_t kSendFragmented = 4;
    static constexpr std::uint32_t kSendProbe = 63;

    /// The port to open; 0 lets the system choose.
    explicit UdpChannel(std::int32_t port);
    ~UdpChannel();
    UdpChannel(const UdpChannel&) = delete;
    UdpChannel& operator=(const UdpChannel&) = delete;

    void SetRecvCallback(void* owner, RecvFunc recv);
    /// Replaces `IsForwardTargetAllowed` for forward requests.
    void SetForwardPolicy(ForwardPolicy policy);

    /// Opens the socket pair and starts the listener; false, holding
    /// neither, when either fails.
    bool Open();
    /// Closes and frees the SOCKS5 client, stops and joins the listener,
    /// then closes the socket pair.
    void Close();
    /// Asks the listener to end without waiting for it.
    void StopListener();
    /// Has the listener rebuild the socket pair (after sleep or a network
    /// change).
    void Reset();
    /// The port asked for, then the port opened.
    std::int32_t GetPort() const { return port_; }
    /// The socket pair's granted receive queue in bytes; 0 when closed.
    std::int32_t GetReceiveBuffer() const;

    /// Sends one message in the frame kind of the flags' low byte (a flags
    /// value of 0 means checked); false for any other kind, without a socket
    /// pair, or when the payload is too long for its kind.
    bool Send(std::uint32_t flags, const TInAddr& address, std::int32_t port, std::int64_t packetId,
              const std::uint8_t* data, std::int32_t length);
    /// Check-32 frame, payload up to `kMaxCrc32Payload`.
    bool SendChecked(const TInAddr& address, std::int32_t port, std::int64_t packetId, const std::uint8_t* data,
                     std::int32_t length);
    /// One check-32 frame per payload, all to one destination and sent in
    /// as few calls to the system as it takes; returns how many went, in
    /// order. A payload too long for the frame ends the batch before it.
    std::int32_t SendCheckedMany(const TInAddr& address, std::int32_t port, std::int64_t packetId,
                                 std::span<const std::span<const std::uint8_t>> payloads);
    /// Check-16 frame, payload up to `kMaxCrc16Payload`.
    bool SendCrc16(const TInAddr& address, std::int32_t port, std::int64_t packetId, const std::uint8_t* data,
                   std::int32_t length);
    /// Probe frame (no packet id), payload up to `kMaxProbePayload`.
    bool SendProbe(const TInAddr& address, std::int32_t port, const std::uint8_t* data, std::int32_t length);
    /// Fragments of up to `kFragmentPayload` bytes, message up to
    /// `kMaxFragmentedMessage`; an empty message sends nothing and succeeds.
    /// Stops at the first fragment that cannot be sent.
    bool SendFragmented(const TInAddr& address, std::int32_t port, std::int64_t packetId, const std::uint8_t* data,
                        std::int32_t length);
    /// One fragment to `head`'s receiver, or through the relay when one is
    /// given (an address that is set and a port other than 0), flagged for
    /// forwarding.
    bool SendFragment(const TInAddr& relay, std::int32_t relayPort, FragmentHead head, const std::uint8_t* data,
                      std::int32_t length);

    /// Connects the channel's SOCKS5 client (made on first use) and, when
    /// the proxy gave a relay and the channel is open, sends and receives
    /// through that relay. A client left without its control connection
    /// turns relay mode off, as its association ended. Answers `Connect`.
    bool EnableSocks5Relay(const Socks5Settings& settings);
    /// Whether a throw-away client can connect and associate; relay mode is
    /// not touched.
    bool TestSocks5(const Socks5Settings& settings);

    /// The listener's readable function: what waits on `family`'s socket,
    /// up to a bounded number of datagrams.
    void OnReadable(UdpSocket* socket, std::uint16_t family);

private:
    static void Readable(void* self, UdpSocket* socket, std::uint16_t family);
    bool Transmit(const TInAddr& address, std::int32_t port, const std::uint8_t* frame, std::int32_t length);
    std::uint32_t Draw();

    // Guards the pointers, not the objects: senders hold it shared while
    // they use the socket, `Open` and `Close` exclusively while they swap.
    mutable std::shared_mutex socketMutex_;
    std::unique_ptr<UdpListener> listener_;
    std::unique_ptr<UdpSocket> socket_;
    std::atomic<std::int32_t> port_;
    UdpReceiver receiver_;
    static constexpr std::int32_t kDatagramsPerRead = 32;
    // The listener thread's alone, like `receiver_`.
    std::array<UdpSocket::Datagram, kDatagramsPerRead> readSlots_;
    // Held across the proxy talk, so `Close` waits for a `Connect` at most
    // the client's time-out. Taken before `socketMutex_`, never after.
    std::mutex socksMutex_;
    std::unique_ptr<Socks5Client> socks_;
    std::mutex randomMutex_;
    std::mt19937 random_;
};

}  // namespace communicate::detail
