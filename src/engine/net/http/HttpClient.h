#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/http/HeaderList.h"
#include "engine/net/http/THttpLink.h"
#include "engine/net/http/THttpMessage.h"
#include "engine/net/http/THttpProxy.h"
#include "engine/net/socket/CTcpConnection.h"
#include "engine/net/socket/CTcpListener.h"
#include "engine/net/socket/CTcpWorker.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace communicate {
class HttpResponseProcessor;
class THttpStreamReply;
}  // namespace communicate

namespace communicate::detail {

class DNS;

/// What `HttpClient::Send` is asked to send.
struct THttpSendRequest {
    std::uint32_t flags = 0;
    std::string host;
    std::int32_t port = 80;
    std::int64_t context = 0;
    /// The id of a kept-alive link to carry the request, or 0.
    std::int64_t reuseKey = 0;
    /// None: no body at all (with framing, not even an empty frame).
    std::optional<std::vector<std::uint8_t>> body;
    /// Only type 2 goes through the proxy; any other type connects directly.
    THttpProxy proxy;
    std::string path;
    std::string hostText;
    /// Query mode only: appended to the target.
    HeaderList form;
    THttpStreamReply* reply = nullptr;
    HeaderList extraHeaders;
    /// <= 0: 12000 ms.
    std::int32_t idleTimeoutMs = 0;
};

/// The network library's HTTP engine: requests whose response bodies stream
/// into replies, peer packets carried in HTTP bodies or queries, and the
/// local listener's accepted requests, answered by local handlers. Every
/// connection is a link driven by one of the client's lanes, each a worker
/// thread "TcpWorker". The first lane accepts the listener's connections and
/// carries every outgoing link; each accepted link goes to the lane that
/// holds the fewest connections, so that many readers are served on more
/// than one core.
///
/// Thread contract: `Send`, `HttpRequest`, the setters, the quota calls,
/// `AttachResponder` and `CloseOutgoing` may come from any thread; they take
/// the client mutex (links) or the text mutex (user agent) and leave socket
/// work to the link's lane, whose thread runs every read, send, delivery and
/// maintenance step of the link and its reply, handler and receive callbacks;
/// the first lane also enters accepted links. Receive callbacks and handlers
/// may therefore run on several lanes at once. The resolver's completion runs
/// on a resolver thread under the client mutex. Callbacks must not call
/// `Start` or `Stop`. `Start` and `Stop` come from the owner.
class HttpClient {
public:
    static constexpr std::uint32_t kFlagFramed = 1;
    static constexpr std::uint32_t kFlagQuery = 0x2000;
    static constexpr std::uint32_t kFlagKeepAlive = 0x4000;
    static constexpr std::uint32_t kHttpRequestFlags = 0x71000080;
    static constexpr std::int32_t kListenPort = 7800;
    static constexpr std::int32_t kDefaultIdleMs = 12000;
    static constexpr std::int32_t kAcceptedIdleMs = 60000;
    /// How long an accepted connection whose answer closed it waits for its
    /// peer to close too.
    static constexpr std::int32_t kLingerMs = 5000;
    // Reads land straight in the exchange's buffer; a large read costs one
    // system call where small ones cost several, and a link yields to the
    // others after a quarter MiB.
    static constexpr std::int32_t kReadSize = 65536;
    static constexpr int kReadsPerEvent = 4;
    /// Accepted links held at once; beyond it the oldest idle one is closed
    /// to make room, so idle peers cannot lock out the next request.
    static constexpr std::size_t kMaxAcceptedLinks = 256;
    /// Lanes at most: one per core up to this many.
    static constexpr std::size_t kMaxLanes = 4;
    /// Accepted links held at once from one client address. Beyond it the
    /// address's oldest idle link makes room, else its oldest link whose last
    /// request no handler took; when all of them are busy serving, the new
    /// connection is refused, so one client cannot take every slot.
    static constexpr std::size_t kMaxLinksPerAddress = 32;

    /// A finished message, or the final record of an outgoing link: `id` is
    /// the request's context (or a fresh id for an accepted request).
    using RecvCallback = void (*)(void* owner, std::int64_t id, std::int64_t linkId, const TSockAddr& peer,
                                  const THttpMessage& message);

    /// `lanes` worker threads (at least one); 0 takes one per core, up to
    /// `kMaxLanes`.
    explicit HttpClient(std::size_t lanes = 0);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    /// The listener at `port` (or the next free one above it) and the worker;
    /// true when the worker runs.
    bool Start(std::int32_t port = kListenPort);
    void Stop();
    /// Refuses new requests and asks the worker to end, without waiting;
    /// `Stop` still has to join it.
    void RequestStop();

    void SetDns(DNS* dns) { dns_ = dns; }
    void SetRecvCallback(void* owner, RecvCallback callback);
    void SetStatusHook(std::function<void(std::int32_t)> hook) { statusHook_ = std::move(hook); }
    std::string GetUserAgent() const;
    void SetUserAgent(std::string agent);
    void SetUserAgentSuffix(std::string suffix);

    /// Makes the listening socket anew (on the first lane's thread).
    void ResetListener() { lanes_.front()->worker.Relisten(); }
    void CloseOutgoing();
    /// Wakes every lane.
    void Wake();
    std::size_t GetLaneCount() const { return lanes_.size(); }
    std::int32_t GetListenPort() const { return listener_.IsListening() ? listener_.GetPort() : 0; }
    /// For connections made from now on (`CTcpConnection::SetSendStallTimeout`).
    void SetSendStallTimeout(std::int32_t ms) { sendStallMs_ = ms; }

    bool Send(THttpSendRequest request);
    bool HttpRequest(const std::string& url, bool queryMode, std::int64_t context,
                     std::optional<std::vector<std::uint8_t>> body, THttpProxy proxy, HeaderList form,
                     THttpStreamReply* reply, HeaderList extraHeaders, bool keepAlive, std::int32_t idleTimeoutMs,
                     const std::string& addressOverride);
    /// Binds the request waiting on an accepted link to a handler, or answers
    /// it with 404 when `processor` is null.
    bool AttachResponder(std::int64_t linkId, HttpResponseProcessor* processor);
    void SetRecvQuota(std::int64_t linkId, std::int64_t quota);
    void SetRecvPaused(std::int64_t linkId, bool paused) { SetRecvQuota(linkId, paused ? 0 : -1); }

    /// Letters and digits stay, a space becomes '+', other bytes "%XX".
    static std::string UrlEncode(std::string_view text);
    static std::string Base64Encode(std::string_view bytes);
    /// Steps of `Send` that need no socket: the head and the raw body.
    static void BuildHead(const THttpSendRequest& request, const std::string& userAgent, THttpRequestHead& head,
                          std::vector<std::uint8_t>& body);

private:
    // Lets resolver completions that arrive after the client is gone do
    // nothing.
    struct Guard {
        std::mutex mutex;
        HttpClient* client = nullptr;
    };
    /// One worker thread and the links it drives (`THttpLink::lane`).
    struct Lane {
        Lane(HttpClient& owner, std::size_t at) : client(owner), index(at) {}

        HttpClient& client;
        const std::size_t index;
        CTcpWorker worker;
    };

    /// Takes `bytes` read under `quota` off the link's quota, pausing reads
    /// when it is used up.
    static void ChargeQuota(THttpLink& link, std::int64_t quota, std::int32_t bytes);
    static void OnWorkerEvent(void* owner, CTcpConnection* connection, std::int32_t event, std::int32_t value);
    static void OnAccept(void* owner, int socket, const TInAddr& peer, std::int32_t peerPort);
    /// For a connection the first lane accepted: that lane, unless another
    /// holds fewer connections; ties among the others go round in turn.
    Lane& PickLane();
    void WakeLane(const THttpLink& link) { lanes_[link.lane]->worker.Wake(); }
    void OnResolved(std::uint32_t serial, std::int64_t id, const TInAddr& address);
    THttpLink* FindLocked(std::int64_t linkId);
    /// Closes what must go for a new connection from `peer`: false when the
    /// new one must be refused instead.
    bool MakeRoomLocked(const TInAddr& peer);
    /// The tick of `lane`: hand-offs, sends and reads due, and the end of its
    /// links that closed.
    void Maintain(std::size_t lane);
    void ApplyHandoffs(THttpLink& link);
    void Deliver(THttpLink& link);
    enum class SendStep { kNothing, kSent, kBlocked, kFailed };

    void SendPass(THttpLink& link);
    /// One send of what comes next: bytes, or a file span.
    static SendStep SendNext(CTcpConnection& connection, THttpExchange& exchange);
    void HandleMessage(THttpLink& link, const THttpMessage& message);
    void EndLink(THttpLink& link);
    void Abort(THttpLink& link);

    std::mutex mutex_;
    std::map<std::uint32_t, std::unique_ptr<THttpLink>> links_;
    // Declared after the links: the workers let go of their connections first.
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::size_t nextLane_ = 0;  // first lane's thread only
    CTcpListener listener_{kListenPort};
    std::atomic<std::int32_t> sendStallMs_{CTcpConnection::kDefaultSendStallMs};
    std::atomic<bool> stopping_{false};
    void* recvOwner_ = nullptr;
    RecvCallback recvCallback_ = nullptr;
    std::function<void(std::int32_t)> statusHook_;
    DNS* dns_ = nullptr;
    mutable std::mutex textMutex_;
    std::string userAgent_;
    std::string userAgentSuffix_;
    std::shared_ptr<Guard> guard_ = std::make_shared<Guard>();
};

}  // namespace communicate::detail
