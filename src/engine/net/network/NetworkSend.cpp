/*
 * Turns outgoing calls into UDP packets or HTTP sends, each tagged with a fresh packet id. Sends
 * aimed at a server type pick hosts from the server groups, and all text hosts then pass through
 * SendToAddressText, which sends at once to a numeric address and otherwise waits for a DNS
 * answer. SendTo skips both steps, since its target is already an address, and chooses the carrier
 * from the flags. Only Request leaves a pending record, so its packet id is what ties an answer to
 * a callback. The sending calls return false until the worker has set started_.
 */
#include "engine/net/network/NetworkImpl.h"

#include "engine/net/dns/DNS.h"
#include "engine/net/http/HttpClient.h"
#include "engine/net/server/TServerGroup.h"
#include "engine/net/udp/UdpChannel.h"

#include <sys/socket.h>

#include <cstdint>

namespace communicate::detail {

namespace {

constexpr std::uint32_t kFlagsTopMask = 0xFF000000;
constexpr std::uint32_t kUdpPath = 0x70000000;
// Carried by the HTTP client, on a connection of its own or a kept one.
constexpr std::uint32_t kTcpPath = 0x71000000;
// Requests of this server type go as fragments, however short.
constexpr std::int32_t kFragmentedRequestType = 100;
constexpr std::uint32_t kFragmentedFlags = kUdpPath | UdpChannel::kSendFragmented;

}  // namespace

// The sequence fills the upper 32 bits and the app's counter base is added below it: sequence 3
// with base 5 gives 0x0000000300000005. The arithmetic is unsigned, so a wrap is well defined.
std::int64_t Network::NextPacketId() {
    const auto sequence = static_cast<std::uint64_t>(sequence_.AddAndGet(1));
    const auto base = static_cast<std::uint64_t>(app_->GetAppCounterBase());
    return static_cast<std::int64_t>(base + (sequence << 32));
}

bool Network::SendToServerAt(std::int32_t seed, std::int32_t type, const std::uint8_t* data, std::int32_t length,
                             std::int32_t index) {
    // A local shared_ptr keeps the groups alive for the whole call, even if the member is replaced
    // meanwhile.
    const std::shared_ptr<TServerGroup> groups = Groups();
    if (!started_ || !groups) return false;
    const std::optional<THostEntry> server = groups->Pick(seed, type, index);
    const std::shared_ptr<UdpChannel> channel = Channel();
    if (!server || !channel) return false;
    return SendToAddressText(channel, kResolvedSendFlags, server->host, server->port, NextPacketId(), data, length);
}

bool Network::SendToAllServers(std::int32_t seed, std::int32_t type, const std::uint8_t* data, std::int32_t length,
                               std::int32_t index) {
    const std::shared_ptr<TServerGroup> groups = Groups();
    if (!started_ || !groups) return false;
    const std::shared_ptr<UdpChannel> channel = Channel();
    if (!channel) return false;
    bool sent = false;
    for (const THostEntry& server : groups->Select(seed, type, index)) {
        // An entry without a host is passed over before an id is drawn for it.
        if (server.host.empty()) continue;
        sent = SendToAddressText(channel, kResolvedSendFlags, server.host, server.port, NextPacketId(), data, length);
    }
    return sent;
}

bool Network::SendToHost(const std::string& host, std::int32_t port, const std::uint8_t* data, std::int32_t length) {
    const std::shared_ptr<UdpChannel> channel = Channel();
    if (!started_ || !channel) return false;
    return SendToAddressText(channel, kResolvedSendFlags, host, port, NextPacketId(), data, length);
}

bool Network::SendTo(const std::uint8_t* data, std::int32_t length, void* context, std::uint32_t flags,
                     const TSockAddr& target) {
    if (!started_) return false;
    const std::int64_t packetId = NextPacketId();
    // Only the top byte selects the carrier, the lower 24 bits being options: 0x71000004 masks to
    // 0x71000000 and goes to the HTTP client.
    if ((flags & kFlagsTopMask) == kTcpPath) {
        THttpSendRequest request;
        request.flags = flags;
        request.host = target.addr.ToString();
        request.port = target.port;
        // The packet id travels as the request's context, because the caller's context argument is
        // already taken by the link handle.
        request.context = packetId;
        // The context is the handle of a kept link to reuse, or null.
        request.reuseKey = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(context));
        // Null data leaves the body unset, while a non-null pointer with length 0 still assigns an
        // empty one.
        if (data && length >= 0) request.body = std::vector<std::uint8_t>(data, data + length);
        return http_->Send(std::move(request));
    }
    // Flags of 0 count as plain UDP; any other top byte than 0x70 is refused here.
    if (flags != 0 && (flags & kFlagsTopMask) != kUdpPath) return false;
    const std::shared_ptr<UdpChannel> channel = Channel();
    return channel && channel->Send(flags, target.addr, target.port, packetId, data, length);
}

bool Network::Request(std::int32_t seed, std::int32_t type, const std::uint8_t* data, std::int32_t length,
                      ResponseFunc function, void* context) {
    const std::shared_ptr<TServerGroup> groups = Groups();
    if (!started_ || !groups) return false;
    const std::int64_t packetId = NextPacketId();
    TPendingRequest record;
    record.packetId = packetId;
    record.function = function;
    record.context = context;
    record.timeout = kRequestTimeoutMs;
    // Recorded before anything is sent, since an answer could otherwise arrive while no record
    // exists to match it. The exits below must therefore take the record out again when no server
    // or channel is found.
    AddPending(std::move(record));
    const std::optional<THostEntry> server = groups->Pick(seed, type, 0);
    const std::shared_ptr<UdpChannel> channel = Channel();
    if (!server || !channel) {
        RemovePending(packetId);
        return false;
    }
    const std::uint32_t flags = type == kFragmentedRequestType ? kFragmentedFlags : kResolvedSendFlags;
    return SendToAddressText(channel, flags, server->host, server->port, packetId, data, length);
}

// The packet id is drawn by the caller and passed through unchanged, so a record made under it
// still matches when the send is delayed by a lookup.
bool Network::SendToAddressText(const std::shared_ptr<UdpChannel>& channel, std::uint32_t flags,
                                const std::string& host, std::int32_t port, std::int64_t packetId,
                                const std::uint8_t* data, std::int32_t length) {
    TInAddr address;
    if (dns_->ParseNumeric(host, &address)) return channel->Send(flags, address, port, packetId, data, length);
    return SendResolved(channel, flags, host, port, packetId, data, length);
}

bool Network::SendResolved(const std::shared_ptr<UdpChannel>& channel, std::uint32_t flags, const std::string& host,
                           std::int32_t port, std::int64_t packetId, const std::uint8_t* data, std::int32_t length) {
    // Copied because the lookup may answer after the caller's buffer is gone. Null data or a
    // length of 0 or less gives an empty payload.
    std::vector<std::uint8_t> payload;
    if (data && length > 0) payload.assign(data, data + length);
    // Only the channel is held, and weakly: an answer that arrives after a
    // stop finds it closed or gone and sends nothing.
    const std::weak_ptr<UdpChannel> weak = channel;
    // The result is that of AsyncDNS, not of the later send, whose own result is dropped.
    return dns_->AsyncDNS(
        host, SOCK_DGRAM, [weak, flags, port, packetId, payload = std::move(payload)](const TInAddr& address) {
            // The any-address is no usable destination, so nothing is sent for it.
            if (address.IsAny()) return;
            if (const std::shared_ptr<UdpChannel> open = weak.lock()) {
                open->Send(flags, address, port, packetId, payload.data(), static_cast<std::int32_t>(payload.size()));
            }
        });
}

}  // namespace communicate::detail
