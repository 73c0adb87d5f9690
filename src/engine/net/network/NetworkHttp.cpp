// HTTP requests with the application's headers and proxy, and redirects
// followed under the request's packet id.
#include "engine/net/address/UrlHelpers.h"
#include "engine/net/http/HttpClient.h"
#include "engine/net/network/NetworkImpl.h"

namespace communicate::detail {

namespace {

constexpr const char* kAgentHeader = "ZQ-USER-AGENT";
constexpr const char* kAgentHeaderTail = "-plimomusic-107";
// Told to a reply whose redirect could not be followed.
constexpr std::int32_t kRedirectFailed = 11;
constexpr std::int32_t kRedirectFailedStatus = 302;

/// A Location that is a path ("/x") or scheme-relative ("//host/x") taken
/// against the URL of the request it answers; anything else as it stands.
std::string ResolveLocation(const std::string& location, const std::string& base) {
    if (location.starts_with("//")) return "http:" + location;
    if (!location.starts_with("/")) return location;
    std::string scheme;
    std::string authority;
    if (!common::ParseUrl(base, &scheme, nullptr, nullptr, nullptr, &authority)) return location;
    return scheme + authority + location;
}

}  // namespace

bool Network::HttpGet(const std::string& url, ResponseFunc function, void* context) {
    if (!http_) return false;
    const std::int64_t packetId = NextPacketId();
    std::string target = url;
    HeaderList headers;
    // Without the application's headers neither the carrier hook nor the agent header takes part;
    // only the configured HTTP proxy can apply.
    const THttpProxy proxy = PrepareHttp(target, headers, false);
    TPendingRequest record;
    record.packetId = packetId;
    record.function = function;
    record.context = context;
    record.timeout = kRequestTimeoutMs;
    record.path = PendingPath::kHttp;
    // Kept after PrepareHttp has had its say, as FollowRedirect resolves a relative Location
    // against it.
    record.url = target;
    AddPending(std::move(record));
    if (http_->HttpRequest(target, true, packetId, std::nullopt, proxy, {}, nullptr, std::move(headers), false, 0,
                           "")) {
        return true;
    }
    // Calls the function with the id-only message before the record goes, so a refused request is
    // still reported.
    RemovePending(packetId);
    return false;
}

bool Network::HttpRequest(const std::string& url, THttpStreamReply* reply, const HeaderList& headers,
                          const TConnectTarget* target) {
    if (!http_ || !reply) return false;
    const std::int64_t packetId = NextPacketId();
    std::string address = url;
    // PrepareHttp appends to the list, so it works on a copy of the caller's headers.
    HeaderList sent = headers;
    const THttpProxy proxy = PrepareHttp(address, sent, reply->GetAppHeaders());
    TPendingRequest record;
    record.packetId = packetId;
    // A stream may run far longer than the 5 s of a plain GET, so ExpirePending has to pass over
    // it.
    record.timeout = TPendingRequest::kNeverExpires;
    record.path = PendingPath::kHttp;
    record.reply = RefPtr<THttpStreamReply>(reply);
    record.url = address;
    AddPending(std::move(record));
    // The idle time-out and the address override hold for this first request; FollowRedirect does
    // not pass them on.
    const std::int32_t idleMs = target ? target->idleTimeoutMs : 0;
    const std::string override = target ? target->addressOverride : std::string();
    if (http_->HttpRequest(address, true, packetId, std::nullopt, proxy, {}, reply, std::move(sent), false, idleMs,
                           override)) {
        return true;
    }
    RemovePending(packetId);
    return false;
}

void Network::SetRecvQuota(std::int64_t linkId, std::int64_t quota) { http_->SetRecvQuota(linkId, quota); }

// Only the value 1 pauses; every other value resumes.
void Network::PauseRecv(std::int64_t linkId, std::uint8_t pause) { http_->SetRecvPaused(linkId, pause == 1); }

// Works out the route of one request and returns its proxy. It must be called without
// configMutex_, which it takes itself, also through GetUserAgentSuffix. Callers send to and store
// the URL as it stands afterwards, since a carrier route may have replaced it.
THttpProxy Network::PrepareHttp(std::string& url, HeaderList& headers, bool appHeaders) {
    TCarrierRoute route;
    bool routed = false;
    if (appHeaders && carrierFlag_ != 0) {
        // The hook is copied under the lock and called outside it, so it may itself use the
        // setters and getters that take configMutex_.
        CarrierHook hook;
        {
            const std::lock_guard lock(configMutex_);
            hook = carrierHook_;
        }
        if (hook) {
            hook(url, &route);
            // A route counts only with a URL or a proxy host; headers alone are dropped with it.
            routed = !route.url.empty() || !route.proxyHost.empty();
        }
    }
    if (appHeaders && userAgentHeader_ != 0) {
        headers.emplace_back(kAgentHeader, http_->GetUserAgent() + kAgentHeaderTail);
    }
    // Set anew for each request, because the network-type name, proxy or carrier flag may have
    // changed since the last one.
    http_->SetUserAgentSuffix(GetUserAgentSuffix());

    if (!routed) {
        const std::lock_guard lock(configMutex_);
        return httpProxy_.IsHttp() ? httpProxy_ : THttpProxy{};
    }
    if (!route.url.empty()) url = route.url;
    headers.insert(headers.end(), route.headers.begin(), route.headers.end());
    // A carrier route replaces the configured HTTP proxy altogether: one that names only a URL
    // goes out with a default proxy value.
    THttpProxy proxy;
    if (!route.proxyHost.empty()) {
        proxy.type = THttpProxy::kHttp;
        proxy.host = route.proxyHost;
        proxy.port = route.proxyPort;
    }
    return proxy;
}

// Copies what it needs from the record under the lock, then calls the reply and the client outside
// it. On false OnPacket delivers the redirect as the answer and removes the record.
bool Network::FollowRedirect(const TRecvPacket& packet) {
    RefPtr<THttpStreamReply> reply;
    std::string base;
    bool capped = false;
    {
        const std::lock_guard lock(tableMutex_);
        const auto found = pending_.find(packet.packetId);
        // Nobody waits for an answer any more: nothing to follow it for.
        if (found == pending_.end() || found->second.path != PendingPath::kHttp) return false;
        // This reference keeps the reply alive even if the record is removed while the lock is
        // free.
        reply = found->second.reply;
        base = found->second.url;
        // Counted from zero, the tenth redirect is still followed and the eleventh is refused.
        capped = ++found->second.redirects > kMaxRedirects;
    }
    bool started = false;
    if (!capped) {
        // Starts empty: HttpRequest stores no headers in the record, so those of the first request
        // are not sent again from here.
        HeaderList headers;
        bool appHeaders = false;
        if (reply) {
            reply->OnRedirect(packet.packetId, packet.location, headers, {packet.hostHeader, packet.addressText});
            appHeaders = reply->GetAppHeaders();
        }
        std::string url = ResolveLocation(packet.location, base);
        const THttpProxy proxy = PrepareHttp(url, headers, appHeaders);
        {
            // Before the request: its answer may come before this returns.
            const std::lock_guard lock(tableMutex_);
            // Looked up again, because the record may have gone while the lock was free. The new
            // URL becomes the base for the next relative Location.
            if (const auto found = pending_.find(packet.packetId); found != pending_.end()) found->second.url = url;
        }
        started = http_->HttpRequest(url, true, packet.packetId, std::nullopt, proxy, {}, reply.get(),
                                     std::move(headers), false, 0, "");
    }
    // Only a streaming reply is told here; the function of a plain GET gets the redirect through
    // OnPacket instead.
    if (!started && reply) {
        reply->OnResponse(packet.packetId, kRedirectFailed, kRedirectFailedStatus, -1, -1, {},
                          {packet.hostHeader, packet.addressText});
    }
    return started;
}

}  // namespace communicate::detail
