/*
 * Plays a resource server over a UDP channel. The channel hands each datagram to OnPacket, which
 * extracts the message bytes, logs them and passes them to Answer, where the queried hash picks
 * the scripted reply. Logging comes before answering, so a test can wait for a message that gets
 * no reply. Tests write the scripts while the listener thread reads them, so the script map is
 * used only under mutex_.
 */
#include "harness/TestResourceServer.h"

#include <algorithm>

namespace test::p2p {

namespace {

const communicate::TInAddr kLoopback = communicate::TInAddr::FromIPv4String("127.0.0.1");

// The group keys of the server types 44, 600 and 42.
std::int32_t GroupKey(std::int32_t type) {
    switch (type) {
        case TestResourceServer::kFirstFamilyType: return 18;
        case TestResourceServer::kSecondFamilyType: return 10008;
        default: return 13;
    }
}

// Tries the three query layouts in turn. A message that none of them accepts gives nullopt, and
// Answer then sends nothing.
std::optional<Hash> QueriedHash(const Bytes& message) {
    if (auto query = ReadQuery257(message)) return query->hash;
    if (auto query = ReadQuery299(message)) return query->hash;
    if (auto query = ReadQuery600(message)) return query->hash;
    return std::nullopt;
}

}  // namespace

ServerReply ServerReply::Peers(std::vector<ListedPeer> peers, std::uint32_t replyValue) {
    ServerReply reply;
    reply.peers = std::move(peers);
    reply.replyValue = replyValue;
    return reply;
}

ServerReply ServerReply::Status(std::uint16_t status, std::uint32_t replyValue) {
    ServerReply reply;
    reply.status = status;
    reply.replyValue = replyValue;
    return reply;
}

// Stores only the limit. Answer builds the message from the full peer list first and shortens it
// afterwards, so the cut can fall in the middle of an entry.
ServerReply ServerReply::Cut(std::vector<ListedPeer> peers, std::size_t bytes) {
    ServerReply reply = Peers(std::move(peers));
    reply.kind = Kind::kCut;
    reply.cutTo = bytes;
    return reply;
}

ServerReply ServerReply::Silence() {
    ServerReply reply;
    reply.kind = Kind::kSilence;
    return reply;
}

Bytes MessageBytes(const communicate::TRecvPacket& packet) {
    // A range outside the payload yields an empty message. With a 100-byte payload and readPos 20,
    // a length of 80 passes and 81 does not. The sign checks must come first, as a negative value
    // would turn huge in the cast.
    if (packet.readPos < 0 || packet.length < 0 ||
        static_cast<std::size_t>(packet.readPos) + static_cast<std::size_t>(packet.length) > packet.payload.size())
        return {};
    const auto begin = packet.payload.begin() + packet.readPos;
    return {begin, begin + packet.length};
}

TestResourceServer::TestResourceServer() {
    // Set before Open, so a datagram that arrives at once already finds its handler.
    channel_.SetRecvCallback(this, &TestResourceServer::OnPacket);
    opened_ = channel_.Open();
}

TestResourceServer::~TestResourceServer() { channel_.Close(); }

communicate::TSockAddr TestResourceServer::Address() const { return {kLoopback, Port()}; }

std::string TestResourceServer::ServerList(const std::vector<std::int32_t>& types) const {
    std::string list;
    for (const std::int32_t type : types)
        list += ";" + std::to_string(GroupKey(type)) + ":127.0.0.1:" + std::to_string(Port());
    return list;
}

void TestResourceServer::Script(const Hash& hash, ServerReply reply) {
    const std::lock_guard lock(mutex_);
    // Scripting a hash again replaces its earlier reply.
    scripts_[hash] = std::move(reply);
}

bool TestResourceServer::SendTo(const communicate::TSockAddr& to, const Bytes& message) {
    return channel_.SendChecked(to.addr, to.port, 0, message.data(), static_cast<std::int32_t>(message.size()));
}

std::vector<Received> TestResourceServer::Messages() { return log_.All(); }

std::optional<Received> TestResourceServer::WaitFor(std::uint16_t id) { return log_.WaitFor(id); }

bool TestResourceServer::WaitForCount(std::uint16_t id, std::size_t count) { return log_.WaitForCount(id, count); }

void TestResourceServer::OnPacket(void* self, communicate::TRecvPacket&& packet) {
    auto* server = static_cast<TestResourceServer*>(self);
    Received message{0, packet.source, MessageBytes(packet)};
    message.id = MessageId(message.bytes);
    server->log_.Add(message);
    server->Answer(message);
}

void TestResourceServer::Answer(const Received& query) {
    const std::optional<Hash> hash = QueriedHash(query.bytes);
    if (!hash) return;
    ServerReply reply;
    {
        // The reply is copied out under the lock, so the message is built and sent without holding
        // up a test that calls Script.
        const std::lock_guard lock(mutex_);
        const auto script = scripts_.find(*hash);
        if (script == scripts_.end()) return;
        reply = script->second;
    }
    if (reply.kind == ServerReply::Kind::kSilence) return;
    // The reply takes the form of the query. Only forms 299 and 600 are given replyValue; for 257
    // it is dropped.
    Bytes message = query.id == 257   ? BuildList257(*hash, reply.status, reply.peers)
                    : query.id == 299 ? BuildList299(*hash, reply.status, reply.replyValue, reply.peers)
                                      : BuildList600(*hash, reply.status, reply.replyValue, reply.peers);
    // The minimum keeps a cutTo beyond the end from padding the message with zeros.
    if (reply.kind == ServerReply::Kind::kCut) message.resize(std::min(message.size(), reply.cutTo));
    SendTo(query.from, message);
}

}  // namespace test::p2p
