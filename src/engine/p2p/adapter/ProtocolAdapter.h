#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/common/Hash.h"
#include "engine/net/network/NetworkTypes.h"
#include "engine/p2p/packet/PushRequest.h"
#include "engine/p2p/packet/SourceQueries.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

namespace communicate {
class Network;
}

namespace plimo_p2p::detail {

class DownloadSource;
class IP2PDownloaderCallback;
class ITransmitProvider;

/// Where a call-me goes: the peer behind the relay and, for the second
/// family, the relay and what the connect needs.
struct CallMeTarget {
    communicate::TInAddr address;
    std::uint32_t peerId = 0;
    /// Second family: the relay; an any-address or port 0 means none.
    communicate::TSockAddr relay;
    std::vector<std::uint16_t> extensionTags;
    std::uint64_t token = 0;
    communicate::SendHookCallback send;
    /// Second family: remembers the call-me's sequence for the reply check.
    DownloadSource* session = nullptr;
};

/// One protocol family's messages on the network object: registers the
/// family's four reply ids, parses what arrives and hands the records to
/// the manager; builds and sends a file download's requests to the
/// family's resource servers and peers.
///
/// Thread contract: the handler runs on the network's receive thread under
/// its handler lock; it only parses and calls the callback, never the
/// network. `Attach`, `SetCallback` and `SetTransmitter` come from the
/// manager's owner before files run; the sends run on the manager's worker.
/// `NextSequence` takes the sequence lock.
class ProtocolAdapter {
public:
    static constexpr std::int32_t kFirstFamily = 1;
    static constexpr std::int32_t kSecondFamily = 2;
    static constexpr std::int32_t kFirstFamilyServerType = 44;
    static constexpr std::int32_t kSecondFamilyServerType = 600;
    static constexpr std::int32_t kCallMeServerType = 42;
    static constexpr std::uint32_t kPeerSendFlags = 0x70000003;
    static constexpr std::uint32_t kHttpPeerSendFlags = 0x71004001;

    explicit ProtocolAdapter(std::int32_t family);
    /// Removes the handler of all eight ids when attached.
    ~ProtocolAdapter();
    ProtocolAdapter(const ProtocolAdapter&) = delete;
    ProtocolAdapter& operator=(const ProtocolAdapter&) = delete;

    /// `network` is not owned and outlives the adapter.
    void Attach(communicate::Network* network);
    void SetCallback(IP2PDownloaderCallback* callback) { callback_ = callback; }
    void SetTransmitter(ITransmitProvider* transmitter) { transmitter_ = transmitter; }
    std::int32_t GetFamily() const { return family_; }
    std::int32_t GetServerType() const;

    bool SendSourceQuery(std::int32_t seed, std::int32_t serverIndex, common::HashBytes hash, bool focus,
                         std::uint8_t downloadKind, std::uint8_t natType, bool toAllServers);
    /// 299 for the first family, 600 for the second, from `query` as it is.
    bool SendFullSourceQuery(std::int32_t seed, std::int32_t serverIndex, const mobilep2p::push::SourceQuery& query,
                             bool toAllServers);
    /// True when the request was NOT sent. The peer remembers the sequence
    /// of a second-family request.
    bool SendConnectRequest(DownloadSource& peer, std::uint32_t requesterId, common::HashBytes hash,
                            std::int64_t fileSize, std::uint8_t natType, std::uint64_t peerId,
                            std::span<const std::uint16_t> extensionTags, std::uint64_t token);
    /// 0 when not sent; else 1 with a push request, else the blocks asked.
    std::int32_t SendDataRequest(DownloadSource& peer, std::uint32_t requesterId, common::HashBytes hash,
                                 std::span<const std::uint32_t> blocks, std::uint64_t requestValue,
                                 const mobilep2p::push::PushRequest* pushRequest);
    /// True when the call-me was NOT handed on.
    bool SendCallMe(std::uint32_t requesterId, std::uint64_t peerId, common::HashBytes hash, std::int64_t fileSize,
                    std::uint16_t port, const CallMeTarget& target);
    std::int64_t NextSequence();

private:
    static void OnMessage(void* context, std::uint16_t messageId, communicate::TMessage* message);
    void Receive(std::uint16_t messageId, const communicate::TMessage& message);
    /// Whether a source list came from one of the server type's hosts.
    bool FromServer(const communicate::TMessage& message, std::int32_t serverType) const;
    bool SendToServers(std::int32_t seed, std::int32_t serverIndex, const std::vector<std::uint8_t>& packet,
                       bool toAllServers);
    bool SendToPeer(const DownloadSource& peer, const std::vector<std::uint8_t>& packet);

    const std::int32_t family_;
    std::atomic<IP2PDownloaderCallback*> callback_{nullptr};
    std::atomic<communicate::Network*> network_{nullptr};
    std::atomic<ITransmitProvider*> transmitter_{nullptr};
    std::mutex sequenceMutex_;
    std::int64_t sequence_ = 0;
};

}  // namespace plimo_p2p::detail
