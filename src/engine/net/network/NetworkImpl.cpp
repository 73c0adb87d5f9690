/*
 * Keeps the network's settings and answers the simple queries about them. Most setters store a
 * value under configMutex_ or pass it to the HTTP client, the resolver or the server groups, and
 * the getters hand out copies. The UDP channel and the server groups are reached through Channel
 * and Groups, which copy a shared pointer under partsMutex_, so an object in use outlives its
 * replacement. Before the groups exist, their queries answer -1, 0 or false.
 */
#include "engine/net/network/NetworkImpl.h"

#include "engine/net/address/LocalAddress.h"
#include "engine/net/common/ThreadWrapper.h"
#include "engine/net/dns/DNS.h"
#include "engine/net/http/HttpClient.h"
#include "engine/net/server/ServerTypeKey.h"
#include "engine/net/server/TServerGroup.h"
#include "engine/net/udp/UdpChannel.h"

namespace communicate::detail {

Network::Network(plimo::App* app) : app_(app), dns_(std::make_unique<DNS>()), http_(std::make_unique<HttpClient>()) {
    // The client is given a bare pointer. Members are destroyed in reverse order of declaration,
    // so the client goes before the resolver it points to.
    http_->SetDns(dns_.get());
}

Network::~Network() { Stop(true); }

void Network::SetConfig(const TNetworkConfig& config) {
    const std::lock_guard lock(configMutex_);
    config_ = config;
}

void Network::SetHttpProxy(const communicate::THttpProxy& proxy) {
    const std::lock_guard lock(configMutex_);
    httpProxy_ = proxy;
}

void Network::SetProxy(const TProxyConfig& proxy) {
    bool changed = false;
    {
        const std::lock_guard lock(configMutex_);
        // Compared before the old value is overwritten. The label is left out, as it only shows in
        // the user agent: a new label alone keeps the connections open.
        changed = proxy.type != proxy_.type || proxy.host != proxy_.host || proxy.port != proxy_.port ||
                  proxy.headers != proxy_.headers;
        proxy_ = proxy;
    }
    // Connections made through the old proxy would go on using it.
    if (changed) http_->CloseOutgoing();
}

void Network::SetCarrierHook(CarrierHook hook) {
    const std::lock_guard lock(configMutex_);
    // A call already under way in PrepareHttp goes on with its own copy of the old hook, so what
    // that hook captured may still be in use after this returns.
    carrierHook_ = std::move(hook);
}

void Network::SetSendHook(SendHook hook) {
    const std::lock_guard lock(configMutex_);
    sendHook_ = std::move(hook);
}

void Network::SetHttpStatusHook(HttpStatusHook hook) { http_->SetStatusHook(std::move(hook)); }

void Network::SetUserAgent(const std::string& agent) { http_->SetUserAgent(agent); }

void Network::SetSendStallTimeout(std::int32_t ms) { http_->SetSendStallTimeout(ms); }

void Network::SetNetTypeName(const std::string& name) {
    const std::lock_guard lock(configMutex_);
    netTypeName_ = name;
}

void Network::SetAddressFamilyMode(std::int32_t mode) { DNS::SetFamilyMode(mode); }

void Network::SetServerList(const std::string& text) {
    if (const std::shared_ptr<TServerGroup> groups = Groups()) groups->SetList(text, 1);
}

void Network::SetServerTypeKey(const std::vector<std::int32_t>& types, std::int32_t key) {
    // The qualifier matters: the bare name would find this member function and call itself without
    // end.
    detail::SetServerTypeKey(types, key);
}

void Network::SetLocalAddrList(const std::string& list) {
    // Picked and converted before the lock is taken, which then covers just the assignment.
    const TInAddr address = TInAddr::FromIPv4String(common::PickLocalIPv4(list));
    const std::lock_guard lock(configMutex_);
    localAddr_ = address;
}

void Network::SetIdText(const std::string& text) {
    const std::lock_guard lock(configMutex_);
    idText_ = text;
}

void Network::SetOnline(std::uint8_t online) {
    // The two values are separate atomics, so a reader may briefly see the network online with the
    // earlier NAT type. Going offline leaves the NAT type alone.
    online_ = online;
    // A network back online has not been checked yet.
    if (online != 0) natType_ = 3;
}

bool Network::CallSendHook(std::int64_t value, const void* pointer, const SendHookCallback& callback,
                           const TSockAddr& target) const {
    // Copied so that the hook runs without configMutex_ and may call back into the settings.
    SendHook hook;
    {
        const std::lock_guard lock(configMutex_);
        hook = sendHook_;
    }
    if (!hook) return false;
    hook(target, value, pointer, callback);
    // True says that a hook was there and was called, not that anything was sent.
    return true;
}

std::int32_t Network::GetServerIndex(std::int32_t type) const {
    const std::shared_ptr<TServerGroup> groups = Groups();
    // Gives -1 until the worker has set the started flag, even when the groups already exist.
    return started_ && groups ? groups->CurrentIndex(type) : -1;
}

std::int32_t Network::NextServerIndex(std::int32_t type, std::int32_t index) const {
    const std::shared_ptr<TServerGroup> groups = Groups();
    return started_ && groups ? groups->NextIndex(type, index) : -1;
}

std::int32_t Network::GetServerCount(std::int32_t type) const {
    const std::shared_ptr<TServerGroup> groups = Groups();
    // Unlike the index queries this does not wait for the started flag, so it counts as soon as
    // there are groups.
    return groups ? groups->Count(type) : 0;
}

void Network::ReportServer(std::int32_t seed, std::int32_t type, const std::string& address, std::int32_t index) const {
    const std::shared_ptr<TServerGroup> groups = Groups();
    if (started_ && groups) groups->Report(seed, type, address, index);
}

bool Network::IsServerAddress(std::int32_t type, const TInAddr& address) const {
    const std::shared_ptr<TServerGroup> groups = Groups();
    // The groups compare text, so the address is passed in its printed form.
    return groups && groups->HoldsAddress(type, address.ToString());
}

std::int32_t Network::GetProxyType() const {
    const std::lock_guard lock(configMutex_);
    // The general proxy wins: types 0 and 1 give 1, types 2 and 1 give 2. One lock covers both
    // reads, so they belong to the same moment.
    return proxy_.type != 0 ? proxy_.type : httpProxy_.type;
}

TInAddr Network::GetLocalAddr() const {
    const std::lock_guard lock(configMutex_);
    return localAddr_;
}

std::string Network::GetWorkDir() const {
    const std::lock_guard lock(configMutex_);
    return config_.workDir;
}

std::string Network::GetIdText() const {
    const std::lock_guard lock(configMutex_);
    return idText_;
}

std::string Network::GetUserAgent() const { return http_->GetUserAgent(); }

// With the name "wifi" and a general proxy labelled "p" the result is "-wifi-p"; without that
// proxy but with the carrier flag set it is "-wifi-UNI". The HTTP proxy plays no part, and with
// nothing set the suffix is empty.
std::string Network::GetUserAgentSuffix() const {
    const std::lock_guard lock(configMutex_);
    std::string suffix;
    if (!netTypeName_.empty()) suffix += "-" + netTypeName_;
    if (proxy_.type != 0) {
        suffix += "-" + proxy_.label;
    } else if (carrierFlag_ != 0) {
        suffix += "-UNI";
    }
    return suffix;
}

std::int32_t Network::GetReceiveBuffer() const {
    const std::shared_ptr<UdpChannel> channel = Channel();
    return channel ? channel->GetReceiveBuffer() : 0;
}

// Null while no channel is open, so callers must test the result. They should hold the copy for as
// long as they use the channel.
std::shared_ptr<UdpChannel> Network::Channel() const {
    const std::lock_guard lock(partsMutex_);
    return channel_;
}

std::shared_ptr<TServerGroup> Network::Groups() const {
    const std::lock_guard lock(partsMutex_);
    return groups_;
}

}  // namespace communicate::detail
