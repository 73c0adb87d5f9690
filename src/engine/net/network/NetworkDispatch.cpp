/*
 * Gives each received packet to the handlers of its message id, then to the pending request of its
 * packet id. The UDP, HTTP and OnRecvData entries all build a TRecvPacket and meet in OnPacket,
 * where a followed redirect or a request for a local server leaves early. A pending record enters
 * through AddPending and leaves through its answer, RemovePending or ExpirePending. tableMutex_
 * guards both tables and stays held while handlers and response functions run.
 */
#include "engine/net/network/NetworkImpl.h"

#include "engine/net/common/TickCount.h"
#include "engine/net/http/Redirect.h"
#include "engine/net/http/THttpMessage.h"

#include <algorithm>
#include <limits>

namespace communicate::detail {

namespace {

// Kind bytes that never carry a message for the handlers.
constexpr std::uint8_t kKindNone = 0;
constexpr std::uint8_t kKindPlainBody = 255;
// A message id and at least one byte after it.
constexpr std::int32_t kMinHandledLength = 3;
// Message kinds of packets: UDP, then those of the HTTP client.
constexpr std::int32_t kNotHttp = 0;
// Packets of this kind and the next are requests for the local servers, not answers, so OnPacket
// hands them on without looking for a pending record.
constexpr std::int32_t kHttpGet = 1;
constexpr std::int32_t kHttpPost = 2;

}  // namespace

bool Network::AddHandler(std::uint16_t messageId, HandlerFunc function, void* context) {
    const std::lock_guard lock(tableMutex_);
    const auto [first, last] = handlers_.equal_range(messageId);
    const Handler handler{function, context};
    if (std::none_of(first, last, [&](const auto& entry) { return entry.second == handler; })) {
        // With the end of the id's range as hint the new pair lands behind the earlier ones, so
        // OnPacket calls the handlers of one id in the order they were added.
        handlers_.emplace_hint(last, messageId, handler);
    }
    return true;
}

// Function and context must both match. OnPacket calls handlers under the same lock, so once this
// returns to another thread the pair is not running and its context may be freed.
bool Network::RemoveHandler(std::uint16_t messageId, HandlerFunc function, void* context) {
    const std::lock_guard lock(tableMutex_);
    const auto [first, last] = handlers_.equal_range(messageId);
    const Handler handler{function, context};
    const auto found = std::find_if(first, last, [&](const auto& entry) { return entry.second == handler; });
    if (found == last) return false;
    handlers_.erase(found);
    return true;
}

std::size_t Network::GetPendingCount() {
    const std::lock_guard lock(tableMutex_);
    return pending_.size();
}

void Network::OnRecvData(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return;
    TRecvPacket packet;
    packet.payload = bytes;
    packet.length = static_cast<std::int32_t>(bytes.size());
    // A kind other than 0 and 255 is needed for OnPacket to offer the bytes to the handlers.
    packet.kind = 101;
    OnPacket(std::move(packet), PendingPath::kUdp);
}

// Call this before sending: the answer may arrive on another thread before the send returns, and
// without a record it would be lost.
void Network::AddPending(TPendingRequest record) {
    record.startTime = common::GetTickCount();
    {
        const std::lock_guard lock(tableMutex_);
        const std::int64_t packetId = record.packetId;
        pending_.insert_or_assign(packetId, std::move(record));
    }
    // The flag goes up before the event, so whoever the event wakes finds it set.
    wake_ = true;
    event_.Set();
}

void Network::RemovePending(std::int64_t packetId) {
    // Freed after the lock: the last reference to a reply may run its owner's
    // close callback, which may issue requests.
    decltype(pending_)::node_type node;
    const std::lock_guard lock(tableMutex_);
    const auto found = pending_.find(packetId);
    if (found == pending_.end()) return;
    if (found->second.function) {
        TMessage message;
        message.packetId = packetId;
        found->second.function(found->second.context, &message);
    }
    node = pending_.extract(found);
}

std::optional<std::int32_t> Network::ExpirePending() {
    // Declared before the lock so that the records, and the replies they hold, are freed after it
    // is released.
    std::vector<TPendingRequest> expired;
    std::optional<std::uint32_t> next;
    const std::lock_guard lock(tableMutex_);
    // Read under the lock: a record added after an earlier reading would
    // look 2^32 ms old.
    const std::uint32_t now = common::GetTickCount();
    for (auto it = pending_.begin(); it != pending_.end();) {
        const TPendingRequest& record = it->second;
        if (record.timeout == TPendingRequest::kNeverExpires) {
            ++it;
            continue;
        }
        // Unsigned subtraction survives the tick count's wrap: a start of 0xFFFFFFF0 and a now of
        // 0x10 give an age of 32 ms.
        const auto age = static_cast<std::uint32_t>(now - record.startTime);
        if (age > record.timeout) {
            // The iterator steps on before the extraction, which invalidates only the element
            // taken out.
            expired.push_back(std::move(pending_.extract(it++).mapped()));
        } else {
            // Expired once older than its time-out: one millisecond past it.
            const std::uint32_t left = record.timeout - age + 1;
            // For a time-out of 5000 and an age of 1200 this is 3801; at age 5000 it is still 1,
            // as the record has not expired yet.
            next = next ? std::min(*next, left) : left;
            ++it;
        }
    }
    if (!next) return std::nullopt;
    return static_cast<std::int32_t>(std::min<std::uint32_t>(*next, std::numeric_limits<std::int32_t>::max()));
}

void Network::OnPacket(TRecvPacket&& packet, PendingPath path) {
    TMessage message;
    message.packetId = packet.packetId;
    message.source = packet.source;
    message.relay = packet.relaySource;
    // Nothing below reads the payload again, so the message can own it.
    message.Adopt(std::move(packet.payload), packet.readPos, packet.length);

    if (packet.kind != kKindNone && packet.kind != kKindPlainBody && message.Remaining() >= kMinHandledLength) {
        const std::uint8_t* bytes = message.Position();
        // The id is little-endian: bytes 0x34 0x12 give 0x1234.
        const auto messageId = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
        const std::lock_guard lock(tableMutex_);
        const auto [first, last] = handlers_.equal_range(messageId);
        // The handlers and the response function below share one message object, so what one
        // changes in it the next one sees.
        for (auto it = first; it != last; ++it) it->second.first(it->second.second, messageId, &message);
    }

    if (packet.messageKind != kNotHttp) {
        // A followed redirect keeps its pending record for the final answer. When it cannot be
        // followed, the redirect itself goes on as the answer.
        if (IsRedirect(packet.httpStatus, packet.location) && FollowRedirect(packet)) return;
        if (packet.messageKind == kHttpGet || packet.messageKind == kHttpPost) {
            DispatchLocalRequest(packet.linkId, packet.host, packet.path);
            return;
        }
    }

    if (packet.packetId > 0) {
        // Freed after the lock, as in RemovePending.
        decltype(pending_)::node_type node;
        const std::lock_guard lock(tableMutex_);
        const auto found = pending_.find(packet.packetId);
        // The path must match too, so a UDP packet carrying the id of an HTTP request cannot
        // complete it.
        if (found != pending_.end() && found->second.path == path) {
            if (found->second.function) found->second.function(found->second.context, &message);
            node = pending_.extract(found);
        }
    }
}

void Network::OnUdpPacket(void* self, TRecvPacket&& packet) {
    static_cast<Network*>(self)->OnPacket(std::move(packet), PendingPath::kUdp);
}

void Network::OnHttpMessage(void* self, std::int64_t id, std::int64_t linkId, const TSockAddr& peer,
                            const THttpMessage& message) {
    TRecvPacket packet;
    packet.packetId = id;
    packet.linkId = linkId;
    packet.source = peer;
    packet.kind = message.frameKind;
    packet.messageKind = message.kind;
    packet.httpStatus = message.status;
    packet.valid = message.valid ? 1 : 0;
    // Copied, since the client's message is const and OnPacket moves the payload away.
    packet.payload = message.body;
    packet.length = static_cast<std::int32_t>(message.body.size());
    packet.host = message.host;
    packet.path = message.path;
    packet.location = message.location;
    packet.hostHeader = message.hostText;
    packet.addressText = message.addressText;
    static_cast<Network*>(self)->OnPacket(std::move(packet), PendingPath::kHttp);
}

}  // namespace communicate::detail
