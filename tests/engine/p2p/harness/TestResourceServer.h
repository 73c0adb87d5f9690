#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/message/TRecvPacket.h"
#include "engine/net/udp/UdpChannel.h"
#include "harness/Messages.h"
#include "harness/ReceivedLog.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace test::p2p {

/// What a resource server answers to a source query of one hash.
struct ServerReply {
    enum class Kind { kList, kCut, kSilence };
    Kind kind = Kind::kList;
    /// 144 carries the peers; 145 to 148 are refusals without a list.
    std::uint16_t status = 144;
    std::uint32_t replyValue = 0;
    std::vector<ListedPeer> peers;
    /// kCut: the reply is cut to this many bytes.
    std::size_t cutTo = 0;

    static ServerReply Peers(std::vector<ListedPeer> peers, std::uint32_t replyValue = 0);
    static ServerReply Status(std::uint16_t status, std::uint32_t replyValue = 0);
    static ServerReply Cut(std::vector<ListedPeer> peers, std::size_t bytes);
    static ServerReply Silence();
};

/// A resource server on its own UDP port on 127.0.0.1. It answers source
/// queries (257, 299, 600) per hash as scripted, and keeps every message it
/// got, the call-me requests of server type 42 among them. An unscripted
/// hash is not answered.
///
/// Thread contract: scripting and reading from the test thread; replies go
/// out on the channel's listener thread.
class TestResourceServer {
public:
    static constexpr std::int32_t kFirstFamilyType = 44;
    static constexpr std::int32_t kSecondFamilyType = 600;
    static constexpr std::int32_t kCallMeType = 42;

    TestResourceServer();
    ~TestResourceServer();
    TestResourceServer(const TestResourceServer&) = delete;
    TestResourceServer& operator=(const TestResourceServer&) = delete;

    bool Opened() const { return opened_; }
    std::int32_t Port() const { return channel_.GetPort(); }
    communicate::TSockAddr Address() const;
    /// The plain server-list segments naming this server for `types`
    /// (default: 44, 600 and 42), for `communicate::TNetworkConfig`.
    std::string ServerList(const std::vector<std::int32_t>& types = {kFirstFamilyType, kSecondFamilyType,
                                                                     kCallMeType}) const;

    void Script(const Hash& hash, ServerReply reply);
    /// Sends `message` to `to` as this server, unasked.
    bool SendTo(const communicate::TSockAddr& to, const Bytes& message);

    std::vector<Received> Messages();
    /// The first message of `id` received, within the harness deadline.
    std::optional<Received> WaitFor(std::uint16_t id);
    /// Whether `count` messages of `id` arrived within the deadline.
    bool WaitForCount(std::uint16_t id, std::size_t count);

private:
    static void OnPacket(void* self, communicate::TRecvPacket&& packet);
    void Answer(const Received& query);

    std::mutex mutex_;
    std::map<Hash, ServerReply> scripts_;
    ReceivedLog log_;
    // Last: the listener thread uses the members above until it is joined.
    communicate::detail::UdpChannel channel_{0};
    bool opened_ = false;
};

/// The message bytes of a received packet.
Bytes MessageBytes(const communicate::TRecvPacket& packet);

}  // namespace test::p2p
