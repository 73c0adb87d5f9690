/*
 * Tests the UDP socket pair, the thread that listens on it, and the message buffer, using real
 * sockets on the loopback addresses. Socket tests open a pair on port 0, let a plain peer socket
 * send to the port it got, wait until the descriptor is readable, and compare bytes and source
 * address. The relay fixture points the pair at a socket that plays the relay, so the wrapped
 * bytes themselves can be read. In the listener test a callback reads on the listener's thread and
 * stores results under a mutex, while the test thread polls a count. Log lines are captured where
 * silence or an exact text matters.
 */
#include "engine/net/address/SystemAddress.h"
#include "engine/net/common/Log.h"
#include "engine/net/message/TMessage.h"
#include "engine/net/socket/UdpListener.h"
#include "engine/net/socket/UdpSocket.h"

#include "support/Process.h"
#include "support/RecordedCalls.h"
#include "support/Sockets.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace {

using communicate::TInAddr;
using communicate::TSockAddr;
using communicate::detail::UdpListener;
using communicate::detail::UdpSocket;
using Bytes = std::vector<std::uint8_t>;

TInAddr Addr(const char* text) {
    TInAddr addr;
    const bool v6 = std::strchr(text, ':') != nullptr;
    addr.family = v6 ? communicate::kFamilyIPv6 : communicate::kFamilyIPv4;
    ::inet_pton(v6 ? AF_INET6 : AF_INET, text, addr.address.data());
    return addr;
}

// The value starts at -1 and keeps it when the call fails, so a bad descriptor shows up as a
// mismatch in the caller's check and not as a random number.
int IntOption(int fd, int level, int name) {
    int value = -1;
    socklen_t length = sizeof value;
    ::getsockopt(fd, level, name, &value, &length);
    return value;
}

/// A net.core limit, such as "rmem_max".
int SystemLimit(const std::string& name) {
    // If the file cannot be opened, the read leaves the value at 0 and the size checks built on it
    // fail.
    std::ifstream in("/proc/sys/net/core/" + name);
    int value = 0;
    in >> value;
    return value;
}

// The port is in host order, as `LocalPort` returns it. A failed ASSERT only returns from this
// helper, not from the test, so callers go on to check that the datagram arrived.
void SendFrom(int fd, const TInAddr& to, int port, const Bytes& bytes) {
    sockaddr_storage target;
    const socklen_t length = communicate::ToSockaddr(to, port, target);
    ASSERT_EQ(::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), length),
              static_cast<ssize_t>(bytes.size()));
}

// Returns the next datagram, or nothing on a timeout or an error. An empty datagram looks the same
// as a timeout.
Bytes ReceiveOn(int fd) {
    // Larger than a UDP datagram can be, so nothing is cut and the returned size is the size that
    // was sent.
    Bytes bytes(70000);
    if (!test::Readable(fd)) return {};
    const ssize_t n = ::recv(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return bytes;
}

/// Captures the library's log lines for the scope of a test.
struct LogLines {
    // Filled by the callback on whichever thread logs, and emptied by `Take`, so each check sees
    // just the lines since the previous one.
    test::RecordedCalls<std::string> lines;
    LogLines() {
        // The callback keeps a pointer to this object, so the object must stay where it is until
        // the destructor has removed the callback.
        common::SetLogCallback([this](std::string_view message, std::string_view, std::uint8_t) {
            lines.add(std::string(message));
            return 0;
        });
    }
    ~LogLines() { common::SetLogCallback(nullptr); }
    std::vector<std::string> Take() { return lines.take(); }
};

// Port 0 lets the system choose. The number it gives one family must then also be bound for the
// other, since the pair is addressed by a single port.
TEST(UdpSocketTest, OpensAPairOnOnePortWithTheirBuffers) {
    UdpSocket socket(0);
    ASSERT_TRUE(socket.Open());
    const int port = socket.GetPort();
    ASSERT_GT(port, 0);
    EXPECT_EQ(test::LocalPort(socket.GetSocket4()), port);
    EXPECT_EQ(test::LocalPort(socket.GetSocket6()), port);
    // Without this option a wildcard IPv6 socket would also claim the IPv4 side of its port, and
    // the two sockets could not share the number.
    EXPECT_EQ(IntOption(socket.GetSocket6(), IPPROTO_IPV6, IPV6_V6ONLY), 1);
    // Linux caps the size at the system's maximum and reports twice what it
    // granted, its bookkeeping included.
    const int receive = 2 * std::min(UdpSocket::kBufferSize, SystemLimit("rmem_max"));
    // The send side has its own limit. With a limit of 212992 below `kBufferSize`, for example,
    // the expected report is 2 * 212992 = 425984.
    const int send = 2 * std::min(UdpSocket::kBufferSize, SystemLimit("wmem_max"));
    for (const int fd : {socket.GetSocket4(), socket.GetSocket6()}) {
        EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_RCVBUF), receive);
        EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_SNDBUF), send);
        // The checks above follow whatever limit the system has. This one sets a floor of its own,
        // so a very low limit still fails the test.
        EXPECT_GT(IntOption(fd, SOL_SOCKET, SO_RCVBUF), 65536);
    }
    EXPECT_EQ(socket.GetReceiveBuffer(), receive);
    // Asks the system from outside the process: listening UDP sockets, numeric, no header line,
    // filtered to this port. Both families must be bound to their wildcard address.
    const std::string ss = test::runProcess({"ss", "-lunH", "sport = :" + std::to_string(port)}).output;
    EXPECT_NE(ss.find("0.0.0.0:" + std::to_string(port)), std::string::npos) << ss;
    EXPECT_NE(ss.find("[::]:" + std::to_string(port)), std::string::npos) << ss;

    TInAddr local;
    std::int32_t localPort = 0;
    // The pair has two local addresses, and the IPv4 one is what gets reported.
    ASSERT_TRUE(socket.GetLocalAddr(local, localPort));
    EXPECT_EQ(local.family, communicate::kFamilyIPv4);
    EXPECT_EQ(localPort, port);

    socket.Close();
    EXPECT_EQ(socket.GetSocket4(), -1);
    EXPECT_EQ(socket.GetSocket6(), -1);
    // A negative number is no port, so `Open` has to refuse it.
    EXPECT_FALSE(UdpSocket(-1).Open());
}

// The IPv4 half can be bound here and the IPv6 half cannot. `Open` must not leave half a pair
// behind, so both descriptors have to read -1 afterwards.
TEST(UdpSocketTest, FailsAndClosesBothWhenOnlyIPv6IsBusy) {
    test::Fd busy(test::BoundSocket(AF_INET6, SOCK_DGRAM, 0, false));
    const int port = test::LocalPort(busy.get());
    {
        // Shows that the IPv4 side could be bound. The block ends the probe before `Open`,
        // otherwise IPv4 would be the busy side and the test would prove nothing about IPv6.
        test::Fd probe(test::BoundSocket(AF_INET, SOCK_DGRAM, port, false));
        ASSERT_GE(probe.get(), 0) << "the IPv4 side of the port is free";
    }
    UdpSocket socket(port);
    EXPECT_FALSE(socket.Open());
    EXPECT_EQ(socket.GetSocket4(), -1);
    EXPECT_EQ(socket.GetSocket6(), -1);
}

TEST(UdpSocketTest, DatagramsBothWaysOverBothFamilies) {
    UdpSocket socket(0);
    ASSERT_TRUE(socket.Open());
    struct Case {
        int family;
        const char* loopback;
        int fd;
    } cases[] = {{AF_INET, "127.0.0.1", socket.GetSocket4()}, {AF_INET6, "::1", socket.GetSocket6()}};
    for (const Case& c : cases) {
        test::Fd peer(test::BoundSocket(c.family, SOCK_DGRAM, 0));
        ASSERT_GE(peer.get(), 0) << c.loopback;
        SendFrom(peer.get(), Addr(c.loopback), socket.GetPort(), {1, 2, 3, 4, 5});
        ASSERT_TRUE(test::Readable(c.fd));
        std::uint8_t buffer[16];
        // Goes in as the capacity, 16, and comes back as the length of the datagram, 5.
        std::int32_t size = sizeof buffer;
        TSockAddr source;
        // The library has its own family numbers, so the system's constant is converted first.
        // Passing AF_INET6 directly would name a family that the socket does not know.
        ASSERT_TRUE(socket.RecvFrom(communicate::FromSystemFamily(c.family), buffer, size, source));
        EXPECT_EQ(Bytes(buffer, buffer + size), (Bytes{1, 2, 3, 4, 5}));
        EXPECT_EQ(source.addr, Addr(c.loopback));
        EXPECT_EQ(source.port, test::LocalPort(peer.get()));

        // Answers with 3 of the 5 bytes, to show that the size argument decides what goes out.
        ASSERT_TRUE(socket.SendTo(Addr(c.loopback), test::LocalPort(peer.get()), buffer, 3));
        EXPECT_EQ(ReceiveOn(peer.get()), (Bytes{1, 2, 3}));
    }
    std::uint8_t buffer[4];
    std::int32_t size = sizeof buffer;
    TSockAddr source;
    EXPECT_FALSE(socket.RecvFrom(7, buffer, size, source)) << "no such family";
    {
        // The listener reads until the queue is empty: that end is neither
        // logged nor counted towards the pause after repeated failures.
        LogLines log;
        for (int i = 0; i < 20; ++i) {
            EXPECT_FALSE(socket.RecvFrom(communicate::kFamilyIPv4, buffer, size, source)) << "nothing waiting";
        }
        EXPECT_TRUE(log.Take().empty());
        // A datagram that arrives after the twenty empty reads must still be delivered, so those
        // reads have not put the socket into a failed state.
        test::Fd peer(test::BoundSocket(AF_INET, SOCK_DGRAM, 0));
        SendFrom(peer.get(), Addr("127.0.0.1"), socket.GetPort(), {9});
        ASSERT_TRUE(test::Readable(socket.GetSocket4()));
        EXPECT_TRUE(socket.RecvFrom(communicate::kFamilyIPv4, buffer, size, source));
    }
    TInAddr unknown;
    // Family 0 is neither IPv4 nor IPv6, so there is no socket to send on.
    unknown.family = 0;
    EXPECT_FALSE(socket.SendTo(unknown, 80, buffer, 4));
}

TEST(UdpSocketTest, AQueueOfDatagramsIsReadInOneCallUpToTheSlotsGiven) {
    UdpSocket socket(0);
    ASSERT_TRUE(socket.Open());
    test::Fd first(test::BoundSocket(AF_INET, SOCK_DGRAM, 0));
    test::Fd second(test::BoundSocket(AF_INET, SOCK_DGRAM, 0));
    // More than the 32 slots given below, so one call cannot fetch them all and the order must
    // hold across calls.
    constexpr int kSent = 40;
    for (int i = 0; i < kSent; ++i) {
        // Datagram i holds i + 1 bytes of value i, so both size and content tell its place. The
        // longest has 40 bytes and fits a slot of 64.
        const Bytes payload(static_cast<std::size_t>(i + 1), static_cast<std::uint8_t>(i));
        // Alternating between two senders shows that each slot carries the source of its own
        // datagram, not that of the whole batch.
        SendFrom((i % 2 == 0 ? first : second).get(), Addr("127.0.0.1"), socket.GetPort(), payload);
    }
    ASSERT_TRUE(test::Readable(socket.GetSocket4()));
    std::vector<UdpSocket::Datagram> slots(32);
    std::vector<UdpSocket::Datagram> received;
    LogLines log;
    // The limit of ten calls ends the loop even if reads keep returning nothing. The size check
    // below then reports the shortage.
    for (int call = 0; call < 10 && static_cast<int>(received.size()) < kSent; ++call) {
        // The size of `bytes` is the room offered, and a read shrinks it to what came. Without
        // this step a slot that last held 1 byte would offer just 1 byte to the next call.
        for (auto& slot : slots) slot.bytes.resize(64);
        const std::int32_t count = socket.RecvMany(communicate::kFamilyIPv4, slots);
        ASSERT_LE(count, 32) << "never more than the slots given";
        received.insert(received.end(), slots.begin(), slots.begin() + count);
    }
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kSent));
    for (int i = 0; i < kSent; ++i) {
        const auto& datagram = received[static_cast<std::size_t>(i)];
        EXPECT_EQ(datagram.bytes, Bytes(static_cast<std::size_t>(i + 1), static_cast<std::uint8_t>(i)))
            << "sized to what came, in the order sent";
        EXPECT_EQ(datagram.source.addr, Addr("127.0.0.1"));
        EXPECT_EQ(datagram.source.port, test::LocalPort((i % 2 == 0 ? first : second).get())) << i;
    }
    for (auto& slot : slots) slot.bytes.resize(64);
    EXPECT_EQ(socket.RecvMany(communicate::kFamilyIPv4, slots), 0) << "nothing waiting";
    EXPECT_EQ(socket.RecvMany(7, slots), 0) << "no such family";
    EXPECT_TRUE(log.Take().empty()) << "an empty queue is no failure";
}

TEST(UdpSocketTest, ARunOfDatagramsGoesOutInOrderAndStopsAtTheFirstThatCannot) {
    UdpSocket socket(0);
    ASSERT_TRUE(socket.Open());
    test::Fd receiver(test::BoundSocket(AF_INET, SOCK_DGRAM, 0));
    // The whole run is sent before the first read, so the receiver has to hold all 150 datagrams.
    // A larger buffer makes drops less likely.
    const int buffer = 1 << 20;
    ::setsockopt(receiver.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // More than one call's worth, with one too long for a datagram after them.
    constexpr std::size_t kSent = 150;
    std::vector<Bytes> datagrams;
    for (std::size_t i = 0; i < kSent; ++i) datagrams.emplace_back(i + 1, static_cast<std::uint8_t>(i));
    // 70000 bytes exceed what a UDP datagram can carry, so this send fails. The short one behind
    // it could be sent, and its absence proves that the run stopped.
    datagrams.emplace_back(70000, 0xEE);
    datagrams.emplace_back(5, 0xDD);
    // The views borrow their bytes, so `datagrams` must stay unchanged until the send is over.
    const std::vector<std::span<const std::uint8_t>> views(datagrams.begin(), datagrams.end());
    LogLines log;
    EXPECT_EQ(socket.SendMany(Addr("127.0.0.1"), test::LocalPort(receiver.get()), views),
              static_cast<std::int32_t>(kSent));
    for (std::size_t i = 0; i < kSent; ++i) {
        ASSERT_EQ(ReceiveOn(receiver.get()), datagrams[i]) << "in the order given: " << i;
    }
    EXPECT_FALSE(test::Readable(receiver.get(), std::chrono::milliseconds(50))) << "nothing after the failed one";
    EXPECT_EQ(log.Take().size(), 1u) << "the failure is logged";
    // An empty run sends nothing and returns 0, whatever the destination.
    EXPECT_EQ(socket.SendMany(Addr("2001:db8::5"), 4000, {}), 0);
}

// The relay socket is bound when the fixture is constructed, so its port is known when `SetUp`
// opens the pair and points it there.
class UdpRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(socket.Open());
        socket.SetRelay(Addr("127.0.0.1"), test::LocalPort(relay.get()));
    }
    std::int32_t Port() const { return socket.GetPort(); }

    UdpSocket socket{0};
    test::Fd relay{test::BoundSocket(AF_INET, SOCK_DGRAM, 0)};
};

TEST_F(UdpRelayTest, SendsWrappedForTheRelayUpToItsLimit) {
    Bytes payload(UdpSocket::kMaxRelayPayload, 0xAB);
    // The relay limit is 8192 bytes for a whole datagram. The head takes 10 of them, which leaves
    // 8182 for the payload.
    ASSERT_EQ(payload.size(), 8182u);
    ASSERT_TRUE(socket.SendTo(Addr("203.0.113.5"), 4000, payload.data(), static_cast<std::int32_t>(payload.size())));
    const Bytes datagram = ReceiveOn(relay.get());
    ASSERT_EQ(datagram.size(), 8192u);
    // The head is that of a SOCKS5 UDP datagram: two reserved bytes, fragment 0, address type 1
    // for IPv4, the four address bytes, then the port with its high byte first, 0x0FA0 = 4000.
    EXPECT_EQ(Bytes(datagram.begin(), datagram.begin() + 10), (Bytes{0, 0, 0, 1, 203, 0, 113, 5, 0x0F, 0xA0}));
    EXPECT_EQ(Bytes(datagram.begin() + 10, datagram.end()), payload);

    // The payload stays one byte too long from here on and serves as the bad middle entry of the
    // run below.
    payload.push_back(0);
    EXPECT_FALSE(socket.SendTo(Addr("203.0.113.5"), 4000, payload.data(), static_cast<std::int32_t>(payload.size())))
        << "8183 bytes do not fit";
    EXPECT_FALSE(socket.SendTo(Addr("2001:db8::5"), 4000, payload.data(), 4)) << "the head holds IPv4 only";

    const Bytes small{1, 2, 3};
    // Short, too long, short: a count of 1 shows that the third is not tried, though it would fit.
    const std::vector<std::span<const std::uint8_t>> run{small, payload, small};
    EXPECT_EQ(socket.SendMany(Addr("203.0.113.5"), 4000, run), 1)
        << "a run through the relay stops where one is too long";
    EXPECT_EQ(ReceiveOn(relay.get()), (Bytes{0, 0, 0, 1, 203, 0, 113, 5, 0x0F, 0xA0, 1, 2, 3})) << "each wrapped";

    // With the relay cleared, the same call must reach the given address itself, without the 10
    // bytes in front.
    socket.ClearRelay();
    test::Fd direct(test::BoundSocket(AF_INET, SOCK_DGRAM, 0));
    ASSERT_TRUE(socket.SendTo(Addr("127.0.0.1"), test::LocalPort(direct.get()), payload.data(), 3));
    EXPECT_EQ(ReceiveOn(direct.get()).size(), 3u) << "without relay the bytes go out bare";
}

TEST_F(UdpRelayTest, ReceivesOnlyWellFormedDatagramsFromTheRelay) {
    const Bytes good{0, 0, 0, 1, 198, 51, 100, 7, 0x1F, 0x90, 'o', 'k', '!'};
    test::Fd stranger(test::BoundSocket(AF_INET, SOCK_DGRAM, 0));
    // Each refused entry breaks one rule: a head byte, the length (9 bytes, one short of a head)
    // or the sender. The accepted one comes last.
    struct Case {
        const char* what;
        int from;
        Bytes datagram;
        bool accepted;
    } cases[] = {
        {"fragment byte set", relay.get(), {0, 0, 1, 1, 198, 51, 100, 7, 0x1F, 0x90, 'x'}, false},
        {"address type 4", relay.get(), {0, 0, 0, 4, 198, 51, 100, 7, 0x1F, 0x90, 'x'}, false},
        {"reserved byte set", relay.get(), {1, 0, 0, 1, 198, 51, 100, 7, 0x1F, 0x90, 'x'}, false},
        {"nine bytes", relay.get(), {0, 0, 0, 1, 198, 51, 100, 7, 0x1F}, false},
        {"not sent by the relay", stranger.get(), good, false},
        {"well formed", relay.get(), good, true},
    };
    for (const Case& c : cases) {
        SendFrom(c.from, Addr("127.0.0.1"), Port(), c.datagram);
        ASSERT_TRUE(test::Readable(socket.GetSocket4())) << c.what;
        // Two bytes of room for the three of "ok!", so the accepted case also shows the cut. The
        // head does not count against the room.
        std::uint8_t buffer[2];
        std::int32_t size = sizeof buffer;
        TSockAddr source;
        // A refused datagram must leave the queue as well, otherwise the next case would read this
        // one in place of its own.
        EXPECT_EQ(socket.RecvFrom(communicate::kFamilyIPv4, buffer, size, source), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(source.addr, Addr("198.51.100.7"));
            EXPECT_EQ(source.port, 8080);
            EXPECT_EQ(Bytes(buffer, buffer + size), (Bytes{'o', 'k'})) << "cut to the capacity";
        }
    }

    // Through the relay the batch read unwraps each datagram, and ends at
    // the first one that is not the relay's.
    const Bytes other{0, 0, 0, 1, 192, 0, 2, 9, 0x00, 0x50, 'h', 'i'};
    SendFrom(relay.get(), Addr("127.0.0.1"), Port(), good);
    SendFrom(relay.get(), Addr("127.0.0.1"), Port(), other);
    // Third in the queue, so the first call returns the 2 before it. It is consumed there too,
    // otherwise the second call would stop on it again and return 0, not 1.
    SendFrom(stranger.get(), Addr("127.0.0.1"), Port(), good);
    SendFrom(relay.get(), Addr("127.0.0.1"), Port(), good);
    ASSERT_TRUE(test::Readable(socket.GetSocket4()));
    std::vector<UdpSocket::Datagram> slots(8);
    for (auto& slot : slots) slot.bytes.resize(64);
    ASSERT_EQ(socket.RecvMany(communicate::kFamilyIPv4, slots), 2);
    EXPECT_EQ(slots[0].bytes, (Bytes{'o', 'k', '!'}));
    EXPECT_EQ(slots[0].source.addr, Addr("198.51.100.7"));
    EXPECT_EQ(slots[0].source.port, 8080);
    EXPECT_EQ(slots[1].bytes, (Bytes{'h', 'i'}));
    EXPECT_EQ(slots[1].source.addr, Addr("192.0.2.9"));
    EXPECT_EQ(slots[1].source.port, 80);
    for (auto& slot : slots) slot.bytes.resize(64);
    EXPECT_EQ(socket.RecvMany(communicate::kFamilyIPv4, slots), 1) << "the one after the stranger's, next call";

    // A datagram straight to the IPv6 socket is drained, not left to wake
    // the listener forever.
    test::Fd v6(test::BoundSocket(AF_INET6, SOCK_DGRAM, 0));
    SendFrom(v6.get(), Addr("::1"), Port(), {9, 9});
    ASSERT_TRUE(test::Readable(socket.GetSocket6()));
    std::uint8_t buffer[8];
    std::int32_t size = sizeof buffer;
    TSockAddr source;
    EXPECT_FALSE(socket.RecvFrom(communicate::kFamilyIPv6, buffer, size, source));
    // A wait of zero is enough, because the failed read has to have taken the datagram out
    // already.
    EXPECT_FALSE(test::Readable(socket.GetSocket6(), std::chrono::milliseconds(0)));
}

TEST(UdpSocketTest, CheckSocketRebuildsOnlyWhenBroken) {
    LogLines log;
    UdpSocket socket(0);
    ASSERT_TRUE(socket.Open());
    const int port = socket.GetPort();
    socket.CheckSocket();
    EXPECT_TRUE(log.Take().empty()) << "not broken: nothing happens";

    // Marking only sets the state. The closing and reopening happen in `CheckSocket`, which clears
    // the mark again.
    socket.MarkBroken();
    socket.CheckSocket();
    EXPECT_FALSE(socket.IsBroken());
    // The texts are compared whole, including the spaces at their ends.
    EXPECT_EQ(log.Take(),
              (std::vector<std::string>{"CheckSocket m_socket not invalid ->close  ", "CheckSocket open "}));
    EXPECT_EQ(test::LocalPort(socket.GetSocket4()), port) << "reopened on the same port";
    EXPECT_EQ(test::LocalPort(socket.GetSocket6()), port);

    socket.Close();
    socket.MarkBroken();
    socket.CheckSocket();
    EXPECT_EQ(log.Take(), std::vector<std::string>{"CheckSocket open "}) << "nothing was open to close";
    EXPECT_GE(socket.GetSocket4(), 0);
}

// Owner of the listener's callback. Its fields are written on the listener's thread and read by
// the test, so both sides take the mutex.
struct Reader {
    std::mutex mutex;
    std::vector<std::pair<std::uint16_t, Bytes>> seen;
    std::string thread;
    static void OnReadable(void* self, UdpSocket* socket, std::uint16_t family) {
        auto* reader = static_cast<Reader*>(self);
        std::uint8_t buffer[64];
        std::int32_t size = sizeof buffer;
        TSockAddr source;
        // Reads one datagram per call. A failed read records nothing, so `Count` counts only
        // datagrams that arrived.
        if (!socket->RecvFrom(family, buffer, size, source)) return;
        char name[32] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        std::lock_guard lock(reader->mutex);
        reader->thread = name;
        reader->seen.emplace_back(family, Bytes(buffer, buffer + size));
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
};

TEST(UdpListenerTest, CallsTheOwnerForEachFamilyAndRebuildsABrokenSocket) {
    LogLines log;
    UdpSocket socket(0);
    ASSERT_TRUE(socket.Open());
    // Declared before the listener, so it is destroyed after it and the pointer given to the
    // callback stays valid.
    Reader reader;
    UdpListener listener;
    listener.SetCallback(&reader, &Reader::OnReadable);
    ASSERT_TRUE(listener.Start(&socket));
    EXPECT_FALSE(listener.Start(&socket)) << "already running";

    test::Fd peer4(test::BoundSocket(AF_INET, SOCK_DGRAM, 0));
    test::Fd peer6(test::BoundSocket(AF_INET6, SOCK_DGRAM, 0));
    SendFrom(peer4.get(), Addr("127.0.0.1"), socket.GetPort(), {4});
    // Waiting for the first datagram before sending the second fixes the order of `seen`, which
    // the checks below index by position.
    ASSERT_TRUE(test::waitUntil([&] { return reader.Count() == 1; }));
    SendFrom(peer6.get(), Addr("::1"), socket.GetPort(), {6});
    ASSERT_TRUE(test::waitUntil([&] { return reader.Count() == 2; }));
    {
        std::lock_guard lock(reader.mutex);
        EXPECT_EQ(reader.seen[0], (std::pair<std::uint16_t, Bytes>{2, {4}}));
        // 30 is the family number the library hands to its callback. Linux's own AF_INET6 is 10.
        EXPECT_EQ(reader.seen[1], (std::pair<std::uint16_t, Bytes>{30, {6}}));
        EXPECT_EQ(reader.thread, "UDP");
    }

    socket.MarkBroken();
    // The event prompts the listener's thread to look at the socket, and the rebuild then happens
    // there, not on the test's thread.
    listener.GetEvent().Set();
    // Both conditions are needed: the mark must be gone and a descriptor must be open again.
    ASSERT_TRUE(test::waitUntil([&] { return !socket.IsBroken() && socket.GetSocket4() >= 0; }));
    log.Take();
    SendFrom(peer4.get(), Addr("127.0.0.1"), socket.GetPort(), {7});
    ASSERT_TRUE(test::waitUntil([&] { return reader.Count() == 3; })) << "served again after the rebuild";

    // `Start` refuses while the listener runs, so it has to stop before it can serve another
    // socket.
    listener.Stop();
    UdpSocket second(0);
    ASSERT_TRUE(second.Open());
    ASSERT_TRUE(listener.Start(&second)) << "a stopped listener starts again";
    SendFrom(peer4.get(), Addr("127.0.0.1"), second.GetPort(), {8});
    ASSERT_TRUE(test::waitUntil([&] { return reader.Count() == 4; }));
    // Asking first and then stopping must work together. The listener has to be done with `second`
    // here, because that socket is declared later and so destroyed earlier.
    listener.RequestStop();
    listener.Stop();
}

TEST(TMessageTest, AssignCopiesAndClears) {
    const std::uint8_t bytes[] = {0x10, 0x00, 'a', 'b', 'c'};
    communicate::TMessage message;
    // The arguments are the bytes, their count, the read position and the length still to read: 2
    // + 3 = 5 just reaches the end.
    ASSERT_TRUE(message.Assign(bytes, 5, 2, 3));
    EXPECT_EQ(message.Size(), 5);
    EXPECT_EQ(message.Offset(), 2);
    EXPECT_EQ(message.Remaining(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(message.Position()), 3), "abc");
    EXPECT_NE(message.Position(), bytes + 2) << "an owned copy";

    // 3 + 3 = 6 runs past the 5 bytes. The refusal also drops the message held before, so no old
    // bytes remain readable.
    EXPECT_FALSE(message.Assign(bytes, 5, 3, 3)) << "reads past the copy";
    EXPECT_EQ(message.Size(), 0);
    EXPECT_EQ(message.Remaining(), 0);

    ASSERT_TRUE(message.Assign(bytes, 5, 0, 5));
    // A null source is a way to clear, not an error: it succeeds and ignores the other numbers.
    EXPECT_TRUE(message.Assign(nullptr, 5, 1, 1));
    EXPECT_EQ(message.Size(), 0);
    EXPECT_EQ(message.Offset(), 0);
    EXPECT_EQ(message.Remaining(), 0);
}

TEST(TMessageTest, AdoptReadsTheBytesItTakesOver) {
    std::vector<std::uint8_t> bytes{0x10, 0x00, 'a', 'b', 'c'};
    // Moving a vector hands over its storage, so this address stays valid and can be compared
    // after the call.
    const std::uint8_t* data = bytes.data();
    communicate::TMessage message;
    ASSERT_TRUE(message.Adopt(std::move(bytes), 2, 3));
    EXPECT_EQ(message.Position(), data + 2) << "no copy";
    EXPECT_EQ(message.Remaining(), 3);

    // 1 + 2 = 3 is more than the 2 bytes given, and again the previous content is gone.
    EXPECT_FALSE(message.Adopt({1, 2}, 1, 2)) << "reads past the bytes";
    EXPECT_EQ(message.Size(), 0);
    EXPECT_EQ(message.Remaining(), 0);
}

}  // namespace
