/*
 * Chooses between a peer-to-peer and an HTTP protocol object and builds it. `SetNetworkState`
 * condenses the network's state and name into three flags, which the create methods consult later
 * together with the proxy type, the source and the hash. `CreateProtocol` weighs both ways and
 * falls back to HTTP, whereas the other two create methods offer one way or a null pointer.
 * Building itself is left to `MakeP2p` and `MakeHttp`, and the online and wake calls go straight
 * to the network.
 */
#include "engine/download/protocol/ProtocolFactory.h"

#include "engine/download/protocol/DownProtocolHttp.h"
#include "engine/download/protocol/DownProtocolP2P.h"
#include "engine/download/stream/ResourcePrefix.h"
#include "engine/net/common/Log.h"
#include "engine/net/common/StringFormat.h"
#include "engine/net/common/ToLower.h"
#include "engine/net/http/THttpProxy.h"
#include "engine/net/network/Network.h"

namespace engine {
namespace {

constexpr std::int32_t kMobileNetwork = 2;
constexpr std::int32_t kRestrictedSource = 2;
// A 2G link drops connections so often that HTTP must tolerate twice as many.
constexpr std::int32_t kConnectFailLimit = 7;
constexpr std::int32_t k2GConnectFailLimit = 14;

// The first URL alone decides for the whole list; an empty list answers false, so callers test for
// that separately.
bool IsP2pResource(const std::vector<std::string>& urls) {
    return !urls.empty() && urls.front().starts_with(kP2pResourcePrefix);
}

}  // namespace

ProtocolFactory::ProtocolFactory(communicate::Network& network, plimo_p2p::CFtpManager& manager, TaskPool& pool)
    : network_(network), manager_(manager), pool_(pool) {}

// The mobile policy is read here and not when a protocol is created, so a new policy takes effect
// with the next call of this method. Until the first call peer-to-peer stays disallowed.
void ProtocolFactory::SetNetworkState(std::int32_t state, const std::string& name) {
    wap_ = false;
    is2G_ = false;
    // Any state but mobile, 0 included, allows peer-to-peer whatever the policy says.
    if (state != kMobileNetwork) {
        p2pAllowed_ = true;
        return;
    }
    // True just for a mobile network without a name under a nonzero policy. The tagged branches
    // below need a non-empty name, so `base` is false in them: 2G then refuses peer-to-peer, 3G
    // allows it under policy 1 alone, 4G under any positive policy. With policy 2, "net:3g," is
    // refused and "net:4g," allowed. A name without a known tag is refused too.
    const bool base = name.empty() && mobilePolicy_ != 0;
    const std::string lowered = ToLower(name);
    // Needs at least one character before the ending, so the bare name "wap" does not count.
    wap_ = lowered.size() > 3 && lowered.ends_with("wap");
    if (lowered.find("net:2g,") != std::string::npos) {
        is2G_ = true;
        p2pAllowed_ = base;
    } else if (lowered.find("net:3g,") != std::string::npos) {
        p2pAllowed_ = mobilePolicy_ == 1 || base;
    } else if (lowered.find("net:4g,") != std::string::npos) {
        p2pAllowed_ = mobilePolicy_ > 0 || base;
    } else {
        p2pAllowed_ = base;
    }
}

std::shared_ptr<IDownProtocol> ProtocolFactory::CreateProtocol(const std::vector<std::string>& urls,
                                                               const std::string& urlText, const std::string& extension,
                                                               const std::string& p2pHash, std::int32_t source,
                                                               std::int32_t kind, bool speedUp, std::int32_t quality,
                                                               std::int64_t bitRate) const {
    // Pure means there is no HTTP address to fall back on.
    const bool pure = urls.empty() || IsP2pResource(urls);
    const bool proxy = HttpProxyInForce();
    // Speeding up means giving up peer-to-peer in favour of HTTP, so the wish is ignored where
    // HTTP is impossible.
    const bool speedup = speedUp && !pure;
    const bool cannotUseP2p = p2pHash.empty() || proxy || !p2pAllowed_ || speedup || SourceForbidden(source);
    common::Log(common::StringFormat(
                    "engine:factory-create:bCannotUseP2p:%d purep2p:%d bhttpproxy:%d speedup:%d hash:%s source:%d",
                    cannotUseP2p, pure, proxy, speedup, p2pHash.c_str(), source),
                "", 0);
    // With an HTTP URL and an HTTP proxy in force this yields an HTTP protocol; with no URL and an
    // empty hash it yields null.
    if (cannotUseP2p) return pure ? nullptr : MakeHttp(urls, urlText, extension);
    if (urls.empty()) {
        // The list is given one made-up entry, the resource prefix followed by the hash, so the
        // protocol has a first URL.
        return MakeP2p({std::string(kP2pResourcePrefix) + p2pHash}, urlText, extension, p2pHash, source, kind, quality,
                       bitRate);
    }
    return MakeP2p(urls, urlText, extension, p2pHash, source, kind, quality, bitRate);
}

// Applies the same bans as `CreateProtocol` apart from the speed-up wish, but answers null instead
// of turning to HTTP. The protocol starts with an empty URL list.
std::shared_ptr<IDownProtocol> ProtocolFactory::CreateP2pProtocol(const std::string& extension,
                                                                  const std::string& p2pHash, std::int32_t source,
                                                                  std::int32_t kind, std::int32_t quality,
                                                                  std::int64_t bitRate) const {
    if (p2pHash.empty() || !p2pAllowed_ || HttpProxyInForce() || SourceForbidden(source)) return nullptr;
    return MakeP2p({}, "", extension, p2pHash, source, kind, quality, bitRate);
}

// Peer-to-peer policy, proxy and source play no part here; the one condition is a first URL that
// HTTP can fetch.
std::shared_ptr<IDownProtocol> ProtocolFactory::CreateHttpProtocol(const std::vector<std::string>& urls,
                                                                   const std::string& urlText,
                                                                   const std::string& extension) const {
    if (urls.empty() || IsP2pResource(urls)) return nullptr;
    return MakeHttp(urls, urlText, extension);
}

bool ProtocolFactory::IsOnline() const { return network_.IsOnline(); }

void ProtocolFactory::Wake() { network_.Wake(); }

// Asked anew for each creation, so a proxy change counts from the next protocol on. Other proxy
// types do not rule out peer-to-peer.
bool ProtocolFactory::HttpProxyInForce() const { return network_.GetProxyType() == communicate::THttpProxy::kHttp; }

bool ProtocolFactory::SourceForbidden(std::int32_t source) const {
    return source == kRestrictedSource && source2Permission_ == 0;
}

std::shared_ptr<IDownProtocol> ProtocolFactory::MakeP2p(const std::vector<std::string>& urls,
                                                        const std::string& urlText, const std::string& extension,
                                                        const std::string& p2pHash, std::int32_t source,
                                                        std::int32_t kind, std::int32_t quality,
                                                        std::int64_t bitRate) const {
    // The argument order differs from this method's: `urlText` goes in as the address hints and
    // `extension` moves behind `bitRate`. Shared ownership from the start is required, as the
    // protocol hands out weak references to itself.
    return std::make_shared<DownProtocolP2P>(urls, urlText, p2pHash, source, kind, quality, bitRate, extension,
                                             manager_, pool_);
}

std::shared_ptr<IDownProtocol> ProtocolFactory::MakeHttp(const std::vector<std::string>& urls,
                                                         const std::string& urlText,
                                                         const std::string& extension) const {
    // The failure limit is fixed at creation, 14 while the 2G flag is set and 7 otherwise; a later
    // `SetNetworkState` does not change it for this protocol.
    return std::make_shared<DownProtocolHttp>(urls, urlText, extension, wap_,
                                              is2G_ ? k2GConnectFailLimit : kConnectFailLimit, network_, pool_);
}

}  // namespace engine
