// The UDP listener thread: how soon a reply is read after a send, with and
// without the sender setting the listener's event, when the listener had
// gone idle; and how often idle listener and TCP worker threads wake.
#include "engine/net/address/TInAddr.h"
#include "engine/net/socket/CTcpWorker.h"
#include "engine/net/socket/UdpListener.h"
#include "engine/net/socket/UdpSocket.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono;
using communicate::TInAddr;
using communicate::TSockAddr;
using communicate::detail::CTcpWorker;
using communicate::detail::UdpListener;
using communicate::detail::UdpSocket;

// The callback stores the time of the read and the benchmark thread polls for it, so the field is
// atomic. Zero means that no reply has been read in this round.
struct ReplySeen {
    std::atomic<std::int64_t> atNs{0};
    static void OnReadable(void* self, UdpSocket* socket, std::uint16_t family) {
        std::uint8_t buffer[64];
        std::int32_t size = sizeof buffer;
        TSockAddr source;
        // The clock is read only after a successful receive, so a failed one leaves atNs at 0 and
        // the benchmark keeps waiting.
        if (socket->RecvFrom(family, buffer, size, source)) {
            static_cast<ReplySeen*>(self)->atNs =
                duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
        }
    }
};

// An echo peer on loopback that answers every datagram at once.
void Echo(int fd, const std::atomic<bool>& stop) {
    std::uint8_t buffer[64];
    // The flag is looked at only between receives, so a blocked receive must time out for the
    // thread to end. The caller sets that timeout on the descriptor.
    while (!stop) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // A receive that timed out returns -1 and goes back to the stop check without an answer.
        if (n > 0) ::sendto(fd, buffer, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
}

void ReplyLatencyAfterIdle(benchmark::State& state) {
    const bool setEvent = state.range(0) != 0;
    UdpSocket socket(0);
    if (!socket.Open()) return state.SkipWithError("no UDP socket");
    ReplySeen seen;
    UdpListener listener;
    listener.SetCallback(&seen, &ReplySeen::OnReadable);
    listener.Start(&socket);

    const int echo = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // 50,000 microseconds, so the echo thread notices the stop flag within about 50 ms.
    timeval timeout{0, 50'000};
    ::setsockopt(echo, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The port stays 0, so bind picks a free one; getsockname then writes the real port back into
    // local for the sends below.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(echo, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    ::getsockname(echo, reinterpret_cast<sockaddr*>(&local), &length);
    std::atomic<bool> stop{false};
    std::thread peer(Echo, echo, std::cref(stop));

    const TInAddr loopback = TInAddr::FromIPv4String("127.0.0.1");
    const std::uint8_t ping[] = {1, 2, 3, 4};
    for (auto _ : state) {
        std::this_thread::sleep_for(milliseconds(120));  // let the listener reach its longest idle wait
        // Cleared before the send: clearing it afterwards could wipe out a quick reply's time, and
        // the wait below would never end.
        seen.atNs = 0;
        const auto sent = steady_clock::now();
        socket.SendTo(loopback, ntohs(local.sin_port), ping, sizeof ping);
        if (setEvent) listener.GetEvent().Set();
        while (seen.atNs == 0) std::this_thread::yield();
        const auto readAt = steady_clock::time_point(nanoseconds(seen.atNs.load()));
        // Only the span from send to read is reported, so the 120 ms sleep stays out of the
        // result. Both times come from steady_clock and can be subtracted.
        state.SetIterationTime(duration<double>(readAt - sent).count());
    }
    // The listener stops while its socket and callback target are still alive. The echo thread is
    // joined before its descriptor is closed, so it never receives on a closed one.
    listener.Stop();
    stop = true;
    peer.join();
    ::close(echo);
}
// The count is fixed because each round sleeps 120 ms that manual time leaves out: 30 rounds
// already take at least 3.6 s per argument.
BENCHMARK(ReplyLatencyAfterIdle)
    ->ArgName("eventSet")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMicrosecond);

// Voluntary context switches of this process's thread named `name`.
long Wakes(const std::string& name) {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return -1;
    // Stays -1 when no thread has that name; if several do, the last one listed decides.
    long wakes = -1;
    while (dirent* entry = ::readdir(tasks)) {
        const std::string dir = std::string("/proc/self/task/") + entry->d_name;
        std::ifstream comm(dir + "/comm");
        std::string comName;
        if (!std::getline(comm, comName) || comName != name) continue;
        std::ifstream status(dir + "/status");
        std::string line;
        while (std::getline(status, line)) {
            // Matching at position 0 keeps out the "nonvoluntary_ctxt_switches:" line, which
            // contains the same text. The prefix is 24 characters long, and stol skips the blank
            // before the number.
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) wakes = std::stol(line.substr(24));
        }
    }
    ::closedir(tasks);
    return wakes;
}

// The caller's `running` starts its thread, calls the function it is handed while the thread
// idles, then stops it. The thread must carry exactly `threadName`.
template <class Run>
void CountIdleWakes(benchmark::State& state, const std::string& threadName, Run&& running) {
    for (auto _ : state) {
        running([&] {
            std::this_thread::sleep_for(milliseconds(300));  // settle into the idle rhythm
            const long before = Wakes(threadName);
            std::this_thread::sleep_for(seconds(1));
            // The kernel's count is cumulative, so the difference across one second is already the
            // rate: 1040 after 1020 gives 20.
            state.counters["wakes_per_s"] = static_cast<double>(Wakes(threadName) - before);
        });
    }
}

void IdleUdpListenerWakes(benchmark::State& state) {
    CountIdleWakes(state, "UDP", [](auto measure) {
        UdpSocket socket(0);
        socket.Open();
        UdpListener listener;
        listener.Start(&socket);
        measure();
        listener.Stop();
    });
}
BENCHMARK(IdleUdpListenerWakes)->Iterations(1)->Unit(benchmark::kMillisecond);

void IdleTcpWorkerWakes(benchmark::State& state) {
    CountIdleWakes(state, "TcpWorker", [](auto measure) {
        CTcpWorker worker;
        worker.Start();
        measure();
        worker.Stop();
    });
}
BENCHMARK(IdleTcpWorkerWakes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
