// The network object on loopback: the request->response round trip through
// `Request` and a responder made of a bare UDP channel, the worker's reaction
// time after `Wake` (measured by the expiry it performs on its next pass),
// and the worker's wakes per second while idle (its voluntary context
// switches, read from /proc).
#include "engine/net/NetworkPeers.h"
#include "engine/net/network/App.h"
#include "engine/net/network/Network.h"
#include "engine/net/network/NetworkImpl.h"
#include "engine/net/udp/UdpChannel.h"
#include "platform/runloop/Clock.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using communicate::Network;
using communicate::TRecvPacket;
using communicate::detail::UdpChannel;

// Answers every frame with a check-32 frame of the same packet id.
class Responder {
public:
    explicit Responder(bool answer) : answer_(answer) {
        channel_.SetRecvCallback(this, &Responder::OnPacket);
        channel_.Open();
    }
    std::int32_t Port() const { return channel_.GetPort(); }

private:
    static void OnPacket(void* self, TRecvPacket&& packet) {
        auto* responder = static_cast<Responder*>(self);
        if (!responder->answer_) return;
        const std::uint8_t reply[] = {1, 0, 'o', 'k'};
        responder->channel_.SendChecked(packet.source.addr, packet.source.port, packet.packetId, reply, 4);
    }

    const bool answer_;
    UdpChannel channel_{0};
};

struct Answers {
    std::mutex mutex;
    std::condition_variable arrived;
    std::int64_t count = 0;

    static void OnResponse(void* self, communicate::TMessage*) {
        auto* answers = static_cast<Answers*>(self);
        {
            const std::lock_guard lock(answers->mutex);
            ++answers->count;
        }
        answers->arrived.notify_one();
    }
};

std::unique_ptr<Network> Started(test::FixedApp& app, std::int32_t serverPort) {
    auto network = std::make_unique<Network>(&app);
    const std::string server = "127.0.0.1:" + std::to_string(serverPort);
    // Port 0 would mean 7000: start the search where the system finds room.
    UdpChannel probe(0);
    probe.Open();
    network->SetConfig({probe.GetPort(), "", ";18:" + server});
    probe.Close();
    network->SetAddressFamilyMode(2);
    network->Start();
    while (!network->IsStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return network;
}

void BM_RequestRoundTrip(benchmark::State& state) {
    test::FixedApp app;
    Responder responder(true);
    auto network = Started(app, responder.Port());
    Answers answers;
    const std::uint8_t request[] = {2, 0, 'h', 'i'};
    for (auto _ : state) {
        std::unique_lock lock(answers.mutex);
        const std::int64_t before = answers.count;
        lock.unlock();
        if (!network->Request(1, 44, request, 4, &Answers::OnResponse, &answers)) {
            state.SkipWithError("request not sent");
            break;
        }
        lock.lock();
        if (!answers.arrived.wait_for(lock, std::chrono::seconds(2), [&] { return answers.count > before; })) {
            state.SkipWithError("no answer within 2 s");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RequestRoundTrip)->UseRealTime();

// Each round leaves an expired request behind an idle worker, then times
// `Wake` until the worker's next pass has dropped it.
void BM_WakeReaction(benchmark::State& state) {
    auto clock = std::make_shared<plat::ManualClock>();
    plat::Clock::setCurrent(clock);
    {
        test::FixedApp app;
        Responder silent(false);
        auto network = Started(app, silent.Port());
        const std::uint8_t request[] = {2, 0, 'h', 'i'};
        for (auto _ : state) {
            network->Request(1, 44, request, 4, nullptr, nullptr);
            // Long enough for the wait to grow to its 50 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            clock->advance(std::chrono::milliseconds(5001));
            const auto start = std::chrono::steady_clock::now();
            network->Wake();
            while (network->Impl().GetPendingCount() != 0) std::this_thread::yield();
            state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    plat::Clock::setCurrent(nullptr);
}
BENCHMARK(BM_WakeReaction)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

// Voluntary context switches of the thread named "Network".
long NetworkThreadSwitches() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "Network") continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
        }
    }
    return -1;
}

void BM_IdleWakeRate(benchmark::State& state) {
    test::FixedApp app;
    Responder silent(false);
    auto network = Started(app, silent.Port());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double perSecond = 0;
    for (auto _ : state) {
        const long before = NetworkThreadSwitches();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long after = NetworkThreadSwitches();
        if (before < 0 || after < 0) {
            state.SkipWithError("no thread named Network");
            break;
        }
        perSecond = static_cast<double>(after - before);
    }
    state.counters["wakes_per_s"] = perSecond;
}
BENCHMARK(BM_IdleWakeRate)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
