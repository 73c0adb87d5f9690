/*
 * Presents the public network interface as a thin layer over detail::Network, held in impl_.
 * Nearly every call passes its arguments straight on and hands the result back, so state, locking
 * and failure rules live in the implementation. The queries about the host application go one step
 * further, through GetApp to the App given at construction. Only the two checksum helpers at the
 * end compute anything here.
 */
#include "engine/net/network/Network.h"

#include "engine/net/common/ToLower.h"
#include "engine/net/network/NetworkImpl.h"

namespace communicate {

// The app is passed on as a bare pointer and not owned, so the host has to outlive this object.
Network::Network(plimo::App* app) : impl_(std::make_unique<detail::Network>(app)) {}

// Defined where NetworkImpl.h is included, because destroying impl_ needs the complete type of
// detail::Network.
Network::~Network() = default;

void Network::SetConfig(const TNetworkConfig& config) { impl_->SetConfig(config); }
void Network::SetHttpProxy(const THttpProxy& proxy) { impl_->SetHttpProxy(proxy); }
void Network::SetProxy(const TProxyConfig& proxy) { impl_->SetProxy(proxy); }
void Network::SetCarrierFlag(std::int32_t flag) { impl_->SetCarrierFlag(flag); }
// Hooks arrive by value and are moved on, which spares a second copy of whatever the callable
// captured.
void Network::SetCarrierHook(CarrierHook hook) { impl_->SetCarrierHook(std::move(hook)); }
void Network::SetUserAgentHeader(std::uint8_t flag) { impl_->SetUserAgentHeader(flag); }
void Network::SetSendHook(SendHook hook) { impl_->SetSendHook(std::move(hook)); }
void Network::SetHttpStatusHook(HttpStatusHook hook) { impl_->SetHttpStatusHook(std::move(hook)); }
void Network::SetUserAgent(const std::string& agent) { impl_->SetUserAgent(agent); }
void Network::SetSendStallTimeout(std::int32_t ms) { impl_->SetSendStallTimeout(ms); }
void Network::SetNetTypeName(const std::string& name) { impl_->SetNetTypeName(name); }
// Called on the class and not through impl_, so the mode is not tied to this instance; setting it
// on one Network can affect others in the process.
void Network::SetAddressFamilyMode(std::int32_t mode) { detail::Network::SetAddressFamilyMode(mode); }
void Network::SetServerList(const std::string& text) { impl_->SetServerList(text); }
// Also a call on the class: the key for these types does not belong to one instance.
void Network::SetServerTypeKey(const std::vector<std::int32_t>& types, std::int32_t key) {
    detail::Network::SetServerTypeKey(types, key);
}
void Network::SetLocalAddrList(const std::string& list) { impl_->SetLocalAddrList(list); }
void Network::SetIdText(const std::string& text) { impl_->SetIdText(text); }
void Network::SetNatType(std::int32_t type) { impl_->SetNatType(type); }
void Network::SetOnline(std::uint8_t online) { impl_->SetOnline(online); }

bool Network::Start() { return impl_->Start(); }
// Any non-zero value counts as a request to wait, so 2 behaves like 1. Other byte flags, such as
// those of SetOnline and PauseRecv, are passed on unconverted.
bool Network::Stop(std::uint8_t wait) { return impl_->Stop(wait != 0); }
void Network::Reset() { impl_->Reset(); }
void Network::Wake() { impl_->Wake(); }

bool Network::AddHandler(std::uint16_t messageId, HandlerFunc function, void* context) {
    return impl_->AddHandler(messageId, function, context);
}
bool Network::RemoveHandler(std::uint16_t messageId, HandlerFunc function, void* context) {
    return impl_->RemoveHandler(messageId, function, context);
}
// The same path as SendToServerAt with the index fixed at -1, so a change to that method in the
// implementation affects both.
bool Network::SendToServer(std::int32_t seed, std::int32_t type, const std::uint8_t* data, std::int32_t length) {
    return impl_->SendToServerAt(seed, type, data, length, -1);
}
bool Network::SendToServerAt(std::int32_t seed, std::int32_t type, const std::uint8_t* data, std::int32_t length,
                             std::int32_t index) {
    return impl_->SendToServerAt(seed, type, data, length, index);
}
bool Network::SendToAllServers(std::int32_t seed, std::int32_t type, const std::uint8_t* data, std::int32_t length,
                               std::int32_t index) {
    return impl_->SendToAllServers(seed, type, data, length, index);
}
bool Network::SendToHost(const std::string& host, std::int32_t port, const std::uint8_t* data, std::int32_t length) {
    return impl_->SendToHost(host, port, data, length);
}
// Pointers and lengths are neither checked nor copied at this level; a null pointer or a negative
// length reaches the implementation as given. The same holds for the other send calls and Request.
bool Network::SendTo(const std::uint8_t* data, std::int32_t length, void* context, std::uint32_t flags,
                     const TSockAddr& target) {
    return impl_->SendTo(data, length, context, flags, target);
}
bool Network::Request(std::int32_t seed, std::int32_t type, const std::uint8_t* data, std::int32_t length,
                      ResponseFunc function, void* context) {
    return impl_->Request(seed, type, data, length, function, context);
}
bool Network::CallSendHook(std::int64_t value, const void* pointer, const SendHookCallback& callback,
                           const TSockAddr& target) const {
    return impl_->CallSendHook(value, pointer, callback, target);
}
void Network::OnRecvData(const std::vector<std::uint8_t>& bytes) { impl_->OnRecvData(bytes); }
// The registration goes to the caller and no copy is kept here, so its lifetime is in the caller's
// hands.
detail::ForwardTargets::Registration Network::AddForwardTarget(const TSockAddr& peer) {
    return impl_->AddForwardTarget(peer);
}

bool Network::HttpGet(const std::string& url, ResponseFunc function, void* context) {
    return impl_->HttpGet(url, function, context);
}
bool Network::HttpRequest(const std::string& url, THttpStreamReply* reply, const HeaderList& headers,
                          const TConnectTarget* target) {
    return impl_->HttpRequest(url, reply, headers, target);
}
void Network::SetRecvQuota(std::int64_t linkId, std::int64_t quota) { impl_->SetRecvQuota(linkId, quota); }
void Network::PauseRecv(std::int64_t linkId, std::uint8_t pause) { impl_->PauseRecv(linkId, pause); }
bool Network::AddLocalServer(HttpResponseProcessor* processor) { return impl_->AddLocalServer(processor); }
bool Network::RemoveLocalServer(HttpResponseProcessor* processor) { return impl_->RemoveLocalServer(processor); }
std::string Network::GetLocalServerAddr() const { return impl_->GetLocalServerAddr(); }

std::int32_t Network::GetServerIndex(std::int32_t type) const { return impl_->GetServerIndex(type); }
std::int32_t Network::NextServerIndex(std::int32_t type, std::int32_t index) const {
    return impl_->NextServerIndex(type, index);
}
std::int32_t Network::GetServerCount(std::int32_t type) const { return impl_->GetServerCount(type); }
void Network::ReportServer(std::int32_t seed, std::int32_t type, const std::string& address, std::int32_t index) const {
    impl_->ReportServer(seed, type, address, index);
}

bool Network::IsServerAddress(std::int32_t type, const TInAddr& address) const {
    return impl_->IsServerAddress(type, address);
}

// Each getter asks the implementation afresh. Two calls in a row are not one snapshot: the state
// may change between IsStarted and GetLocalPort if another thread stops the network.
bool Network::IsStarted() const { return impl_->IsStarted(); }
bool Network::IsOnline() const { return impl_->IsOnline(); }
std::int32_t Network::GetProxyType() const { return impl_->GetProxyType(); }
std::int32_t Network::GetNatType() const { return impl_->GetNatType(); }
std::int32_t Network::GetLocalPort() const { return impl_->GetLocalPort(); }
std::int32_t Network::GetReceiveBuffer() const { return impl_->GetReceiveBuffer(); }
TInAddr Network::GetLocalAddr() const { return impl_->GetLocalAddr(); }
std::string Network::GetWorkDir() const { return impl_->GetWorkDir(); }
std::string Network::GetIdText() const { return impl_->GetIdText(); }
std::string Network::GetUserAgent() const { return impl_->GetUserAgent(); }
std::string Network::GetUserAgentSuffix() const { return impl_->GetUserAgentSuffix(); }

// These queries run the host's own code on the calling thread, and nothing is cached here. A
// caller needing a consistent value, for instance the peer id across a login, should read it once
// and keep it.
std::uint16_t Network::GetAppId() const { return impl_->GetApp().GetAppId(); }
std::uint16_t Network::GetAppVersion() const { return impl_->GetApp().GetAppVersion(); }
std::uint16_t Network::GetAppChannelId() const { return impl_->GetApp().GetAppChannelId(); }
std::string Network::GetMachineId() const { return impl_->GetApp().GetMachineId(); }
std::pair<std::int64_t, std::int64_t> Network::GetAppPair() const { return impl_->GetApp().GetAppPair(); }
std::int64_t Network::GetPeerId() const { return impl_->GetApp().GetPeerId(); }
TInAddr Network::GetPublicAddr() const { return impl_->GetApp().GetPublicAddr(); }
std::int32_t Network::GetPublicPort() const { return impl_->GetApp().GetPublicPort(); }
std::vector<std::uint8_t> Network::GetAppList() const { return impl_->GetApp().GetAppList(); }
std::int64_t Network::GetAppCounterBase() const { return impl_->GetApp().GetAppCounterBase(); }
std::uint8_t Network::GetAppByteValue() const { return impl_->GetApp().GetAppByteValue(); }
std::uint16_t Network::GetAppShortValue() const { return impl_->GetApp().GetAppShortValue(); }
std::string Network::GetAppText() const { return impl_->GetApp().GetAppText(); }

// Adds up the lower-cased bytes, skipping spaces and hyphens, so spelling variants of an
// identifier agree: "00-1A", "00 1a" and "001A" all give 48 + 48 + 49 + 97 = 242. Order does not
// count either, so "ab" and "ba" collide; the sum cannot serve as a unique key.
std::int32_t Network::TextSum(const std::string& text) {
    std::int32_t sum = 0;
    for (const char c : ToLower(text)) {
        // The cast keeps bytes from 0x80 up positive where char is signed: 0xE9 adds 233, not -23.
        if (c != ' ' && c != '-') sum += static_cast<unsigned char>(c);
    }
    return sum;
}

// Plain sum without wrapping at a byte: {1, 255} gives 256. Null data or a length of 0 or less
// gives 0. The total is a signed 32-bit value, which holds at least 8'421'504 bytes of 255; longer
// input could overflow it.
std::int32_t Network::ByteSum(const std::uint8_t* data, std::int32_t length) {
    std::int32_t sum = 0;
    for (std::int32_t i = 0; data && i < length; ++i) sum += data[i];
    return sum;
}

}  // namespace communicate
