// Connecting to the peers a search found, on the manager's worker and the
// harness: direct and relayed peers of both families, refusals, forged
// replies (forwarded ones on real sockets among them), the call-me answer,
// and the sources a stopped file leaves for the next download of the same
// text.
#include "engine/net/udp/UdpFrame.h"
#include "engine/net/udp/UdpReceiver.h"
#include "engine/p2p/file/DownloadFile.h"
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "AdapterFixture.h"
#include "HttpFileFixture.h"
#include "ManagerFixture.h"
#include "TraceLines.h"
#include "harness/Messages.h"
#include "harness/TestPeer.h"
#include "support/Gate.h"
#include "support/ManualClockScope.h"
#include "support/Sockets.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using plimo_p2p::detail::CFtpManagerImpl;
using plimo_p2p::detail::DownloadFile;
using plimo_p2p::detail::DownloadSource;
using plimo_p2p::detail::TPeerInfo;
using plimo_p2p::detail::TResponseSetSumID;
using plimo_p2p::detail::TResponseSourceInfo;
using test::p2p::kFileHash;
using test::p2p::PeerFaults;
using test::p2p::ServerReply;
using test::p2p::TestPeer;
using test::p2p::TestResourceServer;

// The file on disk, the download's parameters and the replies built here share this size, so a
// disagreement about size plays no part in these outcomes.
constexpr std::int64_t kFileSize = 3000;
// Marks a peer that is in neither the connecting nor the data list.
constexpr std::uint32_t kGone = 99;

// Whether the peer got a message of `id`, without waiting for it.
bool Got(TestPeer& peer, std::uint16_t id) {
    const auto all = peer.Messages();
    return std::any_of(all.begin(), all.end(), [id](const auto& message) { return message.id == id; });
}

// Where each peer's session stands: its state, or `kGone`.
using States = std::map<std::uint64_t, std::uint32_t>;

// IPv4 only: the first four address bytes are copied as they stand, already in network order,
// while the port is converted from host order. Port 4321 (0x10E1) is thus stored as the bytes 10
// E1.
sockaddr_in ToSockaddr(const communicate::TSockAddr& to) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(to.port));
    std::memcpy(&address.sin_addr, to.addr.address.data(), 4);
    return address;
}

// A UDP socket bound to `address` (on loopback) at a port the system picks.
int UdpSocketAt(const char* address) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in at = ToSockaddr({communicate::TInAddr::FromIPv4String(address), 0});
    // Two outcomes share this return: a failed `socket` hands back its negative value, and a
    // successful bind hands back the open descriptor. Only a socket that was created but could not
    // be bound goes on to be closed below.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0) return fd;
    ::close(fd);
    return -1;
}

// The reverse of `ToSockaddr`. Sockets here are bound to port 0, so the system has to be asked
// which port it picked.
communicate::TSockAddr BoundAddress(int fd) {
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    communicate::TSockAddr address;
    std::memcpy(address.addr.address.data(), &bound.sin_addr, 4);
    address.port = ntohs(bound.sin_port);
    return address;
}

// How a `ForwardingPeer` answers each call-me.
struct ForwardedAnswer {
    /// The forwarded reply leaves from a stranger's socket, not from the
    /// relay the call-me went to.
    bool fromStranger = false;
    /// The first sender its head claims; none names the peer itself.
    std::optional<communicate::TSockAddr> claimed;
    // Applies to the forwarded reply alone: 0 (`kAccepts`) or 2 (`kRefuses`). The plain reply that
    // may follow is sent with `kAccepts` whatever stands here.
    std::uint8_t mode = 0;
    /// An honest reply that accepts, from the peer's own socket, comes
    /// after it.
    bool plainReplyFollows = false;
};

// A first-family peer of NAT type 3 on a bare loopback socket, which is
// also the relay its call-mes go to: it answers each call-me with a connect
// reply in a fragment flagged forwarded, whose head claims another sender,
// and counts the data requests that reach it.
class ForwardingPeer {
public:
    // The same id goes into the server's list and into each reply, and the tests look the session
    // up by it.
    static constexpr std::int64_t kId = 7'900'001;
    static constexpr std::uint8_t kAccepts = 0;
    static constexpr std::uint8_t kRefuses = 2;

    ForwardingPeer(std::int64_t fileSize, ForwardedAnswer answer)
        : fileSize_(fileSize), answer_(answer), own_(UdpSocketAt("127.0.0.1")), stranger_(UdpSocketAt("127.0.0.1")) {
        // The callback is registered before the thread starts, because the thread feeds the
        // receiver at once. Without both sockets no thread is started, and `Opened` tells the test
        // so.
        receiver_.SetRecvCallback(this, &ForwardingPeer::OnPacket);
        if (Opened()) listener_ = std::thread([this] { Listen(); });
    }
    ~ForwardingPeer() {
        // The flag has to be set before the join. `Listen` waits at most 20 ms at a time for a
        // datagram, so it sees the flag soon, even when nothing arrives.
        stop_ = true;
        if (listener_.joinable()) listener_.join();
    }
    ForwardingPeer(const ForwardingPeer&) = delete;
    ForwardingPeer& operator=(const ForwardingPeer&) = delete;

    bool Opened() const { return own_.get() >= 0 && stranger_.get() >= 0; }
    communicate::TSockAddr Address() const { return BoundAddress(own_.get()); }
    test::p2p::ListedPeer Listed() const {
        return {kId, "127.0.0.1", static_cast<std::uint16_t>(Address().port), 3, 0};
    }
    int CallMes() const { return callMes_; }
    int DataRequests() const { return dataRequests_; }

private:
    void Listen() {
        std::vector<std::uint8_t> datagram(communicate::detail::kMaxDatagram);
        while (!stop_) {
            if (!test::Readable(own_.get(), std::chrono::milliseconds(20))) continue;
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got = ::recvfrom(own_.get(), datagram.data(), datagram.size(), 0,
                                           reinterpret_cast<sockaddr*>(&from), &length);
            if (got <= 0) continue;
            communicate::TSockAddr source;
            std::memcpy(source.addr.address.data(), &from.sin_addr, 4);
            source.port = ntohs(from.sin_port);
            // Only the `got` bytes received are handed on, not the whole buffer. The callable
            // given last sends nothing and returns false, so the datagrams that leave this peer
            // are those `Answer` sends.
            receiver_.Handle(
                {datagram.begin(), datagram.begin() + got}, source,
                [](const communicate::TInAddr&, std::int32_t, const std::uint8_t*, std::int32_t) { return false; });
        }
    }

    // Static because it is registered as a plain function with the object as its context. A relay
    // frame is counted and answered to the address it came from, a data request is only counted,
    // and other messages are ignored.
    static void OnPacket(void* self, communicate::TRecvPacket&& packet) {
        auto* peer = static_cast<ForwardingPeer*>(self);
        const test::p2p::Bytes message = test::p2p::MessageBytes(packet);
        if (test::p2p::ReadRelayFrame(message)) {
            ++peer->callMes_;
            peer->Answer(packet.source);
        } else if (test::p2p::ReadData52(message)) {
            ++peer->dataRequests_;
        }
    }

    void Answer(const communicate::TSockAddr& client) {
        test::p2p::ConnectAnswer reply;
        reply.hash = kFileHash;
        reply.fileSize = fileSize_;
        reply.peerId = kId;
        reply.mode = answer_.mode;
        reply.name = "song.mp3";
        const test::p2p::Bytes message = test::p2p::BuildReply51(reply);
        communicate::detail::FragmentHead head;
        head.flags = communicate::detail::kFragmentForwarded;
        // Without a claimed address the head names the peer's own, which is the honest case. The
        // claim travels in the head's receiver fields, separate from the address the datagram
        // really comes from.
        const communicate::TSockAddr claimed = answer_.claimed.value_or(Address());
        head.receiver = claimed.addr;
        head.receiverPort = claimed.port;
        // Both replies draw on this counter, so they carry different ids: for the first call-me
        // the forwarded reply gets 1 and a plain one that follows gets 2.
        head.packetId = ++packetId_;
        // The whole message fits in one fragment, so the total size equals the size of the part
        // passed below and the count is 1.
        head.total = static_cast<std::int32_t>(message.size());
        head.count = 1;
        std::uint8_t frame[communicate::detail::kMaxDatagram];
        // Goes in as the room in `frame` and comes back as the length of the built frame, which is
        // why it is set again before the second build.
        std::int32_t size = sizeof frame;
        communicate::detail::BuildFragmentFrame(head, message.data(), static_cast<std::int32_t>(message.size()), frame,
                                                size);
        // Only the sending socket differs between relay and stranger; the frame's bytes are made
        // the same way for both.
        SendTo(answer_.fromStranger ? stranger_.get() : own_.get(), client, frame, size);
        if (!answer_.plainReplyFollows) return;
        // The hash, size, id and name are kept from the forwarded reply; only the mode changes. A
        // refusal sent in the peer's name is thus followed by the peer's own acceptance.
        reply.mode = kAccepts;
        const test::p2p::Bytes accepting = test::p2p::BuildReply51(reply);
        size = sizeof frame;
        communicate::detail::BuildCrc32Frame(++packetId_, accepting.data(), static_cast<std::int32_t>(accepting.size()),
                                             frame, size);
        SendTo(own_.get(), client, frame, size);
    }

    static void SendTo(int fd, const communicate::TSockAddr& to, const std::uint8_t* frame, std::int32_t size) {
        const sockaddr_in address = ToSockaddr(to);
        ::sendto(fd, frame, static_cast<std::size_t>(size), 0, reinterpret_cast<const sockaddr*>(&address),
                 sizeof address);
    }

    const std::int64_t fileSize_;
    ForwardedAnswer answer_;
    test::Fd own_;
    test::Fd stranger_;
    // The listener thread's alone.
    communicate::detail::UdpReceiver receiver_;
    std::int64_t packetId_ = 0;
    // Written on the listener thread and read by the test thread while it polls, hence atomic,
    // like the two members below.
    std::atomic<int> callMes_{0};
    std::atomic<int> dataRequests_{0};
    std::atomic<bool> stop_{false};
    // Last: it uses the members above until it is joined.
    std::thread listener_;
};

// Runs one download against two scripted resource servers, with the clock under the test's
// control. A test scripts the servers, calls `AddFile`, then calls `Step` until the expected
// traffic or session state shows. Sessions belong to the manager's worker, so `OnWorker` and
// `StatesOf` read them there and hand the result back.
class DownloadFileConnectTest : public testing::Test {
protected:
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before a test builds a `TestPeer` on its path.
    DownloadFileConnectTest() { std::ofstream(path_, std::ios::binary) << std::string(kFileSize, 'x'); }

    void SetUp() override {
        ASSERT_TRUE(pcServer_.Opened() && mobileServer_.Opened());
        client_.Network().SetNatType(0);
        // The hook sends nothing. It keeps the callback of the latest call, so the test itself can
        // play the peer that answers a call-me later.
        client_.Network().SetSendHook(
            [this](const communicate::TSockAddr&, std::int64_t, const void*, communicate::SendHookCallback callback) {
                // The hook is called from the engine's side while the test thread polls `Hooked`,
                // so both go through the mutex.
                const std::lock_guard lock(hookMutex_);
                hooked_ = std::move(callback);
            });
        manager_.SetNetwork(&client_.Network());
        ASSERT_TRUE(manager_.Start());
    }

    std::int32_t AddFile() {
        auto params = test::p2p::TestFileParams(1, kFileSize);
        params.callback = callback_;
        std::int32_t id = 0;
        // `EXPECT` rather than `ASSERT`, because gtest's fatal assertions need a function that
        // returns void.
        EXPECT_TRUE(manager_.AddDownloadFile(params, id));
        // Quota and text are set between adding and starting, so they are in place before the file
        // runs.
        manager_.SetFileQuota(id, {2, 50});
        manager_.SetFileText(id, "song");
        manager_.StartFile(id);
        return id;
    }

    // Runs `read` on the worker, which alone touches the sessions.
    template <typename Read>
    bool OnWorker(std::int32_t id, Read read) {
        // The pointer is fetched first and used later, inside the posted task. The gate is shared
        // with that task, so it still exists if the wait gives up first.
        DownloadFile* file = nullptr;
        manager_.WithFile(id, [&](DownloadFile& found) { file = &found; });
        if (file == nullptr) return false;
        auto done = std::make_shared<test::Gate>();
        manager_.PostToFile(id, [file, read, done] {
            read(*file);
            done->open();
        });
        // False means the wait gave up. Callers pass lambdas that write to their own locals by
        // reference, which relies on this call blocking until the task is done.
        return done->wait();
    }

    // A peer starts as `kGone` and takes the state of whichever list holds its session. If the
    // file itself is not found, the map comes back empty rather than filled with `kGone`.
    States StatesOf(std::int32_t id, const std::vector<const TestPeer*>& peers) {
        States states;
        OnWorker(id, [&](DownloadFile& file) {
            const auto& lists = file.GetSources();
            for (const TestPeer* peer : peers) {
                std::uint32_t state = kGone;
                if (const auto i = lists.FindConnecting(peer->PeerId()); i >= 0)
                    state = lists.GetConnecting(i)->GetState();
                // Looked up after the connecting list, so a session in the data list decides the
                // reported state.
                if (const auto i = lists.FindData(peer->PeerId()); i >= 0) state = lists.GetData(i)->GetState();
                states[peer->PeerId()] = state;
            }
        });
        return states;
    }

    // One more pass of the worker over the file, 50 ms later.
    void Step(std::int32_t id, double seconds = 0.05) {
        // The clock moves before the wait, so the worker's cycle sees the timers that have just
        // come due. The assertion below ends only this function on failure, not the test that
        // called it.
        clock_.advance(seconds);
        ASSERT_TRUE(test::FinishWorkerCycle(manager_, id));
    }

    communicate::SendHookCallback Hooked() {
        // Returns a copy taken under the lock, so the caller runs the callback with the mutex
        // free. It is empty until the hook has been called once, and the tests poll for that.
        const std::lock_guard lock(hookMutex_);
        return hooked_;
    }

    // First of the members, so manual time is in force before the network and the manager are
    // built, and until after they are destroyed.
    test::ManualClockScope clock_;
    test::TraceLines traces_;
    test::TempDir dir_;
    const std::string path_ = (dir_ / "song.mp3").string();
    TestResourceServer pcServer_;
    TestResourceServer mobileServer_;
    // Built from both servers' lists, so the servers have to be declared above it.
    test::p2p::LoopbackClient client_{pcServer_.ServerList({44}) + mobileServer_.ServerList({600})};
    std::mutex hookMutex_;
    communicate::SendHookCallback hooked_;
    std::shared_ptr<test::RecordingFileCallback> callback_ = std::make_shared<test::RecordingFileCallback>();
    // Last, so it is destroyed first, while the network and the callback it was given still exist.
    CFtpManagerImpl manager_;
};

// Covers the ways to a peer: first-family peers get message 50 directly or 305 through the relay,
// second-family ones get 2001 directly or are called through the send hook. The later part plays
// the hooked peer's answers by hand, then lets its session time out.
TEST_F(DownloadFileConnectTest, PeersOfBothFamiliesAreReachedDirectlyOrThroughTheRelay) {
    TestPeer pcDirect(path_, 1, 0);
    TestPeer pcRelayed(path_, 1, 3);
    TestPeer mobile255(path_, 2, 255);
    TestPeer mobileRelayed(path_, 2, 3);
    PeerFaults refusing;
    refusing.refuse = true;
    TestPeer mobileRefusing(path_, 2, 0, refusing);
    for (const TestPeer* peer : {&pcDirect, &pcRelayed, &mobile255, &mobileRelayed, &mobileRefusing})
        ASSERT_TRUE(peer->Opened());
    pcServer_.Script(kFileHash, ServerReply::Peers({pcRelayed.Listed(), pcDirect.Listed()}));
    mobileServer_.Script(kFileHash,
                         ServerReply::Peers({mobileRelayed.Listed(), mobile255.Listed(), mobileRefusing.Listed()}));

    const std::int32_t id = AddFile();
    ASSERT_TRUE(pcServer_.WaitFor(257)) << "the start searches the primary family";
    // `Got` does not block, which matters here: time passes only through `Step`, so a blocking
    // wait would hold up the timers it depends on. The relayed second-family peer shows up through
    // `Hooked` instead of a message.
    ASSERT_TRUE(test::waitUntil([&] {
        Step(id);
        return Got(pcDirect, 50) && Got(pcRelayed, 305) && Got(mobile255, 2001) && Got(mobileRefusing, 2001) &&
               Hooked();
    })) << "every peer was asked";

    // The result is dereferenced unchecked because the loop above has already seen message 2001
    // arrive at this peer.
    const auto connect255 = test::p2p::ReadConnect2001(mobile255.WaitFor(2001)->bytes);
    ASSERT_TRUE(connect255);
    EXPECT_EQ(connect255->natType, 255) << "a NAT-255 peer hears 255";
    EXPECT_TRUE(connect255->extensionTags.empty()) << "push is not offered";
    EXPECT_NE(connect255->token, 0U);
    EXPECT_EQ(test::p2p::ReadConnect2001(mobileRefusing.WaitFor(2001)->bytes)->natType, 0) << "the own NAT type";
    EXPECT_EQ(test::p2p::ReadConnect50(pcDirect.WaitFor(50)->bytes)->natType, 0);
    EXPECT_TRUE(mobileRelayed.Messages().empty()) << "a relayed second-family peer is only reached by the hook";

    const std::vector<const TestPeer*> peers{&pcDirect, &pcRelayed, &mobile255, &mobileRelayed, &mobileRefusing};
    // A refusal takes the session out of both lists, which `StatesOf` reports as `kGone`.
    ASSERT_TRUE(test::waitUntil([&] {
        Step(id);
        const States states = StatesOf(id, peers);
        return states.at(mobileRefusing.PeerId()) == kGone && states.at(pcDirect.PeerId()) >= 2 &&
               states.at(pcRelayed.PeerId()) >= 2 && states.at(mobile255.PeerId()) >= 2;
    })) << "the replies were taken";
    States states = StatesOf(id, peers);
    // Nobody has run the hooked callback yet, so this session is still waiting for its call-me
    // answer.
    EXPECT_EQ(states.at(mobileRelayed.PeerId()), DownloadSource::kConnectingByRelay);
    // The trace says that the connect came back but the other side refused. The file size is
    // appended in the check below, so the expected text ends in 3000.
    const std::string refused = "Peer(127.0.0.1:" + std::to_string(mobileRefusing.Port()) + " " +
                                std::to_string(mobileRefusing.PeerId()) + " NT:0) 连接返回成功(对方拒绝), ";
    EXPECT_TRUE(traces_.Contains(refused + std::to_string(kFileSize)));

    // The call-me answer is taken only when it names a usable address.
    const auto answer = [&](std::uint8_t refusedFlag, const char* address, std::uint16_t port) {
        // Waits for a worker cycle without moving the clock: the answer is taken in, but no timer
        // comes closer to running out.
        Hooked()(mobileRelayed.PeerId(), refusedFlag, 0, {communicate::TInAddr::FromIPv4String(address), port});
        ASSERT_TRUE(test::FinishWorkerCycle(manager_, id));
    };
    // Gives 0 once the session has left the connecting list, so a match with the peer's real port
    // also shows that the session is still there.
    const auto relayedPort = [&] {
        std::uint16_t port = 0;
        OnWorker(id, [&](DownloadFile& file) {
            const auto& lists = file.GetSources();
            if (const auto i = lists.FindConnecting(mobileRelayed.PeerId()); i >= 0)
                port = lists.GetConnecting(i)->GetPeer().port;
        });
        return port;
    };
    // Each of these three answers has one thing wrong and is otherwise usable. Had one of the
    // first two been taken, the port would read 4321; had the third been, it would read 0.
    answer(1, "127.0.0.2", 4321);
    answer(0, "0.0.0.0", 4321);
    answer(0, "127.0.0.2", 0);
    EXPECT_EQ(relayedPort(), mobileRelayed.Port()) << "refused, any-address and port 0 answers change nothing";
    answer(0, "127.0.0.2", 4321);
    EXPECT_EQ(relayedPort(), 4321);

    // Three call-mes unanswered, and the relayed peer is given up.
    ASSERT_TRUE(test::waitUntil([&] {
        // One step of 2.5 s covers as much time as 50 ordinary steps of 50 ms, so the call-me
        // timeouts are reached in few cycles.
        Step(id, 2.5);
        return StatesOf(id, {&mobileRelayed}).at(mobileRelayed.PeerId()) == kGone;
    }));
    const auto lines = traces_.Take();
    // The id is the listed peer's but the address is the one from the accepted answer, which shows
    // that the session really moved there.
    const std::string who = "Peer(127.0.0.2:4321 " + std::to_string(mobileRelayed.PeerId()) + " NT:3)";
    // `std::count` compares whole lines, so the trailing space matters. One match means the
    // timeout was traced once, not once per call-me.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), who + " 连接超时。 "), 1);
}

// The two mute peers drop what they receive and never answer, so a change in their sessions can
// only come from the replies made up here. The same replies are then corrected and sent again,
// which shows that the altered field was the reason they were ignored.
TEST_F(DownloadFileConnectTest, ForgedRepliesChangeNothing) {
    TestPeer pcDirect(path_, 1, 0);
    TestPeer mobileDirect(path_, 2, 0);
    PeerFaults silent;
    silent.dropEvery = 1;
    TestPeer pcMute(path_, 1, 0, silent);
    TestPeer mobileMute(path_, 2, 0, silent);
    pcServer_.Script(kFileHash, ServerReply::Peers({pcMute.Listed(), pcDirect.Listed()}));
    mobileServer_.Script(kFileHash, ServerReply::Peers({mobileMute.Listed(), mobileDirect.Listed()}));
    const std::int32_t id = AddFile();
    ASSERT_TRUE(test::waitUntil([&] {
        Step(id);
        return Got(pcMute, 50) && Got(mobileMute, 2001);
    }));
    // Read from the message that really went out, so `sequence + 1` is certain to differ from it
    // and `sequence` itself can be used for the corrected reply.
    const auto sequence = test::p2p::ReadConnect2001(mobileMute.WaitFor(2001)->bytes)->sequence;

    // One object serves for all three replies: each `push_back` stores a copy, and only the fields
    // that differ are changed in between. The last reply therefore keeps the second one's sequence
    // and address.
    TResponseSetSumID forged;
    forged.hash = kFileHash;
    forged.fileSize = kFileSize;
    forged.mode = 0;
    std::vector<TResponseSetSumID> replies;
    forged.peerId = mobileMute.PeerId();
    forged.sequence = sequence + 1;  // not a sequence sent to it
    forged.from = {communicate::TInAddr::FromIPv4String("127.0.0.1"), static_cast<std::uint16_t>(mobileMute.Port())};
    replies.push_back(forged);
    forged.peerId = pcMute.PeerId();
    forged.sequence = 0;
    forged.from = {communicate::TInAddr::FromIPv4String("127.0.0.1"), static_cast<std::uint16_t>(pcMute.Port() + 1)};
    replies.push_back(forged);  // a direct peer answers from its own address
    forged.peerId = 424242;     // no such session
    replies.push_back(forged);
    // Handed straight to the manager, past the sockets, so the sender address is whatever `from`
    // says. The step after the loop lets the worker take them in.
    for (const auto& reply : replies) manager_.OnReceiveCheckSum(reply, common::GetTickCount());
    Step(id);
    States states = StatesOf(id, {&pcMute, &mobileMute});
    EXPECT_EQ(states.at(pcMute.PeerId()), DownloadSource::kConnectingDirect);
    EXPECT_EQ(states.at(mobileMute.PeerId()), DownloadSource::kConnectingDirect);

    // The same replies with what was sent are taken.
    replies[0].sequence = sequence;
    replies[1].from.port = static_cast<std::uint16_t>(pcMute.Port());
    for (std::size_t i = 0; i < 2; ++i) manager_.OnReceiveCheckSum(replies[i], common::GetTickCount());
    // No `Step` here: the clock stands still, and the loop just gives the worker time to process
    // the two replies.
    ASSERT_TRUE(test::waitUntil([&] {
        states = StatesOf(id, {&pcMute, &mobileMute});
        return states.at(pcMute.PeerId()) >= 2 && states.at(mobileMute.PeerId()) >= 2;
    }));
}

// How each case's peer answers, and what it shows.
struct ForwardedCase {
    // Also becomes the test's name through the generator at the end, so it must be unique and made
    // of letters, digits or underscores.
    const char* what;
    bool fromStranger;
    // The head claims the address of the loopback service instead of the peer's own.
    bool namesService;
    std::uint8_t mode;
    bool plainReplyFollows;
    /// Else the session is given up after its call-mes.
    bool peerAskedForData;
};

// Each case gets a fresh fixture, with its own servers, client and manager, so no session carries
// over from one case to the next.
class DownloadFileForwardedReplyTest : public DownloadFileConnectTest,
                                       public testing::WithParamInterface<ForwardedCase> {};

// A forwarded reply moves a relayed peer only when the relay that carried
// the call-me hands it on, and only to an address a forward request may
// reach; one from a stranger leaves the session to the peer's own reply.
// The service stands for one on this host at another loopback address:
// nothing may reach it.
TEST_P(DownloadFileForwardedReplyTest, IsTakenOnlyFromTheRelayInUseAndNeverAimsAtANonPublicAddress) {
    const ForwardedCase& param = GetParam();
    // Bound but never read, so a datagram that reaches it stays queued and `Readable` still
    // reports it at the end of the test.
    const test::Fd service(UdpSocketAt("127.0.0.2"));
    ASSERT_GE(service.get(), 0);
    ForwardedAnswer answer{param.fromStranger, std::nullopt, param.mode, param.plainReplyFollows};
    // The service's port was picked by the system, so the claim can only be filled in once the
    // socket is bound.
    if (param.namesService) answer.claimed = BoundAddress(service.get());
    ForwardingPeer peer(kFileSize, answer);
    ASSERT_TRUE(peer.Opened());
    pcServer_.Script(kFileHash, ServerReply::Peers({peer.Listed()}));

    const std::int32_t id = AddFile();
    const auto sessionGone = [&] {
        // Starts as true, so a file that cannot be found also counts as gone. Otherwise the peer
        // must be missing from both lists.
        bool gone = true;
        OnWorker(id, [&](DownloadFile& file) {
            const auto& lists = file.GetSources();
            gone = lists.FindConnecting(ForwardingPeer::kId) < 0 && lists.FindData(ForwardingPeer::kId) < 0;
        });
        return gone;
    };
    ASSERT_TRUE(test::waitUntil([&] {
        Step(id);
        return peer.CallMes() > 0;
    })) << "the peer was called";
    // Ends on whichever comes first: the peer is asked for data, something reaches the service, or
    // the session is given up. A timeout of 0 turns `Readable` into a plain poll.
    ASSERT_TRUE(test::waitUntil([&] {
        Step(id);
        return peer.DataRequests() > 0 || test::Readable(service.get(), std::chrono::milliseconds(0)) || sessionGone();
    })) << "the session went on";
    EXPECT_FALSE(test::Readable(service.get(), std::chrono::milliseconds(0))) << "a datagram reached the service";
    // Compared both ways: where false is expected, a data request at the peer fails the case too.
    // With the relay naming the service, for instance, the session has to end with the count at 0.
    EXPECT_EQ(peer.DataRequests() > 0, param.peerAskedForData);
}

// The last row traced: the stranger's socket sends a refusal (mode 2) in the peer's name, then the
// peer's own socket sends an acceptance. The refusal must not end the session, so the acceptance
// is taken and a data request follows. In the two service rows no plain reply comes, so the
// session runs out.
INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadFileForwardedReplyTest,
    testing::Values(
        ForwardedCase{"TheRelayInUseVouchesForThePeersOwnAddress", false, false, ForwardingPeer::kAccepts, false, true},
        ForwardedCase{"TheRelayInUseNamesALoopbackService", false, true, ForwardingPeer::kAccepts, false, false},
        ForwardedCase{"AStrangerNamesALoopbackService", true, true, ForwardingPeer::kAccepts, false, false},
        ForwardedCase{"AStrangerRefusesInThePeersName", true, false, ForwardingPeer::kRefuses, true, true}),
    [](const testing::TestParamInfo<ForwardedCase>& info) { return std::string(info.param.what); });

}  // namespace
