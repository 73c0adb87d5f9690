#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/message/TRecvPacket.h"
#include "engine/net/udp/UdpChannel.h"
#include "engine/p2p/packet/TPeerInfo.h"
#include "harness/Messages.h"
#include "harness/TestResourceServer.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace test::p2p {

/// Datagrams a flooding peer sends beside each block.
enum class Junk {
    kNone,
    /// The block under a number far past the end of the file.
    kOutOfRange,
    /// The block cut to half its length.
    kWrongLength,
    /// The block's datagram again, byte for byte.
    kDuplicate,
};

/// How a test peer misbehaves.
struct PeerFaults {
    /// Connect answers with mode 2 (busy).
    bool refuse = false;
    /// Connect answers with mode 1 (no such file).
    bool noFile = false;
    /// Added to the file size the peer reports.
    std::int64_t sizeError = 0;
    /// Blocks sent as zero bytes of the right length.
    std::set<std::uint32_t> fillerBlocks;
    /// Blocks sent with every byte inverted.
    std::set<std::uint32_t> wrongBlocks;
    /// Sends no more blocks after this many; -1 never stops.
    std::int32_t silenceAfter = -1;
    /// Drops every k-th datagram it would send; 0 drops none.
    std::int32_t dropEvery = 0;
    /// Waits this long before each answer.
    std::chrono::milliseconds delay{0};
    /// Sent `junkPerBlock` times after each block.
    Junk junk = Junk::kNone;
    std::int32_t junkPerBlock = 0;
};

/// A peer on its own UDP port on 127.0.0.1 that serves one file from disk
/// in the first or second family: it answers connects (50, 2001, and 42
/// carried in a relay frame 305) with 51 or 2003, data requests (52, 2004
/// kind 0) with blocks (6, 2004 kind 1) carrying an echo token, and push
/// requests (2004 kind 2) with pushed blocks (2005 kind 3), paced at the rate
/// the request asks for.
///
/// Thread contract: construct and read from the test thread; answers go
/// out on the channel's listener thread.
class TestPeer {
public:
    static constexpr std::int32_t kBlock = 1024;

    TestPeer(const std::string& path, std::int32_t family, std::uint8_t natType, PeerFaults faults = {},
             bool pushes = true);
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    bool Opened() const { return opened_; }
    std::int32_t Port() const { return channel_.GetPort(); }
    std::uint64_t PeerId() const { return peerId_; }
    /// As a resource server lists it.
    ListedPeer Listed() const;
    /// As the client holds it after a list.
    plimo_p2p::detail::TPeerInfo Info() const;
    /// The echo token sent with block `index`.
    static std::uint64_t EchoTokenOf(std::uint32_t index) { return 0xE0000000ULL + index; }

    std::vector<Received> Messages();
    std::optional<Received> WaitFor(std::uint16_t id);
    std::size_t BlocksSent();
    std::size_t JunkSent();

private:
    static void OnPacket(void* self, communicate::TRecvPacket&& packet);
    void Handle(const Received& message);
    void AnswerConnect(const communicate::TSockAddr& to, const Hash& hash, std::uint64_t sequence, bool secondFamily);
    /// The messages of one answer, sent in one go: a peer on its own
    /// machine pays nothing of ours to send, so the harness keeps its share
    /// of the shared processor small.
    struct Outbox {
        communicate::TSockAddr to;
        std::vector<Bytes> messages;
    };

    void SendBlocks(const communicate::TSockAddr& to, const DataRequest& request);
    Bytes BlockBytes(std::uint32_t index) const;
    /// Waits until the next block is due at `rate` KiB per second, sending
    /// what waits in `outbox` before it sleeps.
    void Pace(std::uint16_t rate, Outbox& outbox);
    /// Whether the drop fault takes the next message.
    bool DropsNext();
    void Send(const communicate::TSockAddr& to, const Bytes& message);
    void Queue(Outbox& outbox, Bytes message);
    void Flush(Outbox& outbox);
    /// The block's message in the request's form.
    Bytes BlockMessage(const DataRequest& request, const BlockAnswer& block);
    void QueueJunk(Outbox& outbox, const DataRequest& request, const BlockAnswer& block, const Bytes& sent);

    const std::int32_t family_;
    const std::uint8_t natType_;
    const PeerFaults faults_;
    const bool pushes_;
    const std::uint64_t peerId_;
    std::string name_;
    Bytes file_;
    std::mutex mutex_;
    ReceivedLog log_;
    std::int32_t sendCount_ = 0;
    std::size_t blocksSent_ = 0;
    std::size_t junkSent_ = 0;
    std::uint32_t responseCounter_ = 0;
    /// The push epoch and the last range sequence taken in it; ranges are
    /// pushed once, only blocks asked again are pushed again.
    std::uint16_t pushEpoch_ = 0;
    std::uint16_t acceptedSequence_ = 0;
    /// When the next pushed block is due; listener thread only.
    std::chrono::steady_clock::time_point paceNext_{};
    // Last: the listener thread uses the members above until it is joined.
    communicate::detail::UdpChannel channel_{0};
    bool opened_ = false;
};

}  // namespace test::p2p
