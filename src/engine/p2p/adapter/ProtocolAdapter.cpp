/*
 * Translates between the download manager and the packets of two protocol families, with `family_`
 * deciding which packets are built and which message ids are listened to. `Attach` must come
 * first: it supplies the network that the send methods need and registers `OnMessage`, which
 * passes incoming messages to `Receive` for parsing and delivery to the callback. Outgoing
 * requests are built here and leave through `SendToServers`, `SendToPeer` or, for call-me packets,
 * a relay, a server or the send hook. Return values differ: the source queries answer true on
 * success, `SendConnectRequest` and `SendCallMe` answer false on success, and `SendDataRequest`
 * answers a count.
 */
#include "engine/p2p/adapter/ProtocolAdapter.h"

#include "engine/net/common/TickCount.h"
#include "engine/net/network/Network.h"
#include "engine/p2p/adapter/IP2PDownloaderCallback.h"
#include "engine/p2p/adapter/ITransmitProvider.h"
#include "engine/p2p/packet/FirstFamilyPackets.h"
#include "engine/p2p/packet/Padding.h"
#include "engine/p2p/packet/SecondFamilyPackets.h"
#include "engine/p2p/packet/SourceLists.h"
#include "engine/p2p/source/DownloadSource.h"

#include <array>
#include <optional>

namespace plimo_p2p::detail {

namespace push = mobilep2p::push;

namespace {

constexpr std::array<std::uint16_t, 4> kFirstFamilyIds = {push::kIdSourceQuery, push::kIdSourceQueryEx,
                                                          push::kIdConnectReplyV1, push::kIdBlockDataV1};
constexpr std::array<std::uint16_t, 4> kSecondFamilyIds = {push::kIdSourceQueryV2, push::kIdConnectReply, push::kIdData,
                                                           push::kIdPushData};
// The union of the two lists above, used for removal. An id added to either list must be added
// here too, or the network would keep a handler that points to a destroyed adapter.
constexpr std::array<std::uint16_t, 8> kAllIds = {
    push::kIdSourceQuery,   push::kIdConnectReplyV1, push::kIdBlockDataV1, push::kIdSourceQueryEx,
    push::kIdSourceQueryV2, push::kIdConnectReply,   push::kIdData,        push::kIdPushData};

// Both parts are needed for a target that can be reached; an address with port 0 counts as not
// set.
bool IsSet(const communicate::TInAddr& address, std::uint16_t port) { return !address.IsAny() && port != 0; }

std::int32_t Length(const std::vector<std::uint8_t>& packet) { return static_cast<std::int32_t>(packet.size()); }

}  // namespace

ProtocolAdapter::ProtocolAdapter(std::int32_t family) : family_(family) {}

// Takes the handlers back because they carry `this` as their context. An adapter that was never
// attached has nothing to remove.
ProtocolAdapter::~ProtocolAdapter() {
    communicate::Network* const network = network_.load();
    if (!network) return;
    for (const std::uint16_t id : kAllIds) network->RemoveHandler(id, &ProtocolAdapter::OnMessage, this);
}

// `network` must not be null, as it is used without a check.
void ProtocolAdapter::Attach(communicate::Network* network) {
    // Stored before the handlers are registered, because a message may arrive as soon as the first
    // one is in place and `FromServer` needs the network to check it.
    network_ = network;
    // Any family value other than `kFirstFamily` is treated as the second family, here and in the
    // send methods.
    const auto& ids = family_ == kFirstFamily ? kFirstFamilyIds : kSecondFamilyIds;
    for (const std::uint16_t id : ids) network->AddHandler(id, &ProtocolAdapter::OnMessage, this);
}

std::int32_t ProtocolAdapter::GetServerType() const {
    return family_ == kFirstFamily ? kFirstFamilyServerType : kSecondFamilyServerType;
}

// A plain function pointer carries no object, so the adapter comes back through `context`, which
// is the `this` given to `AddHandler`.
void ProtocolAdapter::OnMessage(void* context, std::uint16_t messageId, communicate::TMessage* message) {
    if (!context || !message) return;
    static_cast<ProtocolAdapter*>(context)->Receive(messageId, *message);
}

void ProtocolAdapter::Receive(std::uint16_t messageId, const communicate::TMessage& message) {
    // Loaded once, so the null check and the later calls see the same pointer even if it is
    // replaced meanwhile. Without a callback the message is dropped before any parsing.
    IP2PDownloaderCallback* const callback = callback_.load();
    if (!callback) return;
    switch (messageId) {
        case push::kIdSourceQuery:
        case push::kIdSourceQueryEx:
        case push::kIdSourceQueryV2: {
            const std::int32_t type =
                messageId == push::kIdSourceQueryV2 ? kSecondFamilyServerType : kFirstFamilyServerType;
            // Anyone who reaches the port could otherwise point downloads at
            // peers of their choosing, or fail them with forged refusals.
            if (!FromServer(message, type)) return;
            const TResponseSourceInfo info = messageId == push::kIdSourceQuery     ? push::ParseSourceList(message)
                                             : messageId == push::kIdSourceQueryEx ? push::ParseSourceListEx(message)
                                                                                   : push::ParseSourceListV2(message);
            // For two of the three list kinds any status other than "sources follow" ends here.
            // The extended list is passed on with whatever status it has, so its receiver must
            // look at `info.status` itself.
            if (messageId != push::kIdSourceQueryEx && info.status != push::kStatusSourcesFollow) return;
            callback->OnReceiveSeaFile(info);
            return;
        }
        case push::kIdConnectReplyV1:
        case push::kIdConnectReply: {
            TResponseSetSumID reply;
            if (messageId == push::kIdConnectReplyV1) push::ParseConnectReplyV1(message, reply);
            else push::ParseConnectReply(message, reply);
            // The arrival time is taken here rather than by the receiver, which only queues the
            // record; time spent in that queue would otherwise be added to it.
            callback->OnReceiveCheckSum(reply, common::GetTickCount());
            return;
        }
        case push::kIdBlockDataV1:
        case push::kIdData:
        case push::kIdPushData: {
            TResponseBlockData block;
            const bool parsed = messageId == push::kIdBlockDataV1 ? push::ParseBlockDataV1(message, block)
                                                                  : push::ParseBlockData(message, block);
            // A block that does not parse is dropped without a report. The record is moved, so
            // `block` must not be used after this call.
            if (parsed) callback->OnReceivePushResponse(0, std::move(block));
            return;
        }
        default: return;
    }
}

// Without a network no sender can be confirmed, so the answer is false and the source list is
// dropped.
bool ProtocolAdapter::FromServer(const communicate::TMessage& message, std::int32_t serverType) const {
    const communicate::Network* const network = network_.load();
    return network && network->IsServerAddress(serverType, message.source.addr);
}

// Numbers the second family's peer packets. The lock covers both the first draw and the increment,
// so two threads cannot get the same number or draw two starts.
std::int64_t ProtocolAdapter::NextSequence() {
    const std::lock_guard lock(sequenceMutex_);
    // 0 means not started, so a negative run that climbs back to 0 draws a new start. A random
    // value of 0x12345 gives the start 0x23450000, and the first number handed out is 0x23450001.
    if (sequence_ == 0) {
        // Shifted unsigned, so that no start overflows a signed int.
        const std::uint32_t shifted = push::RandomValue() << 16;
        sequence_ = static_cast<std::int32_t>(shifted);
    }
    // The start may be negative. Callers cast the result to 64 bits unsigned, which extends the
    // sign: a start of 0x80000000 yields 0xFFFFFFFF80000001 as the first number.
    return ++sequence_;
}

bool ProtocolAdapter::SendToServers(std::int32_t seed, std::int32_t serverIndex,
                                    const std::vector<std::uint8_t>& packet, bool toAllServers) {
    communicate::Network* const network = network_.load();
    // An empty packet is treated as one that could not be built and is not sent.
    if (!network || packet.empty()) return false;
    const std::int32_t type = GetServerType();
    return toAllServers ? network->SendToAllServers(seed, type, packet.data(), Length(packet), serverIndex)
                        : network->SendToServerAt(seed, type, packet.data(), Length(packet), serverIndex);
}

bool ProtocolAdapter::SendSourceQuery(std::int32_t seed, std::int32_t serverIndex, common::HashBytes hash, bool focus,
                                      std::uint8_t downloadKind, std::uint8_t natType, bool toAllServers) {
    // The first family's query carries just the hash and the NAT type; `focus` and `downloadKind`
    // have no effect on it.
    if (family_ == kFirstFamily)
        return SendToServers(seed, serverIndex, push::BuildSourceQuery(hash, natType), toAllServers);
    const communicate::Network* const network = network_.load();
    // `SendToServers` checks for a network as well, but the fields below are read from it before
    // that call.
    if (!network) return false;
    push::SourceQuery query;
    const auto [first, second] = network->GetAppPair();
    query.appPair = {static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(second)};
    // Keeps the low 32 bits and extends their sign to 64: a counter base of 0x180000000 becomes
    // 0xFFFFFFFF80000000. Dropping the signed step would change the id on the wire.
    const auto counterLow = static_cast<std::int32_t>(static_cast<std::uint32_t>(network->GetAppCounterBase()));
    query.requesterId64 = static_cast<std::uint64_t>(static_cast<std::int64_t>(counterLow));
    query.appId = network->GetAppId();
    query.appVersion = network->GetAppVersion();
    query.appList = network->GetAppList();
    // The flag is inverted on the wire: 0 asks with focus, 1 without.
    query.option = focus ? 0 : 1;
    query.downloadKind = downloadKind;
    query.requesterId = static_cast<std::uint32_t>(network->GetPeerId());
    // The field is one byte wide: it carries the short value's low byte.
    query.appShortValue = static_cast<std::uint8_t>(network->GetAppShortValue());
    query.appText = network->GetAppText();
    query.natType = natType;
    // Copies as many bytes as `hash` holds, so `query.hash` must be at least that long.
    std::copy(hash.begin(), hash.end(), query.hash.begin());
    return SendToServers(seed, serverIndex, push::BuildSourceQueryV2(query), toAllServers);
}

// Takes a query the caller has already filled in and, unlike `SendSourceQuery`, adds nothing from
// the network; the family decides only the packet format.
bool ProtocolAdapter::SendFullSourceQuery(std::int32_t seed, std::int32_t serverIndex, const push::SourceQuery& query,
                                          bool toAllServers) {
    const std::vector<std::uint8_t> packet =
        family_ == kFirstFamily ? push::BuildSourceQueryEx(query) : push::BuildSourceQueryV2(query);
    return SendToServers(seed, serverIndex, packet, toAllServers);
}

bool ProtocolAdapter::SendToPeer(const DownloadSource& peer, const std::vector<std::uint8_t>& packet) {
    communicate::Network* const network = network_.load();
    if (!network || packet.empty()) return false;
    const TPeerInfo& info = peer.GetPeer();
    // The ordinary flags apply when UDP is enabled or the peer's NAT type is 255; the other set is
    // used when neither holds.
    const std::uint32_t flags = network->IsUdpEnabled() || info.natType == 255 ? kPeerSendFlags : kHttpPeerSendFlags;
    // The handle is the network's own connection id, handed back as given.
    void* const handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(peer.GetReplyHandle()));
    return network->SendTo(packet.data(), Length(packet), handle, flags, {info.addr, info.port});
}

bool ProtocolAdapter::SendConnectRequest(DownloadSource& peer, std::uint32_t requesterId, common::HashBytes hash,
                                         std::int64_t fileSize, std::uint8_t natType, std::uint64_t peerId,
                                         std::span<const std::uint16_t> extensionTags, std::uint64_t token) {
    // This format takes the file size as 32 bits, so a size of 5368709120 goes out as 1073741824.
    // The peer id, extension tags and token are not part of it, and no sequence number is used up.
    if (family_ == kFirstFamily) {
        return !SendToPeer(
            peer, push::BuildConnectRequestV1(requesterId, hash, static_cast<std::uint32_t>(fileSize), natType));
    }
    const auto sequence = static_cast<std::uint64_t>(NextSequence());
    // Remembered before the packet leaves, so a quick reply on the receive thread cannot come
    // ahead of it. The number stays with the peer even if the send fails.
    peer.RememberSequence(sequence);
    return !SendToPeer(peer, push::BuildConnectRequest(sequence, hash, static_cast<std::uint64_t>(fileSize), peerId,
                                                       natType, extensionTags, token));
}

std::int32_t ProtocolAdapter::SendDataRequest(DownloadSource& peer, std::uint32_t requesterId, common::HashBytes hash,
                                              std::span<const std::uint32_t> blocks, std::uint64_t requestValue,
                                              const push::PushRequest* pushRequest) {
    std::vector<std::uint8_t> packet;
    if (family_ == kFirstFamily) {
        packet = push::BuildDataRequestV1(requesterId, hash, blocks);
    } else {
        const std::int64_t sequence = NextSequence();
        // Turns the optional pointer into an optional value, so the builder sees "no push request"
        // instead of a null pointer.
        std::optional<push::PushRequest> request;
        if (pushRequest) request = *pushRequest;
        packet =
            push::BuildDataRequest(static_cast<std::uint64_t>(sequence), hash, requestValue, blocks,
                                   peer.TakePeerToken(), static_cast<std::uint32_t>(peer.GetReceivedKiB()), request);
        // Set for every second-family request, with or without a push request, and before sending,
        // so the id is in place when the first block arrives.
        peer.SetPushRequestId(static_cast<std::uint64_t>(sequence));
    }
    // 0 means that nothing went out. After a successful send the answer is 1 for a push request
    // and otherwise the number of blocks asked for, for example 8 for a list of eight.
    if (!SendToPeer(peer, packet)) return 0;
    return pushRequest ? 1 : static_cast<std::int32_t>(blocks.size());
}

bool ProtocolAdapter::SendCallMe(std::uint32_t requesterId, std::uint64_t peerId, common::HashBytes hash,
                                 std::int64_t fileSize, std::uint16_t port, const CallMeTarget& target) {
    communicate::Network* const network = network_.load();
    // True stands for failure in this method, so a missing network answers true.
    if (!network) return true;
    const communicate::TInAddr publicAddr = network->GetPublicAddr();
    const auto publicPort = static_cast<std::uint16_t>(network->GetPublicPort());
    if (family_ == kFirstFamily) {
        const std::vector<std::uint8_t> packet = push::BuildCallMeV1(
            requesterId, hash, static_cast<std::uint32_t>(fileSize), publicAddr, publicPort, target.peerId);
        // With a full address the packet goes through the transmitter, and a missing transmitter
        // is a failure rather than a reason to try the server. Without an address the server path
        // below is used, with the target's peer id as its first argument.
        if (IsSet(target.address, port)) {
            ITransmitProvider* const transmitter = transmitter_.load();
            if (!transmitter) return true;
            return !transmitter->Transmit({target.address, port}, port, target.peerId, packet.data(), Length(packet));
        }
        return !network->SendToServer(static_cast<std::int32_t>(target.peerId), kCallMeServerType, packet.data(),
                                      Length(packet));
    }
    const auto sequence = static_cast<std::uint64_t>(NextSequence());
    // The session is optional. If there is one, it learns the number before either send below, so
    // the number is known when an answer comes.
    if (target.session != nullptr) target.session->RememberSequence(sequence);
    const std::vector<std::uint8_t> packet =
        push::BuildCallMe(sequence, hash, static_cast<std::uint64_t>(fileSize), peerId, publicAddr, publicPort,
                          static_cast<std::uint8_t>(network->GetNatType()), target.extensionTags, target.token);
    // The relay copy is an extra: its result is not looked at and does not change the answer. No
    // connection handle exists for the relay, hence the null.
    if (!packet.empty() && IsSet(target.relay.addr, target.relay.port))
        network->SendTo(packet.data(), Length(packet), nullptr, kPeerSendFlags, target.relay);
    // Only a hook that accepts the packet turns the answer to false. It receives a pointer to the
    // local `packet`, which is gone once this method returns.
    if (IsSet(target.address, port) &&
        network->CallSendHook(target.peerId, &packet, target.send, {target.address, port}))
        return false;
    return true;
}

}  // namespace plimo_p2p::detail
