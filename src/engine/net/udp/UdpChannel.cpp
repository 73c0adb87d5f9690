/*
 * Ties one UDP socket to its listener thread, its receiver and an optional SOCKS5 relay. Outgoing
 * data passes from Send to a framing method and on to Transmit, while batches go to the socket's
 * SendMany; incoming datagrams reach OnReadable through the listener's callback and go on to the
 * receiver. `socketMutex_` is held shared to use the socket and exclusively to open or remove it.
 * `socksMutex_` guards the proxy client and, where both are held, is taken first.
 */
#include "engine/net/udp/UdpChannel.h"

#include "engine/net/socket/UdpListener.h"
#include "engine/net/socket/UdpSocket.h"
#include "engine/net/socks/Socks5Client.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace communicate::detail {

namespace {

constexpr std::uint32_t kSeedModulus = 0x7FFFFFFF;
constexpr std::int32_t kDatagramsPerWake = 64;

std::uint32_t Seed() {
    // The remainder lies in 0 to 0x7FFFFFFE, and the next line replaces 0 with 1.
    const std::uint32_t seed = std::random_device{}() % kSeedModulus;
    return seed == 0 ? 1 : seed;
}

}  // namespace

UdpChannel::UdpChannel(std::int32_t port) : port_(port), random_(Seed()) {}

UdpChannel::~UdpChannel() { Close(); }

void UdpChannel::SetRecvCallback(void* owner, RecvFunc recv) { receiver_.SetRecvCallback(owner, recv); }

void UdpChannel::SetForwardPolicy(ForwardPolicy policy) { receiver_.SetForwardPolicy(std::move(policy)); }

// Socket and listener stay local until both work, so a failure leaves the channel closed and a
// later call can try again. An open channel returns true unchanged.
bool UdpChannel::Open() {
    std::unique_lock lock(socketMutex_);
    if (socket_) return true;
    auto socket = std::make_unique<UdpSocket>(port_);
    if (!socket->Open()) return false;
    // Keeps the port the socket reports, so a later Open asks for that same one.
    port_ = socket->GetPort();
    auto listener = std::make_unique<UdpListener>();
    listener->SetCallback(this, &UdpChannel::Readable);
    if (!listener->Start(socket.get())) return false;
    socket_ = std::move(socket);
    listener_ = std::move(listener);
    return true;
}

void UdpChannel::Close() {
    {
        std::lock_guard lock(socksMutex_);
        // Destroying the client closes its control connection, and with it the association.
        socks_.reset();
    }
    std::unique_ptr<UdpListener> listener;
    std::unique_ptr<UdpSocket> socket;
    {
        std::unique_lock lock(socketMutex_);
        // Moved out under the lock but destroyed outside it: a receive callback that calls Send
        // needs this lock, and joining its thread while holding it would deadlock.
        listener = std::move(listener_);
        socket = std::move(socket_);
    }
    // The listener thread still reads the socket until it is joined.
    listener.reset();
    socket.reset();
}

void UdpChannel::StopListener() {
    std::shared_lock lock(socketMutex_);
    if (listener_) listener_->RequestStop();
}

std::int32_t UdpChannel::GetReceiveBuffer() const {
    std::shared_lock lock(socketMutex_);
    return socket_ ? socket_->GetReceiveBuffer() : 0;
}

void UdpChannel::Reset() {
    std::shared_lock lock(socketMutex_);
    if (!socket_) return;
    // Marked before the event is set, so the thread it wakes already finds the mark. Open stores
    // socket and listener together, so a socket implies a listener here.
    socket_->MarkBroken();
    listener_->GetEvent().Set();
}

bool UdpChannel::Send(std::uint32_t flags, const TInAddr& address, std::int32_t port, std::int64_t packetId,
                      const std::uint8_t* data, std::int32_t length) {
    {
        // The listener waits on the sockets without a time-out, so a reply
        // wakes it by itself; setting its event here cost a write and a wake
        // per datagram sent.
        std::shared_lock lock(socketMutex_);
        // The lock ends with this block because the send methods take it again, and one thread
        // must not lock a shared mutex twice. Transmit repeats the check in case the channel
        // closes in between.
        if (!socket_) return false;
    }
    if (flags == 0) return SendChecked(address, port, packetId, data, length);
    // Only the low byte picks the framing; higher bits are ignored.
    switch (flags & 0xFF) {
        case kSendPlain: return Transmit(address, port, data, length);
        case kSendCrc16: return SendCrc16(address, port, packetId, data, length);
        case kSendChecked: return SendChecked(address, port, packetId, data, length);
        case kSendFragmented: return SendFragmented(address, port, packetId, data, length);
        case kSendProbe: return SendProbe(address, port, data, length);
        default: return false;
    }
}

bool UdpChannel::SendChecked(const TInAddr& address, std::int32_t port, std::int64_t packetId, const std::uint8_t* data,
                             std::int32_t length) {
    if (length > kMaxCrc32Payload) return false;
    std::uint8_t frame[kMaxDatagram];
    // Goes in as the capacity of `frame` and comes back as the number of bytes to transmit.
    std::int32_t size = sizeof frame;
    return BuildCrc32Frame(packetId, data, length, frame, size) && Transmit(address, port, frame, size);
}

// Sends payloads in order under one packet id and returns how many went out, stopping at the first
// that cannot be framed or sent. Of 70 payloads the slices hold 32, 32 and 6; if the one at index
// 40 is too long, the second slice sends 8 and the result is 40.
std::int32_t UdpChannel::SendCheckedMany(const TInAddr& address, std::int32_t port, std::int64_t packetId,
                                         std::span<const std::span<const std::uint8_t>> payloads) {
    // Framed a slice at a time, so a long run needs no buffer of its size.
    constexpr std::size_t kSlice = 32;
    const auto frames =
        std::make_unique_for_overwrite<std::uint8_t[]>(std::min(payloads.size(), kSlice) * kMaxDatagram);
    std::array<std::span<const std::uint8_t>, kSlice> framed;
    std::int32_t sent = 0;
    for (std::size_t first = 0; first < payloads.size(); first += kSlice) {
        const std::size_t count = std::min(kSlice, payloads.size() - first);
        std::size_t built = 0;
        for (; built < count; ++built) {
            const auto payload = payloads[first + built];
            std::uint8_t* frame = frames.get() + built * kMaxDatagram;
            std::int32_t size = kMaxDatagram;
            const auto length = static_cast<std::int32_t>(payload.size());
            if (length > kMaxCrc32Payload || !BuildCrc32Frame(packetId, payload.data(), length, frame, size)) break;
            framed[built] = {frame, static_cast<std::size_t>(size)};
        }
        // Taken per slice, after framing, so a long run does not keep Close waiting; once closed,
        // the next slice counts 0 and ends the loop.
        std::shared_lock lock(socketMutex_);
        const std::int32_t went = socket_ ? socket_->SendMany(address, port, {framed.data(), built}) : 0;
        sent += went;
        // Compared with `count`, not `built`, so a payload that could not be framed also ends the
        // run.
        if (went != static_cast<std::int32_t>(count)) break;
    }
    return sent;
}

bool UdpChannel::SendCrc16(const TInAddr& address, std::int32_t port, std::int64_t packetId, const std::uint8_t* data,
                           std::int32_t length) {
    if (length > kMaxCrc16Payload) return false;
    std::uint8_t frame[kMaxDatagram];
    std::int32_t size = sizeof frame;
    return BuildCrc16Frame(packetId, data, length, frame, size) && Transmit(address, port, frame, size);
}

bool UdpChannel::SendProbe(const TInAddr& address, std::int32_t port, const std::uint8_t* data, std::int32_t length) {
    if (length > kMaxProbePayload) return false;
    std::uint8_t frame[kMaxDatagram];
    std::int32_t size = sizeof frame;
    // Drawn in separate statements because the order in which call arguments are evaluated is not
    // fixed.
    const std::uint32_t filler = Draw();
    const std::uint32_t value = Draw();
    return BuildProbeFrame(filler, value, data, length, frame, size) && Transmit(address, port, frame, size);
}

bool UdpChannel::SendFragmented(const TInAddr& address, std::int32_t port, std::int64_t packetId,
                                const std::uint8_t* data, std::int32_t length) {
    if (length > kMaxFragmentedMessage) return false;
    if (length <= 0) return true;
    FragmentHead head;
    head.receiver = address;
    head.receiverPort = port;
    head.packetId = packetId;
    head.total = length;
    // Rounds up: if a fragment held 1000 bytes, 2500 would give 3499 / 1000 = 3, the last one
    // carrying 500.
    head.count = (length + kFragmentPayload - 1) / kFragmentPayload;
    // Each fragment also tells the peer which fragments under this id are still missing here; 0
    // when none are known.
    head.missingMask = receiver_.Fragments().GetMissingMask(packetId);
    for (head.index = 0; head.index < head.count; ++head.index) {
        const std::int32_t offset = head.index * kFragmentPayload;
        const std::int32_t n = std::min(kFragmentPayload, length - offset);
        // The empty relay address and port 0 select the direct path in SendFragment. A failure
        // ends the message with earlier fragments already sent.
        if (!data || !SendFragment(TInAddr{}, 0, head, data + offset, n)) return false;
    }
    return true;
}

bool UdpChannel::SendFragment(const TInAddr& relay, std::int32_t relayPort, FragmentHead head, const std::uint8_t* data,
                              std::int32_t length) {
    if (length > kFragmentPayload) return false;
    const bool viaRelay = !relay.IsAny() && relayPort != 0;
    // `head` is a copy, so the flags do not reach the caller. Through a relay only the datagram's
    // destination changes; the head still names the final receiver.
    head.flags = viaRelay ? kFragmentForwardRequest | kFragmentForwarded : 0;
    std::uint8_t frame[kMaxDatagram];
    std::int32_t size = sizeof frame;
    if (!BuildFragmentFrame(head, data, length, frame, size)) return false;
    return viaRelay ? Transmit(relay, relayPort, frame, size) : Transmit(head.receiver, head.receiverPort, frame, size);
}

bool UdpChannel::EnableSocks5Relay(const Socks5Settings& settings) {
    std::lock_guard socksLock(socksMutex_);
    if (!socks_) socks_ = std::make_unique<Socks5Client>();
    // May block for the proxy's time-out with only `socksMutex_` held, so sends carry on, while
    // Close and other relay changes wait.
    const bool connected = socks_->Connect(settings);
    TInAddr relay;
    std::int32_t relayPort = 0;
    const bool known = socks_->GetRelayAddress(relay, relayPort);
    std::shared_lock socketLock(socketMutex_);
    if (!socket_) return connected;
    // `known` alone is not enough, since the client keeps an earlier relay address after a failed
    // attempt.
    if (connected && known) {
        socket_->SetRelay(relay, relayPort);
    } else if (!socks_->IsConnected()) {
        // Reached when the attempt failed and closed the control connection. Settings refused
        // outright leave an earlier connection open, and its relay stays in use.
        socket_->ClearRelay();
    }
    return connected;
}

// The temporary client closes its connection at the end of the statement, so the channel's own
// relay is untouched.
bool UdpChannel::TestSocks5(const Socks5Settings& settings) { return Socks5Client().Connect(settings); }

// Replies go straight to the given socket without `socketMutex_`; it stays valid because Close
// joins the listener before destroying it. `readSlots_` has no lock, so calls must not overlap.
void UdpChannel::OnReadable(UdpSocket* socket, std::uint16_t family) {
    const auto reply = [socket](const TInAddr& address, std::int32_t port, const std::uint8_t* data,
                                std::int32_t length) { return socket->SendTo(address, port, data, length); };
    // A peer pushing blocks fills the queue far faster than one poll a
    // datagram can empty it; a bounded drain still lets the other family's
    // socket and the stop event have their turn.
    for (std::int32_t read = 0; read < kDatagramsPerWake; read += kDatagramsPerRead) {
        // The receiver keeps each datagram it is handed; the slots it took
        // get fresh storage, the others keep theirs for the next read.
        for (UdpSocket::Datagram& slot : readSlots_) slot.bytes.resize(kMaxDatagram);
        const std::int32_t received = socket->RecvMany(family, readSlots_);
        for (std::int32_t i = 0; i < received; ++i) {
            UdpSocket::Datagram& slot = readSlots_[static_cast<std::size_t>(i)];
            if (!slot.bytes.empty()) receiver_.Handle(std::move(slot.bytes), slot.source, reply);
            // A moved-from vector has no guaranteed size; clearing it gives the next resize a
            // known start.
            slot.bytes.clear();
        }
        // Fewer datagrams than slots means the queue was drained, so another read would be wasted.
        if (received < kDatagramsPerRead) return;
    }
}

void UdpChannel::Readable(void* self, UdpSocket* socket, std::uint16_t family) {
    // `self` is the channel that Open registered along with this function.
    static_cast<UdpChannel*>(self)->OnReadable(socket, family);
}

bool UdpChannel::Transmit(const TInAddr& address, std::int32_t port, const std::uint8_t* frame, std::int32_t length) {
    // Held through the send, so Close cannot take the socket away meanwhile; being shared, it lets
    // several threads send at once.
    std::shared_lock lock(socketMutex_);
    return socket_ && socket_->SendTo(address, port, frame, length);
}

std::uint32_t UdpChannel::Draw() {
    // The generator changes state with each draw, and senders on several threads share it. The
    // range starts at 1, so 0 is never drawn.
    std::lock_guard lock(randomMutex_);
    return std::uniform_int_distribution<std::uint32_t>(1, 0xFFFFFFFF)(random_);
}

}  // namespace communicate::detail
