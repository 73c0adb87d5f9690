#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/network/App.h"
#include "engine/net/network/NetworkTypes.h"
#include "engine/net/udp/ForwardTargets.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace communicate {

class HttpResponseProcessor;
class THttpStreamReply;

namespace detail {
class Network;
}

/// The one network object of the process: one UDP port with its frames, the
/// service's server groups, message handlers by 16-bit message id with
/// requests matched to answers by 64-bit packet id, the HTTP client and the
/// resolver, all driven by the worker thread "Network" that `Start` begins.
///
/// Thread contract: any thread may call any operation. Handlers and response
/// functions run on the UDP thread, the HTTP client's thread or the caller
/// of `OnRecvData`, with the handler-and-pending lock held; inside them do
/// not call `AddHandler`, `RemoveHandler`, `Request`, `HttpGet`,
/// `HttpRequest`, `Start` or `Stop` (post such work to a thread of your
/// own). The sends may be called there. Local servers are called outside
/// every lock, on the worker and the HTTP client's thread.
class Network {
public:
    /// `app` is not owned; it must outlive the network.
    explicit Network(plimo::App* app);
    /// Stops the network (as `Stop(true)`) before it goes.
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    /// Read by the next `Start`.
    void SetConfig(const TNetworkConfig& config);
    void SetHttpProxy(const THttpProxy& proxy);
    /// Client connections close when the type, host, port or headers change.
    void SetProxy(const TProxyConfig& proxy);
    void SetCarrierFlag(std::int32_t flag);
    void SetCarrierHook(CarrierHook hook);
    void SetUserAgentHeader(std::uint8_t flag);
    void SetSendHook(SendHook hook);
    void SetHttpStatusHook(HttpStatusHook hook);
    void SetUserAgent(const std::string& agent);
    /// How long an HTTP connection, the local listener's included, may be
    /// unable to send before it is closed (30 s unless set); for connections
    /// made from then on.
    void SetSendStallTimeout(std::int32_t ms);
    void SetNetTypeName(const std::string& name);
    /// The resolver's process-wide mode: 2 IPv4, 30 IPv6 with NAT64.
    void SetAddressFamilyMode(std::int32_t mode);
    /// Fills the server groups' levels; ignored before `Start`.
    void SetServerList(const std::string& text);
    static void SetServerTypeKey(const std::vector<std::int32_t>& types, std::int32_t key);
    /// Comma-separated addresses; the local address becomes the one picked.
    void SetLocalAddrList(const std::string& list);
    void SetIdText(const std::string& text);
    void SetNatType(std::int32_t type);
    /// Non-zero also sets the NAT type back to 3 (not checked).
    void SetOnline(std::uint8_t online);

    /// Creates the server groups from the configured list and starts the
    /// worker, which opens the UDP channel and the HTTP client and then sets
    /// the started flag. True.
    bool Start();
    /// With `wait`: ends the worker, the HTTP client and the UDP channel and
    /// joins them; false when no worker ran. Without: asks the HTTP client
    /// and the UDP listener to end and returns true at once.
    bool Stop(std::uint8_t wait);
    /// Re-creates the HTTP listener and the UDP sockets (on the same port).
    void Reset();
    void Wake();

    /// True; a pair already registered for the id is kept once.
    bool AddHandler(std::uint16_t messageId, HandlerFunc function, void* context);
    bool RemoveHandler(std::uint16_t messageId, HandlerFunc function, void* context);
    /// To the current server of the type.
    bool SendToServer(std::int32_t seed, std::int32_t type, const std::uint8_t* data, std::int32_t length);
    /// To the server at `index` (-1 the current one). True when the frame
    /// was sent, or its host name's lookup started.
    bool SendToServerAt(std::int32_t seed, std::int32_t type, const std::uint8_t* data, std::int32_t length,
                        std::int32_t index);
    /// To one server of each level; the result of the last send, false when
    /// there was none.
    bool SendToAllServers(std::int32_t seed, std::int32_t type, const std::uint8_t* data, std::int32_t length,
                          std::int32_t index);
    bool SendToHost(const std::string& host, std::int32_t port, const std::uint8_t* data, std::int32_t length);
    /// Flags 0 or 0x70xxxxxx: a UDP frame of the kind in the low byte.
    /// 0x71xxxxxx: the HTTP client's send path with these flags; `context` is
    /// the id of a kept link to reuse, or null.
    bool SendTo(const std::uint8_t* data, std::int32_t length, void* context, std::uint32_t flags,
                const TSockAddr& target);
    /// Sends to the type's first server and calls `function` once with the
    /// answer; when nothing can be sent it is called at once with a message
    /// holding only the id, and false comes back. An answer that does not
    /// come within 5 s is dropped without a call.
    bool Request(std::int32_t seed, std::int32_t type, const std::uint8_t* data, std::int32_t length,
                 ResponseFunc function, void* context);
    bool CallSendHook(std::int64_t value, const void* pointer, const SendHookCallback& callback,
                      const TSockAddr& target) const;
    /// Bytes that came another way, handed to the handlers as a UDP message.
    void OnRecvData(const std::vector<std::uint8_t>& bytes);
    /// Forward requests reach only public peers registered here, each while
    /// its registration lives.
    detail::ForwardTargets::Registration AddForwardTarget(const TSockAddr& peer);

    /// A GET whose answer (body as payload) reaches `function` once; refused
    /// at once with the id-only message. Redirects are followed.
    bool HttpGet(const std::string& url, ResponseFunc function, void* context);
    /// A GET streaming into `reply` (a reference is kept until it ends), with
    /// the reply's app-headers choice; `target` may be null.
    bool HttpRequest(const std::string& url, THttpStreamReply* reply, const HeaderList& headers,
                     const TConnectTarget* target);
    /// How many more bytes the link may read (-1 no limit); `linkId` is the
    /// id the reply's response callback reports.
    void SetRecvQuota(std::int64_t linkId, std::int64_t quota);
    /// 1 pauses (quota 0), 0 resumes (no limit).
    void PauseRecv(std::int64_t linkId, std::uint8_t pause);
    /// Keeps a reference while listed; requests to the local listener go to
    /// the first listed handler that accepts them.
    bool AddLocalServer(HttpResponseProcessor* processor);
    /// Removes one listing; true when it was listed.
    bool RemoveLocalServer(HttpResponseProcessor* processor);
    /// "127.0.0.1:<port>" of the local listener ("127.0.0.1" for port 80),
    /// empty without one; waits for a starting worker first.
    std::string GetLocalServerAddr() const;

    std::int32_t GetServerIndex(std::int32_t type) const;
    std::int32_t NextServerIndex(std::int32_t type, std::int32_t index) const;
    std::int32_t GetServerCount(std::int32_t type) const;
    /// Which address answered for the server at `index` (empty: it failed).
    void ReportServer(std::int32_t seed, std::int32_t type, const std::string& address, std::int32_t index) const;
    /// Whether `address` is one of the type's servers: a literal entry of
    /// its group, or a name the resolver recently resolved to it.
    bool IsServerAddress(std::int32_t type, const TInAddr& address) const;

    bool IsStarted() const;
    bool IsOnline() const;
    bool IsUdpEnabled() const { return true; }
    /// The general proxy's type when set, else the HTTP proxy's.
    std::int32_t GetProxyType() const;
    bool HasProxy() const { return GetProxyType() != 0; }
    std::int32_t GetNatType() const;
    /// The UDP port bound, 0 when none could be.
    std::int32_t GetLocalPort() const;
    /// Bytes of receive queue the system granted the UDP port; 0 before it
    /// is open.
    std::int32_t GetReceiveBuffer() const;
    TInAddr GetLocalAddr() const;
    std::string GetWorkDir() const;
    std::string GetIdText() const;
    std::string GetUserAgent() const;
    /// "-" and the network-type name when set, then "-" and the general
    /// proxy's label when it is set, else "-UNI" when the carrier flag is.
    std::string GetUserAgentSuffix() const;

    std::uint16_t GetAppId() const;
    std::uint16_t GetAppVersion() const;
    std::uint16_t GetAppChannelId() const;
    std::string GetMachineId() const;
    std::pair<std::int64_t, std::int64_t> GetAppPair() const;
    std::int64_t GetPeerId() const;
    TInAddr GetPublicAddr() const;
    std::int32_t GetPublicPort() const;
    std::vector<std::uint8_t> GetAppList() const;
    std::int64_t GetAppCounterBase() const;
    std::uint8_t GetAppByteValue() const;
    std::uint16_t GetAppShortValue() const;
    std::string GetAppText() const;

    /// Sum of the character codes after lower-casing, spaces and "-" left out.
    static std::int32_t TextSum(const std::string& text);
    static std::int32_t ByteSum(const std::uint8_t* data, std::int32_t length);

    detail::Network& Impl() const { return *impl_; }

private:
    const std::unique_ptr<detail::Network> impl_;
};

}  // namespace communicate
