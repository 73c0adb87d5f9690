#pragma once

#include "engine/net/common/AtomicInt64.h"
#include "engine/net/common/Event.h"
#include "engine/net/http/HttpResponseProcessor.h"
#include "engine/net/message/TRecvPacket.h"
#include "engine/net/network/App.h"
#include "engine/net/network/HolderMutex.h"
#include "engine/net/network/NetworkTypes.h"
#include "engine/net/network/TPendingRequest.h"
#include "engine/net/udp/ForwardTargets.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace common {
class ThreadWrapper;
}

namespace communicate::detail {

class DNS;
class HttpClient;
class TServerGroup;
class UdpChannel;
struct THttpMessage;

/// The inside of `communicate::Network`: the worker thread "Network" with
/// the UDP channel and the HTTP client it opens, the packet ids, UDP sending
/// to servers and peers, requests with their pending table, and the dispatch
/// of every received packet to message handlers and pending requests.
///
/// Thread contract: every operation may be called from any thread, except
/// that handlers and response functions run with the handler-and-pending
/// lock held and must not call `AddHandler`, `RemoveHandler`, `Request`,
/// `HttpGet`, `HttpRequest`, `Start` or `Stop` (a debug build reports all
/// but the last); sends do not take that lock. `Start` and `Stop` are serialised with each other.
class Network {
public:
    static constexpr std::uint32_t kRequestTimeoutMs = 5000;
    static constexpr std::uint32_t kResolvedSendFlags = 0x70000003;
    /// Redirects followed under one packet id before the request fails: a
    /// server that redirects to itself would otherwise hold it for ever.
    static constexpr std::int32_t kMaxRedirects = 10;

    /// `app` is not owned and outlives the network.
    explicit Network(plimo::App* app);
    /// Stops first: a running worker thread must be joined before it goes.
    ~Network();
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // Configuration.
    void SetConfig(const TNetworkConfig& config);
    void SetHttpProxy(const communicate::THttpProxy& proxy);
    void SetProxy(const TProxyConfig& proxy);
    void SetCarrierFlag(std::int32_t flag) { carrierFlag_ = flag; }
    void SetCarrierHook(CarrierHook hook);
    void SetUserAgentHeader(std::uint8_t flag) { userAgentHeader_ = flag; }
    void SetSendHook(SendHook hook);
    void SetHttpStatusHook(HttpStatusHook hook);
    void SetUserAgent(const std::string& agent);
    void SetSendStallTimeout(std::int32_t ms);
    void SetNetTypeName(const std::string& name);
    static void SetAddressFamilyMode(std::int32_t mode);
    void SetServerList(const std::string& text);
    static void SetServerTypeKey(const std::vector<std::int32_t>& types, std::int32_t key);
    void SetLocalAddrList(const std::string& list);
    void SetIdText(const std::string& text);
    void SetNatType(std::int32_t type) { natType_ = type; }
    void SetOnline(std::uint8_t online);

    // Life.
    bool Start();
    bool Stop(bool wait);
    void Reset();
    void Wake();

    // Messages.
    bool AddHandler(std::uint16_t messageId, HandlerFunc function, void* context);
    bool RemoveHandler(std::uint16_t messageId, HandlerFunc function, void* context);
    bool SendToServerAt(std::int32_t seed, std::int32_t type, const std::uint8_t* data, std::int32_t length,
                        std::int32_t index);
    bool SendToAllServers(std::int32_t seed, std::int32_t type, const std::uint8_t* data, std::int32_t length,
                          std::int32_t index);
    bool SendToHost(const std::string& host, std::int32_t port, const std::uint8_t* data, std::int32_t length);
    bool SendTo(const std::uint8_t* data, std::int32_t length, void* context, std::uint32_t flags,
                const TSockAddr& target);
    bool Request(std::int32_t seed, std::int32_t type, const std::uint8_t* data, std::int32_t length,
                 ResponseFunc function, void* context);
    bool CallSendHook(std::int64_t value, const void* pointer, const SendHookCallback& callback,
                      const TSockAddr& target) const;
    void OnRecvData(const std::vector<std::uint8_t>& bytes);
    /// Lets forward requests reach `peer` while the registration lives.
    ForwardTargets::Registration AddForwardTarget(const TSockAddr& peer) { return forwardTargets_->Add(peer); }

    // HTTP.
    bool HttpGet(const std::string& url, ResponseFunc function, void* context);
    bool HttpRequest(const std::string& url, THttpStreamReply* reply, const HeaderList& headers,
                     const TConnectTarget* target);
    /// `linkId` is the id the reply's response callback reports.
    void SetRecvQuota(std::int64_t linkId, std::int64_t quota);
    void PauseRecv(std::int64_t linkId, std::uint8_t pause);
    bool AddLocalServer(HttpResponseProcessor* processor);
    bool RemoveLocalServer(HttpResponseProcessor* processor);
    /// Waits for a starting worker first, so the listener's port is known.
    std::string GetLocalServerAddr() const;
    /// Dispatch of one received packet: its handlers, then the pending
    /// request of its id when `path` is the one that made it.
    void OnPacket(TRecvPacket&& packet, PendingPath path = PendingPath::kUdp);

    // Server groups.
    std::int32_t GetServerIndex(std::int32_t type) const;
    std::int32_t NextServerIndex(std::int32_t type, std::int32_t index) const;
    std::int32_t GetServerCount(std::int32_t type) const;
    void ReportServer(std::int32_t seed, std::int32_t type, const std::string& address, std::int32_t index) const;
    bool IsServerAddress(std::int32_t type, const TInAddr& address) const;

    // Queries.
    bool IsStarted() const { return started_; }
    bool IsOnline() const { return online_ != 0; }
    std::int32_t GetProxyType() const;
    std::int32_t GetNatType() const { return natType_; }
    std::int32_t GetLocalPort() const { return localPort_; }
    std::int32_t GetReceiveBuffer() const;
    TInAddr GetLocalAddr() const;
    std::string GetWorkDir() const;
    std::string GetIdText() const;
    std::string GetUserAgent() const;
    std::string GetUserAgentSuffix() const;
    plimo::App& GetApp() const { return *app_; }
    /// Outstanding requests, for diagnostics.
    std::size_t GetPendingCount();

private:
    using Handler = std::pair<HandlerFunc, void*>;

    void Work();
    std::shared_ptr<UdpChannel> OpenUdpChannel();
    std::int64_t NextPacketId();
    std::shared_ptr<UdpChannel> Channel() const;
    std::shared_ptr<TServerGroup> Groups() const;
    /// The send of a picked server or a given host: at once for an address
    /// literal, else after an asynchronous lookup.
    bool SendToAddressText(const std::shared_ptr<UdpChannel>& channel, std::uint32_t flags, const std::string& host,
                           std::int32_t port, std::int64_t packetId, const std::uint8_t* data, std::int32_t length);
    bool SendResolved(const std::shared_ptr<UdpChannel>& channel, std::uint32_t flags, const std::string& host,
                      std::int32_t port, std::int64_t packetId, const std::uint8_t* data, std::int32_t length);

    void AddPending(TPendingRequest record);
    void RemovePending(std::int64_t packetId);
    /// Drops the requests whose time-out passed; the milliseconds until the
    /// next one's passes, none when no request can expire.
    std::optional<std::int32_t> ExpirePending();
    /// The proxy of one request; may replace the URL and add headers.
    THttpProxy PrepareHttp(std::string& url, HeaderList& headers, bool appHeaders);
    /// True when the redirected request went out under the same id.
    bool FollowRedirect(const TRecvPacket& packet);
    /// Pumps every local server; true when there is one.
    bool PumpLocalServers();
    void DispatchLocalRequest(std::int64_t linkId, const std::string& host, const std::string& path);
    static void OnUdpPacket(void* self, TRecvPacket&& packet);
    static void OnHttpMessage(void* self, std::int64_t id, std::int64_t linkId, const TSockAddr& peer,
                              const THttpMessage& message);

    plimo::App* const app_;

    // Serialises Start and Stop; taken before every other lock.
    std::mutex runMutex_;
    std::unique_ptr<common::ThreadWrapper> worker_;

    // Written by SetConfig, read by Start and the worker.
    mutable std::mutex configMutex_;
    TNetworkConfig config_;
    communicate::THttpProxy httpProxy_;
    TProxyConfig proxy_;
    CarrierHook carrierHook_;
    SendHook sendHook_;
    std::string netTypeName_;
    std::string idText_{"0"};
    TInAddr localAddr_;

    const std::shared_ptr<ForwardTargets> forwardTargets_ = std::make_shared<ForwardTargets>();

    // The resolver outlives everything that asks it.
    std::unique_ptr<DNS> dns_;
    std::unique_ptr<HttpClient> http_;

    // Guards the two pointers; senders take copies.
    mutable std::mutex partsMutex_;
    std::shared_ptr<UdpChannel> channel_;
    std::shared_ptr<TServerGroup> groups_;

    HolderMutex tableMutex_;
    std::multimap<std::uint16_t, Handler> handlers_;
    std::map<std::int64_t, TPendingRequest> pending_;

    mutable std::mutex localMutex_;
    std::vector<RefPtr<HttpResponseProcessor>> localServers_;

    // Whether the worker should go on; `started_` tells senders it has.
    std::atomic<bool> running_{false};
    std::atomic<bool> started_{false};
    common::AtomicInt64 sequence_{0};
    std::atomic<std::uint8_t> online_{1};
    std::atomic<std::uint8_t> userAgentHeader_{0};
    std::atomic<std::int32_t> carrierFlag_{0};
    std::atomic<bool> wake_{false};
    common::Event event_{50};
    std::atomic<std::int32_t> natType_{3};
    std::atomic<std::int32_t> localPort_{0};
};

}  // namespace communicate::detail
