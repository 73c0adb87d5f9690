#pragma once

#include "harness/Wire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Readers of the client's requests and builders of the replies that resource
// servers and peers send, from the wire tables. Readers answer nothing for a
// message of another id or one that is cut.
namespace test::p2p {

/// One peer as a resource server lists it.
struct ListedPeer {
    std::int64_t id = 0;
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
    std::uint8_t natType = 0;
    std::uint8_t extra = 0;
};

struct Query257 {
    Hash hash{};
    std::uint32_t constant = 0;
    std::uint8_t natType = 0;
};
std::optional<Query257> ReadQuery257(const Bytes& message);

struct Query299 {
    Hash hash{};
    std::uint32_t requesterId = 0;
    std::uint8_t natType = 0;
};
std::optional<Query299> ReadQuery299(const Bytes& message);

struct Query600 {
    std::uint64_t appPair[2] = {};
    std::uint64_t requesterId64 = 0;
    std::uint16_t appId = 0;
    std::uint32_t appVersion = 0;
    Bytes appList;
    std::uint8_t option = 0;
    std::uint8_t downloadKind = 0;
    std::uint32_t requesterId = 0;
    std::uint8_t appShortValue = 0;
    std::string appText;
    std::uint8_t natType = 0;
    Hash hash{};
    std::string texts[4];
    std::uint32_t value1 = 0;
};
std::optional<Query600> ReadQuery600(const Bytes& message);

struct ConnectRequest {
    std::uint16_t id = 0;  // 50 or 2001
    std::uint64_t sequence = 0;
    Hash hash{};
    std::uint64_t fileSize = 0;
    std::uint64_t requester = 0;
    std::uint8_t natType = 0;
    std::vector<std::uint16_t> extensionTags;
    std::uint64_t token = 0;
};
std::optional<ConnectRequest> ReadConnect50(const Bytes& message);
std::optional<ConnectRequest> ReadConnect2001(const Bytes& message);

struct CallMe42 {
    Hash hash{};
    std::uint32_t fileSize = 0;
    std::uint32_t requesterId = 0;
    std::uint8_t publicAddr[4] = {};
    std::uint32_t publicPort = 0;
    std::uint32_t targetPeerId = 0;
};
std::optional<CallMe42> ReadCallMe42(const Bytes& message);

/// The relay frame of message 305: "n", target peer id, the low half of the
/// sender's counter base, the length and the carried packet.
struct RelayFrame {
    std::uint32_t targetPeerId = 0;
    std::uint32_t counterLow = 0;
    Bytes data;
};
std::optional<RelayFrame> ReadRelayFrame(const Bytes& message);

struct PushRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

inline constexpr std::uint16_t kNoPushRate = 65535;

struct DataRequest {
    std::uint16_t id = 0;  // 52 or 2004
    std::uint8_t kind = 0;
    std::uint64_t sequence = 0;
    Hash hash{};
    std::uint64_t requester = 0;
    std::vector<std::uint32_t> blocks;
    std::uint64_t echoToken = 0;
    std::uint32_t receivedKiB = 0;
    /// Kind 2: the epoch, the sequence of the first new range, the new
    /// ranges and the blocks asked again.
    std::uint16_t epoch = 0;
    std::uint16_t firstNewSequence = 0;
    std::vector<PushRange> newRanges;
    /// Kind 2: the rate the requester asks for, in KiB per second;
    /// kNoPushRate when it sets none.
    std::uint16_t rate = kNoPushRate;
};
std::optional<DataRequest> ReadData52(const Bytes& message);
std::optional<DataRequest> ReadData2004(const Bytes& message);

std::uint16_t MessageId(const Bytes& message);

Bytes BuildList257(const Hash& hash, std::uint16_t status, const std::vector<ListedPeer>& peers);
Bytes BuildList299(const Hash& hash, std::uint16_t status, std::uint32_t replyValue,
                   const std::vector<ListedPeer>& peers);
Bytes BuildList600(const Hash& hash, std::uint16_t status, std::uint32_t replyValue,
                   const std::vector<ListedPeer>& peers);

struct ConnectAnswer {
    Hash hash{};
    std::uint64_t sequence = 0;
    std::int64_t fileSize = 0;
    std::uint64_t peerId = 0;
    std::uint8_t mode = 0;
    std::string name;
    bool pushes = false;
};
Bytes BuildReply51(const ConnectAnswer& answer);
Bytes BuildReply2003(const ConnectAnswer& answer);

struct BlockAnswer {
    Hash hash{};
    std::uint64_t sequence = 0;
    std::uint64_t sender = 0;
    std::uint32_t index = 0;
    Bytes data;
    std::uint64_t echoToken = 0;
};
Bytes BuildBlock6(const BlockAnswer& block);
Bytes BuildBlock2004(const BlockAnswer& block);
/// 2005 kind 3 with the given response counter.
/// A pushed block that reports the push epoch and the range sequence the
/// peer accepted in it.
Bytes BuildPush2005(const BlockAnswer& block, std::uint32_t responseCounter, std::uint16_t epoch = 0,
                    std::uint16_t acceptedSequence = 0);

}  // namespace test::p2p
