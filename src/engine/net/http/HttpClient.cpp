#include "engine/net/http/HttpClient.h"

#include "engine/net/address/UrlHelpers.h"
#include "engine/net/common/Log.h"
#include "engine/net/common/TickCount.h"
#include "engine/net/dns/DNS.h"
#include "engine/net/http/HttpResponseProcessor.h"
#include "engine/net/http/Redirect.h"
#include "engine/net/http/THttpStreamReply.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace communicate::detail {

namespace {

// One send call hands the socket at most this much: the count must fit the
// connection's 32-bit send.
constexpr std::size_t kMaxSendPiece = std::size_t{1} << 30;
// What one connection sends in a pass at most, so that one fast reader does
// not hold up the others.
constexpr int kSendsPerPass = 16;

std::int64_t MakeId(std::uint32_t low) { return (static_cast<std::int64_t>(common::GetTickCount()) << 32) + low; }

std::size_t LaneCount(std::size_t asked) {
    if (asked > 0) return asked;
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, HttpClient::kMaxLanes);
}

}  // namespace

HttpClient::HttpClient(std::size_t lanes) {
    guard_->client = this;
    const std::size_t count = LaneCount(lanes);
    for (std::size_t index = 0; index < count; ++index) {
        lanes_.push_back(std::make_unique<Lane>(*this, index));
        lanes_.back()->worker.SetCallback(lanes_.back().get(), &HttpClient::OnWorkerEvent);
    }
}

HttpClient::~HttpClient() {
    Stop();
    const std::lock_guard lock(guard_->mutex);
    guard_->client = nullptr;
}

bool HttpClient::Start(std::int32_t port) {
    stopping_ = false;
    listener_.SetPort(port);
    // A listener that cannot bind is not polled; the client still sends.
    listener_.Listen();
    lanes_.front()->worker.SetListener(&listener_, this, &HttpClient::OnAccept);
    for (const std::unique_ptr<Lane>& lane : lanes_) {
        if (lane->worker.Start()) continue;
        for (const std::unique_ptr<Lane>& started : lanes_) started->worker.Stop();
        listener_.Close();
        return false;
    }
    return true;
}

void HttpClient::Stop() {
    {
        // Under the lock: a resolver answer or an accept that saw the client
        // running has handed its link over before the worker lets go of all.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    for (const std::unique_ptr<Lane>& lane : lanes_) lane->worker.Stop();
    listener_.Close();
    std::map<std::uint32_t, std::unique_ptr<THttpLink>> links;
    {
        const std::lock_guard lock(mutex_);
        links.swap(links_);
    }
    // Replies still attached are released without further callbacks.
}

void HttpClient::RequestStop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    for (const std::unique_ptr<Lane>& lane : lanes_) lane->worker.RequestStop();
}

void HttpClient::Wake() {
    for (const std::unique_ptr<Lane>& lane : lanes_) lane->worker.Wake();
}

void HttpClient::SetRecvCallback(void* owner, RecvCallback callback) {
    recvOwner_ = owner;
    recvCallback_ = callback;
}

std::string HttpClient::GetUserAgent() const {
    const std::lock_guard lock(textMutex_);
    return userAgent_;
}

void HttpClient::SetUserAgent(std::string agent) {
    const std::lock_guard lock(textMutex_);
    userAgent_ = std::move(agent);
}

void HttpClient::SetUserAgentSuffix(std::string suffix) {
    const std::lock_guard lock(textMutex_);
    userAgentSuffix_ = std::move(suffix);
}

void HttpClient::CloseOutgoing() {
    const std::lock_guard lock(mutex_);
    for (auto& [serial, link] : links_) {
        if (link->connection->IsIncoming()) continue;
        link->dropped = true;
        link->closing = true;
        link->connection->RequestClose();
    }
}

THttpLink* HttpClient::FindLocked(std::int64_t linkId) {
    for (auto& [serial, link] : links_) {
        if (link->id == linkId) return link.get();
    }
    return nullptr;
}

void HttpClient::SetRecvQuota(std::int64_t linkId, std::int64_t quota) {
    const std::lock_guard lock(mutex_);
    if (THttpLink* link = FindLocked(linkId)) {
        link->quota = quota;
        link->connection->PauseRead(quota == 0);
        WakeLane(*link);
    }
}

bool HttpClient::HttpRequest(const std::string& url, bool queryMode, std::int64_t context,
                             std::optional<std::vector<std::uint8_t>> body, THttpProxy proxy, HeaderList form,
                             THttpStreamReply* reply, HeaderList extraHeaders, bool keepAlive,
                             std::int32_t idleTimeoutMs, const std::string& addressOverride) {
    THttpSendRequest request;
    std::string path;
    if (!common::ParseUrl(url, nullptr, &request.host, &request.port, &path, &request.hostText)) return false;
    if (!addressOverride.empty()) {
        std::string host;
        std::int32_t port = 0;
        if (common::SplitHostPort(addressOverride, &host, &port)) {
            request.host = host;
            if (port > 0) request.port = port;
        }
    }
    request.flags = kHttpRequestFlags | (queryMode ? kFlagQuery : 0) | (keepAlive ? kFlagKeepAlive : 0);
    request.context = context;
    request.body = std::move(body);
    request.proxy = std::move(proxy);
    request.path = std::move(path);
    request.form = std::move(form);
    request.reply = reply;
    request.extraHeaders = std::move(extraHeaders);
    request.idleTimeoutMs = idleTimeoutMs;
    return Send(std::move(request));
}

bool HttpClient::Send(THttpSendRequest request) {
    if (stopping_) return false;
    THttpRequestHead head;
    std::vector<std::uint8_t> body;
    std::string agent;
    {
        const std::lock_guard lock(textMutex_);
        agent = userAgent_ + userAgentSuffix_;
    }
    BuildHead(request, agent, head, body);
    // Targets and headers come from outside (tracker replies, pages).
    if (!head.IsSafe()) {
        common::Log("http request refused: control byte in its target or a header", "", 0);
        return false;
    }
    const bool framed = (request.flags & 0xFF) == kFlagFramed;
    // Through a proxy the connection goes to the proxy.
    const bool proxied = request.proxy.IsHttp();
    const std::string connectHost = proxied ? request.proxy.host : request.host;
    const std::int32_t connectPort = proxied ? request.proxy.port : request.port;

    if (request.reuseKey != 0) {
        const std::lock_guard lock(mutex_);
        THttpLink* link = FindLocked(request.reuseKey);
        if (link && !link->closing && !link->next && link->exchange->IsIdleAfterResponse()) {
            if (request.reply) request.reply->AddRef();
            link->next = THttpNextRequest{std::move(head), std::move(body), request.reply, request.context};
            link->context = request.context;
            WakeLane(*link);
            return true;
        }
    }

    auto link = std::make_unique<THttpLink>();
    link->connection = std::make_unique<CTcpConnection>();
    CTcpConnection& connection = *link->connection;
    connection.SetOwnerData(link.get());
    const std::uint32_t serial = connection.GetSerial();
    link->id = MakeId(serial);
    link->port = connectPort;
    link->context = request.context;
    TInAddr address;
    const bool literal = dns_ && dns_->ParseNumeric(connectHost, &address);
    if (!literal && !dns_) return false;
    if (literal && !connection.Connect(address, connectPort)) return false;
    if (!framed) connection.SetIdleTimeout(request.idleTimeoutMs > 0 ? request.idleTimeoutMs : kDefaultIdleMs);
    connection.SetSendStallTimeout(sendStallMs_);
    link->exchange = std::make_unique<THttpExchange>(link->id);
    THttpExchange& exchange = *link->exchange;
    exchange.SetTexts(connectHost, literal ? address.ToString() : std::string());
    exchange.SetStatusHook(statusHook_);
    exchange.AttachReply(request.reply);
    if (exchange.QueueRequest(head) != 0) return false;
    if (!body.empty()) exchange.QueueRaw(body.data(), body.size());
    exchange.Commit();
    link->pendingWrite = true;
    const std::int64_t id = link->id;
    CTcpWorker& worker = lanes_.front()->worker;
    {
        const std::lock_guard lock(mutex_);
        links_[serial] = std::move(link);
        if (literal && !worker.Add(&connection)) connection.RequestClose();
    }
    if (!literal) {
        std::weak_ptr<Guard> guard = guard_;
        dns_->AsyncDNS(connectHost, SOCK_STREAM, [guard, serial, id](const TInAddr& resolved) {
            const std::shared_ptr<Guard> alive = guard.lock();
            if (!alive) return;
            const std::lock_guard lock(alive->mutex);
            if (alive->client) alive->client->OnResolved(serial, id, resolved);
        });
    }
    worker.Wake();
    return true;
}

void HttpClient::OnResolved(std::uint32_t serial, std::int64_t id, const TInAddr& address) {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    const auto it = links_.find(serial);
    if (it == links_.end() || it->second->id != id) return;
    THttpLink& link = *it->second;
    CTcpWorker& worker = lanes_[link.lane]->worker;
    const std::string hostText = link.exchange->GetHostText();
    if (address.IsAny()) {
        link.exchange->SetTexts(hostText, std::string());
    } else {
        link.exchange->SetTexts(hostText, address.ToString());
        if (link.connection->Connect(address, link.port) && worker.Add(link.connection.get())) {
            worker.Wake();
            return;
        }
    }
    link.closing = true;
    link.connection->RequestClose();
    worker.Wake();
}

void HttpClient::OnAccept(void* owner, int socket, const TInAddr& peer, std::int32_t peerPort) {
    auto* self = static_cast<HttpClient*>(owner);
    auto link = std::make_unique<THttpLink>();
    link->connection = std::make_unique<CTcpConnection>();
    CTcpConnection& connection = *link->connection;
    connection.SetOwnerData(link.get());
    connection.Attach(socket, peer, peerPort);
    connection.SetIdleTimeout(kAcceptedIdleMs);
    connection.SetSendStallTimeout(self->sendStallMs_);
    // Not the descriptor: one freed by a link that just ended comes back at
    // once, and its handlers would take the new link for the old one.
    link->id = MakeId(connection.GetSerial());
    link->exchange = std::make_unique<THttpExchange>(link->id);
    Lane& lane = self->PickLane();
    link->lane = lane.index;
    link->exchange->SetReplyWake([&lane] { lane.worker.Wake(); });
    // The link (and with it the socket) is dropped here when stopping or
    // when its client holds all the links it may.
    const std::lock_guard lock(self->mutex_);
    if (self->stopping_ || !self->MakeRoomLocked(peer)) return;
    self->links_[connection.GetSerial()] = std::move(link);
    if (!lane.worker.Add(&connection)) connection.RequestClose();
}

HttpClient::Lane& HttpClient::PickLane() {
    // The accepting lane keeps a connection unless another holds fewer: a
    // hand-over wakes another thread before the request is read.
    Lane* chosen = lanes_.front().get();
    const std::size_t others = lanes_.size() - 1;
    for (std::size_t i = 0; i < others; ++i) {
        Lane& lane = *lanes_[1 + (nextLane_ + i) % others];
        if (lane.worker.GetHeld() < chosen->worker.GetHeld()) chosen = &lane;
    }
    if (chosen->index > 0) nextLane_ = chosen->index % others;
    return *chosen;
}

bool HttpClient::MakeRoomLocked(const TInAddr& peer) {
    std::size_t accepted = 0;
    std::size_t fromPeer = 0;
    THttpLink* oldestIdle = nullptr;
    THttpLink* oldestIdleFromPeer = nullptr;
    THttpLink* oldestUnclaimedFromPeer = nullptr;
    // Serials grow with each connection, so the map runs oldest first.
    for (auto& [serial, link] : links_) {
        if (!link->connection->IsIncoming() || link->closing) continue;
        const bool samePeer = link->connection->GetPeerAddress() == peer;
        ++accepted;
        if (samePeer) ++fromPeer;
        const bool idle = link->exchange->GetState() != THttpExchange::kRequestReceived && !link->bindPending;
        if (samePeer && link->unclaimed && !oldestUnclaimedFromPeer) oldestUnclaimedFromPeer = link.get();
        if (!idle) continue;
        if (!oldestIdle) oldestIdle = link.get();
        if (samePeer && !oldestIdleFromPeer) oldestIdleFromPeer = link.get();
    }
    THttpLink* evicted = nullptr;
    if (fromPeer >= kMaxLinksPerAddress) {
        // A client that asks again and again for what is not served here
        // keeps its links busy with refusals: they give way to one that is.
        evicted = oldestIdleFromPeer ? oldestIdleFromPeer : oldestUnclaimedFromPeer;
        if (!evicted) return false;
    } else if (accepted >= kMaxAcceptedLinks) {
        evicted = oldestIdle;
    }
    if (evicted) {
        evicted->closing = true;
        evicted->connection->RequestClose();
        WakeLane(*evicted);
    }
    return true;
}

bool HttpClient::AttachResponder(std::int64_t linkId, HttpResponseProcessor* processor) {
    const std::lock_guard lock(mutex_);
    THttpLink* link = FindLocked(linkId);
    if (!link || link->bindPending || link->exchange->GetState() != THttpExchange::kRequestReceived) return false;
    // The worker binds it: the exchange is only ever used on that thread.
    if (processor) processor->AddRef();
    link->bind = processor;
    link->bindPending = true;
    link->unclaimed = processor == nullptr;
    WakeLane(*link);
    return true;
}

void HttpClient::OnWorkerEvent(void* owner, CTcpConnection* connection, std::int32_t event, std::int32_t value) {
    const auto& lane = *static_cast<const Lane*>(owner);
    HttpClient* const self = &lane.client;
    if (event == CTcpWorker::kTick) {
        self->Maintain(lane.index);
        return;
    }
    // A connection in the worker's table belongs to a link, which is
    // destroyed only on its lane's thread once the worker let go of it.
    auto& link = *static_cast<THttpLink*>(connection->GetOwnerData());
    switch (event) {
        case CTcpWorker::kConnectResult:
            if (value != 0) {
                connection->RequestClose();
                link.closing = true;
            }
            break;
        case CTcpWorker::kReadable:
            link.readable = true;
            self->Deliver(link);
            break;
        case CTcpWorker::kWritable: self->SendPass(link); break;
        default: break;
    }
}

void HttpClient::ApplyHandoffs(THttpLink& link) {
    std::optional<THttpNextRequest> next;
    HttpResponseProcessor* bind = nullptr;
    bool bindPending = false;
    {
        const std::lock_guard lock(mutex_);
        next.swap(link.next);
        std::swap(bind, link.bind);
        std::swap(bindPending, link.bindPending);
    }
    if (next) {
        THttpExchange& exchange = *link.exchange;
        exchange.AttachReply(next->reply);
        if (next->reply) next->reply->Release();
        if (exchange.QueueRequest(next->head) == 0) {
            if (!next->body.empty()) exchange.QueueRaw(next->body.data(), next->body.size());
            exchange.Commit();
            link.pendingWrite = true;
        } else {
            link.closing = true;
            link.connection->RequestClose();
        }
    }
    if (bindPending) {
        link.exchange->BindResponder(bind);
        if (bind) bind->Release();
        link.pendingWrite = true;
    }
}

void HttpClient::Maintain(std::size_t lane) {
    std::vector<std::unique_ptr<THttpLink>> ended;
    std::vector<THttpLink*> live;
    {
        const std::lock_guard lock(mutex_);
        for (auto it = links_.begin(); it != links_.end();) {
            if (it->second->lane != lane) {
                ++it;
                continue;
            }
            CTcpConnection& connection = *it->second->connection;
            if (connection.ShouldClose() && !connection.IsInTable()) {
                ended.push_back(std::move(it->second));
                it = links_.erase(it);
            } else {
                live.push_back(it->second.get());
                ++it;
            }
        }
    }
    for (THttpLink* link : live) {
        ApplyHandoffs(*link);
        if (link->exchange->IsAborted()) {
            Abort(*link);
            continue;
        }
        if (link->connection->IsConnected() && (link->pendingWrite || link->exchange->HasOutgoing())) {
            link->pendingWrite = false;
            SendPass(*link);
        }
        if (link->quota != 0 && link->readable) Deliver(*link);
    }
    for (const std::unique_ptr<THttpLink>& link : ended) EndLink(*link);
}

void HttpClient::Abort(THttpLink& link) {
    link.connection->Shutdown();
    // A peer that reset the connection makes the shutdown fail; the link
    // must end all the same rather than wait for its idle time-out.
    link.connection->RequestClose();
    link.closing = true;
}

void HttpClient::EndLink(THttpLink& link) {
    link.connection->Shutdown();
    link.connection->Close();
    THttpExchange& exchange = *link.exchange;
    if (link.connection->IsIncoming()) {
        if (HttpResponseProcessor* responder = exchange.TakeResponder()) {
            responder->OnClosed(exchange.GetId());
            responder->Release();
        }
        return;
    }
    THttpMessage final;
    exchange.End(final);
    std::int64_t context = 0;
    {
        const std::lock_guard lock(mutex_);
        context = link.context;
    }
    if (context != 0 && recvCallback_) {
        const TSockAddr peer{link.connection->GetPeerAddress(), link.connection->GetPeerPort()};
        recvCallback_(recvOwner_, context, link.id, peer, final);
    }
}

void HttpClient::ChargeQuota(THttpLink& link, std::int64_t quota, std::int32_t bytes) {
    // A quota that another thread set during the read is a fresh budget and
    // stays as it was given; writing the old one's rest over it would lose it.
    std::int64_t expected = quota;
    if (!link.quota.compare_exchange_strong(expected, std::max<std::int64_t>(0, quota - bytes))) return;
    if (quota > bytes) return;
    // Unread bytes would keep the socket ready and the worker busy.
    link.connection->PauseRead(true);
    // A budget given between the exchange and the pause must not stay
    // paused: `SetRecvQuota` stores before it resumes, so one of us sees it.
    if (link.quota != 0) link.connection->PauseRead(false);
}

void HttpClient::Deliver(THttpLink& link) {
    CTcpConnection& connection = *link.connection;
    THttpExchange& exchange = *link.exchange;
    std::int64_t total = 0;
    std::int64_t endResult = 1;
    for (int reads = 0; link.quota != 0;) {
        const std::int64_t quota = link.quota;
        const std::int32_t size = quota > 0 && quota < kReadSize ? static_cast<std::int32_t>(quota) : kReadSize;
        const std::int32_t n = connection.Recv(exchange.ReceiveSpace(static_cast<std::size_t>(size)).data(), size);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                link.readable = false;
                break;
            }
            connection.RequestClose();
            link.closing = true;
            endResult = -1;
            break;
        }
        if (n == 0) {
            connection.ReadEnded();
            exchange.Received(nullptr, 0);
            link.readable = false;
            endResult = 0;
            break;
        }
        if (quota > 0) ChargeQuota(link, quota, n);
        exchange.ReceivedInPlace(static_cast<std::size_t>(n));
        total += n;
        const THttpHead& head = exchange.GetHead();
        const bool untilClose = head.IsComplete() && head.GetContentLength() < 0;
        // A short read emptied the socket: the next bytes are reported
        // readable again, and a pass need not try a read that finds none.
        if (n < size) link.readable = false;
        if (n < kReadSize && !untilClose) break;
        if (++reads >= kReadsPerEvent) break;
    }
    if (total == 0 && endResult > 0) return;
    std::int64_t lastRead = endResult <= 0 ? endResult : total;
    if (link.dropped) lastRead = -1;
    THttpMessage message;
    if (exchange.Process(lastRead, message)) {
        HandleMessage(link, message);
    } else if (exchange.IsAborted()) {
        Abort(link);
    }
}

void HttpClient::HandleMessage(THttpLink& link, const THttpMessage& message) {
    CTcpConnection& connection = *link.connection;
    THttpExchange& exchange = *link.exchange;
    // The network object follows redirects with the same reply; the
    // exchange lets go of it without a notice.
    if (message.kind == THttpHead::kResponse && IsRedirect(message.status, message.location)) {
        if (THttpStreamReply* reply = exchange.DetachReply()) reply->Release();
    }
    std::int64_t id = 0;
    {
        const std::lock_guard lock(mutex_);
        if (link.context != 0) {
            id = link.context;
            link.context = 0;
        } else {
            id = MakeId(connection.GetSerial());
            link.context = id;
        }
    }
    if (recvCallback_) {
        const TSockAddr peer{connection.GetPeerAddress(), connection.GetPeerPort()};
        recvCallback_(recvOwner_, id, link.id, peer, message);
    }
    if (message.kind == THttpHead::kResponse) {
        if (!message.valid || message.keepAlive == 0) connection.Shutdown();
    } else if (message.keepAlive == 0) {
        connection.ShutdownRead();
    }
    if (!message.valid) {
        connection.RequestClose();
        link.closing = true;
    }
}

void HttpClient::SendPass(THttpLink& link) {
    CTcpConnection& connection = *link.connection;
    THttpExchange& exchange = *link.exchange;
    bool attempted = false;
    for (int sends = 0; sends < kSendsPerPass; ++sends) {
        const SendStep step = SendNext(connection, exchange);
        if (step == SendStep::kNothing) break;
        attempted = true;
        if (step == SendStep::kFailed) {
            connection.RequestClose();
            link.closing = true;
            break;
        }
        if (step == SendStep::kBlocked) break;
        // An open reply that went out whole asks its handler for the next
        // piece here, so the socket need not wait for the handler's thread.
        if (!exchange.HasQueuedReply() && !exchange.AskForMoreReply()) break;
    }
    if (exchange.FinishReplyIfDone()) {
        {
            const std::lock_guard lock(mutex_);
            link.context = 0;
        }
        // A request that arrived behind the finished one is served now.
        THttpMessage message;
        if (exchange.Process(1, message)) HandleMessage(link, message);
    }
    if (exchange.HasOutgoing()) {
        link.pendingWrite = true;
        if (!attempted) connection.ClearWantWrite();
    } else if (exchange.IsDoneAndClosing() && !connection.IsWriteShut()) {
        connection.ShutdownWrite();
        // The peer learns the end from our side's close and closes its own;
        // one that does not is not waited for long. Closing at once could
        // reset the connection before the peer has read the answer.
        if (connection.IsIncoming()) connection.SetIdleTimeout(kLingerMs);
    }
}

HttpClient::SendStep HttpClient::SendNext(CTcpConnection& connection, THttpExchange& exchange) {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    int file = -1;
    std::int64_t offset = 0;
    std::int64_t n = 0;
    if (exchange.NextToSend(data, length)) {
        // A head followed by a file span leaves in the span's first packet.
        const bool more = length <= kMaxSendPiece && exchange.SpanFollows();
        do {
            n = connection.Send(data, static_cast<std::int32_t>(std::min(length, kMaxSendPiece)), more);
        } while (n < 0 && errno == EINTR);
    } else if (exchange.NextFileToSend(file, offset, length)) {
        do {
            n = connection.SendFile(file, offset, std::min(length, kMaxSendPiece));
        } while (n < 0 && errno == EINTR);
        // The file ended short of what the reply declared: the body can only
        // be cut, and the reader learns it from the closed connection.
        if (n == 0) return SendStep::kFailed;
    } else {
        return SendStep::kNothing;
    }
    if (n > 0) {
        exchange.Sent(static_cast<std::size_t>(n));
        return SendStep::kSent;
    }
    return n < 0 && errno != EAGAIN && errno != EWOULDBLOCK ? SendStep::kFailed : SendStep::kBlocked;
}

}  // namespace communicate::detail
