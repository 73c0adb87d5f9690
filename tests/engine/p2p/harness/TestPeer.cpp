/*
 * Plays a file-sharing peer on a loopback channel, with faults a test can choose. Each packet
 * enters through OnPacket, is logged, and goes to Handle, which answers a connect request or
 * passes a data request to SendBlocks. That turns the request into block messages, spoils, repeats
 * or drops some as the faults say, and sends them in batches through an Outbox. The mutex guards
 * the counters that tests read while packets are being handled.
 */
#include "harness/TestPeer.h"

#include "support/Files.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

namespace test::p2p {

namespace {

const communicate::TInAddr kLoopback = communicate::TInAddr::FromIPv4String("127.0.0.1");
constexpr auto kPaceSlack = std::chrono::milliseconds(10);

// Gives each peer in the process its own id: 7001, then 7002 and so on, even when peers are made
// on several threads.
std::uint64_t NextPeerId() {
    static std::atomic<std::uint64_t> next{7001};
    return next++;
}

}  // namespace

TestPeer::TestPeer(const std::string& path, std::int32_t family, std::uint8_t natType, PeerFaults faults, bool pushes)
    : family_(family),
      natType_(natType),
      faults_(std::move(faults)),
      pushes_(pushes),
      peerId_(NextPeerId()),
      name_(std::filesystem::path(path).filename().string()) {
    file_ = test::readFileBytes(path);
    // The file is loaded and the callback set before Open, since a request may come in as soon as
    // the channel is open.
    channel_.SetRecvCallback(this, &TestPeer::OnPacket);
    opened_ = channel_.Open();
}

// The callback holds a bare pointer to this peer, so the channel is closed before the members go
// away.
TestPeer::~TestPeer() { channel_.Close(); }

ListedPeer TestPeer::Listed() const {
    return {static_cast<std::int64_t>(peerId_), "127.0.0.1", static_cast<std::uint16_t>(Port()), natType_, 0};
}

plimo_p2p::detail::TPeerInfo TestPeer::Info() const {
    plimo_p2p::detail::TPeerInfo info;
    info.peerId = peerId_;
    info.addr = kLoopback;
    info.port = static_cast<std::uint16_t>(Port());
    info.natType = natType_;
    info.family = static_cast<std::uint8_t>(family_);
    return info;
}

std::vector<Received> TestPeer::Messages() { return log_.All(); }

std::optional<Received> TestPeer::WaitFor(std::uint16_t id) { return log_.WaitFor(id); }

std::size_t TestPeer::BlocksSent() {
    const std::lock_guard lock(mutex_);
    return blocksSent_;
}

std::size_t TestPeer::JunkSent() {
    const std::lock_guard lock(mutex_);
    return junkSent_;
}

void TestPeer::OnPacket(void* self, communicate::TRecvPacket&& packet) {
    auto* peer = static_cast<TestPeer*>(self);
    Received message{0, packet.source, MessageBytes(packet)};
    message.id = MessageId(message.bytes);
    // Logged before the delay and the answer, so a test can see a request that is still waiting
    // for its reply.
    peer->log_.Add(message);
    if (peer->faults_.delay.count() > 0) std::this_thread::sleep_for(peer->faults_.delay);
    peer->Handle(message);
}

// Family 2 answers only 2001 and 2004; another family answers 50, 305 and 52. A message that fits
// none of its readers stays in the log without a reply.
void TestPeer::Handle(const Received& message) {
    const bool second = family_ == 2;
    if (second) {
        if (auto connect = ReadConnect2001(message.bytes)) {
            AnswerConnect(message.from, connect->hash, connect->sequence, true);
        } else if (auto request = ReadData2004(message.bytes)) {
            SendBlocks(message.from, *request);
        }
        return;
    }
    if (auto connect = ReadConnect50(message.bytes)) {
        AnswerConnect(message.from, connect->hash, 0, false);
    } else if (auto frame = ReadRelayFrame(message.bytes)) {
        // The relay would hand the call-me on; the peer then answers the
        // requester, whose public address here is where the frame came from.
        if (auto callMe = ReadCallMe42(frame->data)) AnswerConnect(message.from, callMe->hash, 0, false);
    } else if (auto request = ReadData52(message.bytes)) {
        SendBlocks(message.from, *request);
    }
}

void TestPeer::AnswerConnect(const communicate::TSockAddr& to, const Hash& hash, std::uint64_t sequence,
                             bool secondFamily) {
    ConnectAnswer answer;
    answer.hash = hash;
    answer.sequence = sequence;
    answer.fileSize = static_cast<std::int64_t>(file_.size()) + faults_.sizeError;
    answer.peerId = peerId_;
    // Refusal wins when both faults are set: 2 for refused, 1 for no file, 0 for a normal answer.
    answer.mode = faults_.refuse ? 2 : faults_.noFile ? 1 : 0;
    answer.name = name_;
    answer.pushes = pushes_;
    Send(to, secondFamily ? BuildReply2003(answer) : BuildReply51(answer));
}

Bytes TestPeer::BlockBytes(std::uint32_t index) const {
    // Both ends are clamped to the file size. With a file of two and a half blocks, index 2 gives
    // half a block and index 3 gives an empty one.
    const std::size_t begin = std::min(file_.size(), static_cast<std::size_t>(index) * kBlock);
    const std::size_t end = std::min(file_.size(), begin + kBlock);
    Bytes data(file_.begin() + static_cast<std::ptrdiff_t>(begin), file_.begin() + static_cast<std::ptrdiff_t>(end));
    if (faults_.fillerBlocks.contains(index)) std::fill(data.begin(), data.end(), 0);
    // Runs after the filler step, so a block named in both sets goes out as all 0xFF.
    if (faults_.wrongBlocks.contains(index))
        for (auto& byte : data) byte = static_cast<std::uint8_t>(~byte);
    return data;
}

void TestPeer::SendBlocks(const communicate::TSockAddr& to, const DataRequest& request) {
    std::vector<std::uint32_t> blocks = request.blocks;
    if (request.kind == 2) {
        // Sequences count per epoch; without this reset the low numbers of a new epoch would look
        // already accepted.
        if (request.epoch != pushEpoch_) {
            pushEpoch_ = request.epoch;
            acceptedSequence_ = 0;
        }
        std::uint16_t sequence = request.firstNewSequence;
        for (const PushRange& range : request.newRanges) {
            // Skips ranges that were sent before. With 2 accepted and three ranges starting at 2,
            // the first is passed over, 3 and 4 are added, and 4 becomes the accepted sequence.
            if (sequence > acceptedSequence_) {
                for (std::uint32_t i = 0; i < range.count; ++i) blocks.push_back(range.first + i);
                acceptedSequence_ = sequence;
            }
            ++sequence;
        }
    }
    {
        const std::lock_guard lock(mutex_);
        if (faults_.silenceAfter >= 0) {
            // The min keeps the unsigned subtraction from wrapping. With silenceAfter 10 and 8
            // blocks sent, a request for 5 is cut to 2, and later ones get none.
            const auto left = static_cast<std::size_t>(faults_.silenceAfter) -
                              std::min(blocksSent_, static_cast<std::size_t>(faults_.silenceAfter));
            if (blocks.size() > left) blocks.resize(left);
        }
        // Counted before sending, so blocks lost to the drop fault are included.
        blocksSent_ += blocks.size();
    }
    Outbox outbox{to, {}};
    outbox.messages.reserve(blocks.size());
    for (const std::uint32_t index : blocks) {
        if (request.kind == 2) Pace(request.rate, outbox);
        const BlockAnswer block{request.hash, request.sequence, peerId_, index, BlockBytes(index), EchoTokenOf(index)};
        Bytes message = BlockMessage(request, block);
        Queue(outbox, message);
        QueueJunk(outbox, request, block, message);
    }
    Flush(outbox);
}

Bytes TestPeer::BlockMessage(const DataRequest& request, const BlockAnswer& block) {
    if (request.id == 52) return BuildBlock6(block);
    // The counter rises for each push message built, altered junk included; a junk duplicate
    // reuses the finished bytes and so repeats its number.
    if (request.kind == 2) return BuildPush2005(block, ++responseCounter_, pushEpoch_, acceptedSequence_);
    return BuildBlock2004(block);
}

void TestPeer::QueueJunk(Outbox& outbox, const DataRequest& request, const BlockAnswer& block, const Bytes& sent) {
    for (std::int32_t i = 0; i < faults_.junkPerBlock; ++i) {
        BlockAnswer junk = block;
        switch (faults_.junk) {
            case Junk::kNone: return;
            case Junk::kOutOfRange:
                // Adding i gives each junk message of one block a different index.
                junk.index += 0x00100000U + static_cast<std::uint32_t>(i);
                Queue(outbox, BlockMessage(request, junk));
                break;
            case Junk::kWrongLength:
                junk.data.resize(junk.data.size() / 2);
                Queue(outbox, BlockMessage(request, junk));
                break;
            case Junk::kDuplicate: Queue(outbox, sent); break;
        }
        const std::lock_guard lock(mutex_);
        ++junkSent_;
    }
}

void TestPeer::Pace(std::uint16_t rate, Outbox& outbox) {
    // A pushing peer spreads its blocks over time as a real one does, so a
    // burst does not measure the sockets' queues instead of the client.
    // Rate 0 is taken as none: the harness never stops pushing on its own.
    if (rate == kNoPushRate || rate == 0) return;
    const auto now = std::chrono::steady_clock::now();
    // Sleeps overshoot; the blocks after one go out at once until the pace
    // is met, but a peer that fell far behind does not burst to catch up.
    if (now - paceNext_ > kPaceSlack) paceNext_ = now;
    // Blocks already queued are sent before the sleep, or they would be held back by the wait of
    // the next one.
    if (paceNext_ > now) {
        Flush(outbox);
        std::this_thread::sleep_until(paceNext_);
    }
    // One block is due every 1/rate second: rate 200 sets the next one 5 ms later.
    paceNext_ += std::chrono::nanoseconds(1'000'000'000 / rate);
}

// Counts single replies, blocks and junk alike; with dropEvery 3 the third, sixth and ninth are
// lost.
bool TestPeer::DropsNext() {
    if (faults_.dropEvery <= 0) return false;
    const std::lock_guard lock(mutex_);
    ++sendCount_;
    return sendCount_ % faults_.dropEvery == 0;
}

void TestPeer::Send(const communicate::TSockAddr& to, const Bytes& message) {
    if (DropsNext()) return;
    channel_.SendChecked(to.addr, to.port, 0, message.data(), static_cast<std::int32_t>(message.size()));
}

// The drop is decided on queueing, so a lost message never enters the batch.
void TestPeer::Queue(Outbox& outbox, Bytes message) {
    if (!DropsNext()) outbox.messages.push_back(std::move(message));
}

void TestPeer::Flush(Outbox& outbox) {
    // The spans only point into the queued messages, so these must stay in place until the send
    // call has returned.
    std::vector<std::span<const std::uint8_t>> payloads(outbox.messages.begin(), outbox.messages.end());
    channel_.SendCheckedMany(outbox.to.addr, outbox.to.port, 0, payloads);
    outbox.messages.clear();
}

}  // namespace test::p2p
