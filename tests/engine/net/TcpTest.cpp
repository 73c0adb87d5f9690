/*
 * Drives connections, the worker and the listener over real loopback sockets. Owner and Accepted
 * are the worker's callback targets: they record reports on its thread under a mutex, while the
 * test thread polls them with waitUntil. Callbacks are set before Start, and a connection must be
 * out of the worker's table before it is destroyed, because the worker keeps its address. The
 * clock tests hold time still and move it in exact steps to find the tick and idle limits.
 */
#include "engine/net/address/TInAddr.h"
#include "engine/net/dns/DNS.h"
#include "engine/net/socket/CTcpConnection.h"
#include "engine/net/socket/CTcpListener.h"
#include "engine/net/socket/CTcpWorker.h"

#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/Sockets.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using communicate::TInAddr;
using communicate::detail::CTcpConnection;
using communicate::detail::CTcpListener;
using communicate::detail::CTcpWorker;

TInAddr Loopback4() { return TInAddr::FromIPv4String("127.0.0.1"); }

std::string ThreadName() {
    // Zero-filled, so a failed call returns an empty name.
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    return name;
}

/// Records the worker's reports; reads what arrives on readable.
struct Owner {
    struct Report {
        CTcpConnection* connection;
        std::int32_t event;
        // For kConnectResult this is 0 on success or the errno of the failed connect.
        std::int32_t value;
    };
    // Guards the fields below, which the worker's thread writes while the test thread reads them.
    std::mutex mutex;
    std::vector<Report> reports;
    std::string received;
    std::string thread;
    int ticks = 0;

    static void OnEvent(void* self, CTcpConnection* c, std::int32_t event, std::int32_t value) {
        auto* owner = static_cast<Owner*>(self);
        std::lock_guard lock(owner->mutex);
        owner->thread = ThreadName();
        // Ticks are only counted, not stored, so tests can rely on the positions and number of the
        // other reports whatever the timing.
        if (event == CTcpWorker::kTick) {
            ++owner->ticks;
            return;
        }
        owner->reports.push_back({c, event, value});
        if (event == CTcpWorker::kReadable) {
            std::uint8_t buffer[256];
            const std::int32_t n = c->Recv(buffer, sizeof buffer);
            if (n > 0) owner->received.append(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(n));
            // Zero means the peer has ended its side. The request to close makes the worker let go
            // of the connection; a negative result changes nothing here.
            if (n == 0) c->RequestClose();
        }
    }
    std::vector<std::int32_t> Events() {
        std::lock_guard lock(mutex);
        std::vector<std::int32_t> events;
        for (const Report& r : reports) events.push_back(r.event);
        return events;
    }
    // Events takes the lock, and the mutex is not recursive, so a caller must not already hold it.
    bool Has(std::int32_t event) {
        const auto events = Events();
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    int Ticks() {
        std::lock_guard lock(mutex);
        return ticks;
    }
};

/// A loopback TCP server the test accepts on.
struct Server {
    test::Fd fd{test::BoundSocket(AF_INET, SOCK_STREAM, 0)};
    // Members are initialised in declaration order, so fd is open by now. The comma runs listen
    // first and then yields the port.
    int port = (::listen(fd.get(), 8), test::LocalPort(fd.get()));
    int Accept() {
        // Checks for a waiting client first, so a connect that never arrives gives -1 instead of
        // blocking the test in accept.
        if (!test::Readable(fd.get())) return -1;
        return ::accept(fd.get(), nullptr, nullptr);
    }
};

TEST(TcpConnectionTest, ConnectRefusesPortZeroAndTheZeroAddressWithoutASocket) {
    TInAddr zero6;
    zero6.family = communicate::kFamilyIPv6;
    struct Case {
        TInAddr address;
        // Each case has one thing wrong: a good address with port 0, or port 80 with a zero
        // address.
        std::int32_t port;
    } cases[] = {{Loopback4(), 0}, {TInAddr::FromIPv4String("0.0.0.0"), 80}, {zero6, 80}};
    for (const Case& c : cases) {
        CTcpConnection connection;
        EXPECT_FALSE(connection.Connect(c.address, c.port));
        EXPECT_EQ(connection.GetSocket(), -1);
    }
}

TEST(TcpConnectionTest, DefaultsAndShutdown) {
    Server server;
    CTcpConnection connection;
    EXPECT_EQ(connection.GetIdleTimeout(), 6000);
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_FALSE(connection.ShouldClose());
    ASSERT_TRUE(connection.Connect(Loopback4(), server.port));
    EXPECT_FALSE(connection.IsIncoming());
    EXPECT_EQ(connection.GetPeerPort(), server.port);
    test::Fd peer(server.Accept());
    ASSERT_GE(peer.get(), 0);
    // A null buffer or a zero length must give -1, not 0, since 0 would read as the peer's end.
    EXPECT_EQ(connection.Recv(nullptr, 10), -1);
    std::uint8_t byte = 0;
    EXPECT_EQ(connection.Recv(&byte, 0), -1);
    EXPECT_TRUE(connection.Shutdown());
    EXPECT_TRUE(connection.IsReadShut() && connection.IsWriteShut());
    EXPECT_TRUE(connection.ShouldClose()) << "shut both ways";
    char seen = 0;
    EXPECT_EQ(::recv(peer.get(), &seen, 1, 0), 0) << "the peer sees the end";
    connection.Close();
    EXPECT_EQ(connection.GetSocket(), -1);
}

TEST(TcpConnectionTest, SerialsStayDistinctAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::vector<std::uint32_t>> serials(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The outer vector already has its full size and each thread appends only to its own inner
        // list, so no lock is needed.
        threads.emplace_back([&serials, t] {
            for (int i = 0; i < kEach; ++i) serials[t].push_back(CTcpConnection().GetSerial());
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::uint32_t> all;
    for (const auto& list : serials) all.insert(list.begin(), list.end());
    // The set drops duplicates, so 4 threads of 500 must leave exactly 2000 serials.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    // The other threads have been joined, so nothing can take a number between these two.
    const std::uint32_t a = CTcpConnection().GetSerial();
    EXPECT_EQ(CTcpConnection().GetSerial(), a + 1);
}

class TcpWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        worker.SetCallback(&owner, &Owner::OnEvent);
        ASSERT_TRUE(worker.Start());
    }
    // A test may have stopped the worker itself, so a second Stop has to be harmless.
    void TearDown() override { worker.Stop(); }

    // Declared before the worker and so destroyed after it, as the worker holds its address.
    Owner owner;
    CTcpWorker worker;
};

TEST_F(TcpWorkerTest, ReportsConnectWritableAndReadable) {
    Server server;
    CTcpConnection connection;
    ASSERT_TRUE(connection.Connect(Loopback4(), server.port));
    ASSERT_TRUE(worker.Add(&connection));
    EXPECT_TRUE(connection.IsInTable());
    worker.Wake();
    test::Fd peer(server.Accept());
    ASSERT_TRUE(test::waitUntil([&] { return owner.Has(CTcpWorker::kWritable); }));
    {
        // The lock ends with this block. The waits below take it again, and OnEvent needs it to
        // record anything further.
        std::lock_guard lock(owner.mutex);
        ASSERT_GE(owner.reports.size(), 2u);
        EXPECT_EQ(owner.reports[0].event, CTcpWorker::kConnectResult);
        EXPECT_EQ(owner.reports[0].value, 0);
        EXPECT_EQ(owner.reports[0].connection, &connection);
        EXPECT_EQ(owner.reports[1].event, CTcpWorker::kWritable);
        EXPECT_EQ(owner.thread, "TcpWorker");
    }
    EXPECT_TRUE(connection.IsConnected());

    // MSG_NOSIGNAL turns a broken connection into an error here rather than a SIGPIPE that ends
    // the test process.
    ASSERT_EQ(::send(peer.get(), "hello", 5, MSG_NOSIGNAL), 5);
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(owner.mutex);
        return owner.received == "hello";
    }));

    // A peer that goes away mid-exchange: the owner reads the end and asks
    // to close; the worker lets go but leaves the socket to the owner.
    ::shutdown(peer.get(), SHUT_RDWR);
    ASSERT_TRUE(test::waitUntil([&] { return !connection.IsInTable(); }));
    EXPECT_GE(connection.GetSocket(), 0) << "the worker never closes";
}

TEST_F(TcpWorkerTest, AFailedConnectLeavesAtOnceWithItsError) {
    int closedPort = 0;
    {
        // The probe never listens and closes at the end of this block, which leaves a port number
        // where a connect should be refused.
        test::Fd probe(test::BoundSocket(AF_INET, SOCK_STREAM, 0));
        closedPort = test::LocalPort(probe.get());
    }
    CTcpConnection connection;
    // Loopback may refuse within the call itself. The worker then has nothing to report, so the
    // test is skipped.
    if (!connection.Connect(Loopback4(), closedPort)) GTEST_SKIP() << "refused before the worker saw it";
    ASSERT_TRUE(worker.Add(&connection));
    ASSERT_TRUE(test::waitUntil([&] { return !connection.IsInTable(); }));
    std::lock_guard lock(owner.mutex);
    ASSERT_EQ(owner.reports.size(), 1u) << "no writable or readable after a failed connect";
    EXPECT_EQ(owner.reports[0].event, CTcpWorker::kConnectResult);
    EXPECT_EQ(owner.reports[0].value, ECONNREFUSED);
    EXPECT_GE(connection.GetSocket(), 0);
}

TEST_F(TcpWorkerTest, StopLetsGoOfEveryConnection) {
    Server server;
    CTcpConnection first, second;
    ASSERT_TRUE(first.Connect(Loopback4(), server.port));
    ASSERT_TRUE(second.Connect(Loopback4(), server.port));
    ASSERT_TRUE(worker.Add(&first));
    ASSERT_TRUE(worker.Add(&second));
    // True as soon as either connection is writable, so Stop may arrive while the other is still
    // connecting.
    ASSERT_TRUE(test::waitUntil([&] { return owner.Has(CTcpWorker::kWritable); }));
    worker.Stop();
    EXPECT_FALSE(first.IsInTable());
    EXPECT_FALSE(second.IsInTable());
    ASSERT_TRUE(worker.Start()) << "a stopped worker starts again";
    EXPECT_TRUE(worker.Add(&first));
    // The worker holds the connection by address: it lets go before the
    // connection leaves this scope.
    worker.Stop();
}

TEST(TcpWorkerLimitTest, RefusesConnectionsBeyondItsMaximum) {
    CTcpWorker worker(2);
    CTcpConnection a, b, c;
    // The worker has not been started yet, and Add must still take connections up to the limit of
    // 2.
    EXPECT_TRUE(worker.Add(&a));
    EXPECT_TRUE(worker.Add(&b));
    EXPECT_FALSE(worker.Add(&c));
    EXPECT_FALSE(c.IsInTable());
    // Stop lets go of a and b even though the worker never ran, which is what makes room for c
    // further down.
    worker.Stop();
    EXPECT_FALSE(worker.Add(&c)) << "a stopped worker takes nothing it would not let go of";
    EXPECT_FALSE(c.IsInTable());
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.Add(&c)) << "room again after the worker let go";
    // The connections are declared after the worker and so destroyed before it. Stop must
    // therefore come first.
    worker.Stop();
}

// With a manual clock, time moves only when the test says so: ticks and
// idle time-outs follow it exactly.
TEST(TcpWorkerClockTest, TicksEveryTwoHundredMillisecondsWhileHoldingAConnectionAndAtOnceOnWake) {
    // Declared first, so the clock is already manual when the worker starts and stays so until the
    // worker is gone.
    test::ManualClockScope clock;
    Server server;
    Owner owner;
    CTcpWorker worker;
    worker.SetCallback(&owner, &Owner::OnEvent);
    ASSERT_TRUE(worker.Start());
    // The 150 ms limit has to pass in real time, because the manual clock stands still during the
    // wait.
    EXPECT_FALSE(test::waitUntil([&] { return owner.Ticks() > 0; }, std::chrono::milliseconds(150)))
        << "no tick before 200 ms";
    worker.Wake();
    ASSERT_TRUE(test::waitUntil([&] { return owner.Ticks() == 1; }));
    // One second would be five tick periods, but a worker without connections must not tick.
    clock.advance(1.0);
    EXPECT_FALSE(test::waitUntil([&] { return owner.Ticks() > 1; }, std::chrono::milliseconds(150)))
        << "holding nothing, it sleeps until woken";

    CTcpConnection connection;
    ASSERT_TRUE(connection.Connect(Loopback4(), server.port));
    ASSERT_TRUE(worker.Add(&connection)) << "the add wakes it";
    ASSERT_TRUE(test::waitUntil([&] { return owner.Has(CTcpWorker::kWritable); }));
    ASSERT_TRUE(test::waitUntil([&] { return owner.Ticks() == 2; })) << "its first pass was due a tick";
    // 199 ms leaves the count at 2, and the 1 ms added below reaches 200 ms exactly and brings the
    // third tick.
    clock.advance(0.199);
    EXPECT_FALSE(test::waitUntil([&] { return owner.Ticks() > 2; }, std::chrono::milliseconds(150)));
    clock.advance(0.001);
    ASSERT_TRUE(test::waitUntil([&] { return owner.Ticks() == 3; }));

    connection.RequestClose();
    ASSERT_TRUE(test::waitUntil([&] { return !connection.IsInTable(); }));
    // The connection has already left, yet one more tick falls due a full period later. Only after
    // that does the worker go quiet.
    clock.advance(0.2);
    ASSERT_TRUE(test::waitUntil([&] { return owner.Ticks() == 4; })) << "one tick to end the link that left";
    clock.advance(1.0);
    EXPECT_FALSE(test::waitUntil([&] { return owner.Ticks() > 4; }, std::chrono::milliseconds(150))) << "then none";
    worker.Stop();
}

TEST(TcpWorkerClockTest, AnIdleConnectionLeavesAfterItsTimeOut) {
    test::ManualClockScope clock;
    Server server;
    Owner owner;
    CTcpWorker worker;
    worker.SetCallback(&owner, &Owner::OnEvent);
    ASSERT_TRUE(worker.Start());
    CTcpConnection connection;
    ASSERT_TRUE(connection.Connect(Loopback4(), server.port));
    ASSERT_TRUE(worker.Add(&connection));
    // Lets the connect finish before time moves, so the idle span starts from a settled
    // connection.
    ASSERT_TRUE(test::waitUntil([&] { return owner.Has(CTcpWorker::kWritable); }));
    clock.advance(6.0);
    EXPECT_FALSE(test::waitUntil([&] { return !connection.IsInTable(); }, std::chrono::milliseconds(150)))
        << "6000 ms idle is still within the time-out";
    // Brings the idle time to 6001 ms. The limit itself, 6000, still counts as within the
    // time-out, so the connection leaves only once it is exceeded.
    clock.advance(0.001);
    ASSERT_TRUE(test::waitUntil([&] { return !connection.IsInTable(); }));
    EXPECT_GE(connection.GetSocket(), 0);
    worker.Stop();
}

struct Accepted {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::int32_t>> peers;
    std::string thread;
    // The callback owns the accepted socket and closes it after noting the peer.
    static void OnAccept(void* self, int socket, const TInAddr& peer, std::int32_t port) {
        auto* accepted = static_cast<Accepted*>(self);
        std::lock_guard lock(accepted->mutex);
        accepted->thread = ThreadName();
        // Any family other than IPv4 is stored as "?", so the address check in the test fails.
        accepted->peers.emplace_back(peer.family == communicate::kFamilyIPv4 ? peer.ToString() : "?", port);
        ::close(socket);
    }
    std::size_t Count() {
        std::lock_guard lock(mutex);
        return peers.size();
    }
};

// Returns a connected socket that the caller must close, or -1.
int ConnectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return ::close(fd), -1;
    return fd;
}

TEST(TcpListenerTest, TakesTheNextFreePortOnLoopbackAndTheWorkerAcceptsOnItsOwnThread) {
    // The port asked for is held by another listener.
    test::Fd taken(test::BoundSocket(AF_INET, SOCK_STREAM, 0, false));
    ASSERT_EQ(::listen(taken.get(), 1), 0);
    const int asked = test::LocalPort(taken.get());

    Accepted accepted;
    CTcpListener listener(asked);
    ASSERT_TRUE(listener.Listen());
    const int port = listener.GetPort();
    // The search goes upwards from the port asked for, so the result must be higher.
    EXPECT_GT(port, asked);
    Owner owner;
    CTcpWorker worker;
    worker.SetCallback(&owner, &Owner::OnEvent);
    worker.SetListener(&listener, &accepted, &Accepted::OnAccept);
    ASSERT_TRUE(worker.Start());

    // The system's own view: listening on loopback only, with a backlog as
    // deep as the system allows, so bursts of connects are not dropped.
    std::istringstream line(test::runProcess({"ss", "-ltnH", "sport = :" + std::to_string(port)}).output);
    // With -H there is no header, so the first four columns can be read directly. For a listening
    // socket ss shows the backlog in the send-queue column.
    std::string state, recvQ, backlog, local;
    line >> state >> recvQ >> backlog >> local;
    EXPECT_EQ(state, "LISTEN");
    std::ifstream somaxconn("/proc/sys/net/core/somaxconn");
    int systemMax = 0;
    somaxconn >> systemMax;
    // The kernel caps a backlog at somaxconn, so the smaller of the two is what ss reports.
    EXPECT_EQ(backlog, std::to_string(std::min(CTcpListener::kBacklog, systemMax)));
    EXPECT_EQ(local, "127.0.0.1:" + std::to_string(port));

    test::Fd client(ConnectTo(port));
    ASSERT_GE(client.get(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return accepted.Count() == 1; }));
    {
        std::lock_guard lock(accepted.mutex);
        EXPECT_EQ(accepted.peers[0].first, "127.0.0.1");
        // The port reported for the peer is the client's own local port, not the listener's.
        EXPECT_EQ(accepted.peers[0].second, test::LocalPort(client.get()));
        EXPECT_EQ(accepted.thread, "TcpWorker");
    }

    // Made anew on the worker's thread (at the next free port, as the
    // connection closed here holds this one).
    worker.Relisten();
    std::vector<std::unique_ptr<test::Fd>> later;
    ASSERT_TRUE(test::waitUntil([&] {
        // A connect that reached the old socket just before it closed is
        // lost; the next one reaches the new socket.
        if (accepted.Count() >= 2) return true;
        // Reads the port again on every try, since Relisten can move the listener while this loop
        // runs.
        if (const int fd = ConnectTo(listener.GetPort()); fd >= 0) later.push_back(std::make_unique<test::Fd>(fd));
        return false;
    }));

    worker.Stop();
    // Closed only after the worker has stopped, because the worker was given the listener's
    // address.
    listener.Close();
    EXPECT_EQ(ConnectTo(listener.GetPort()), -1) << "the socket is closed";
}

TEST(TcpListenerTest, PortSettings) {
    CTcpListener listener;
    EXPECT_EQ(listener.GetPort(), 7000);
    // Values outside 1 to 65535 leave the earlier port in place.
    for (const std::int32_t ignored : {0, -1, 65536}) {
        listener.SetPort(ignored);
        EXPECT_EQ(listener.GetPort(), 7000) << ignored;
    }
    listener.SetPort(65535);
    EXPECT_EQ(listener.GetPort(), 65535);
}

}  // namespace
