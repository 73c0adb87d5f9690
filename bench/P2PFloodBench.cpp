// An 8 MiB file through the whole manager while one loopback peer floods:
// five junk datagrams (block numbers past the end, cut blocks or exact
// repeats) beside every block it is asked for. Each figure sits beside its
// honest baseline in the same run: a flooder with an honest peer against the
// honest peer alone, and a flooder with lighttpd against lighttpd alone, in
// milliseconds of real time per whole download. Each runs with the
// machine's socket buffer limit and with a stock kernel's (212,992 bytes),
// counting the datagrams the client's port dropped for a full receive queue.
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "../tests/engine/p2p/AdapterFixture.h"
#include "../tests/engine/p2p/harness/TestPeer.h"
#include "../tests/engine/p2p/harness/TestResourceServer.h"
#include "CountingFileCallback.h"
#include "ServedRandomFile.h"
#include "support/UdpBuffers.h"
#include "support/Wait.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using test::p2p::Junk;
using test::p2p::kFileHash;
using test::p2p::ListedPeer;
using test::p2p::PeerFaults;
using test::p2p::ServerReply;
using test::p2p::TestPeer;
using test::p2p::TestResourceServer;

constexpr std::int64_t kFileSize = 8 * 1024 * 1024;
constexpr std::int32_t kJunkPerBlock = 5;

ServedRandomFile& Served() {
    static ServedRandomFile served("song.bin", kFileSize, 137);
    return served;
}

struct Setup {
    /// None for no flooder.
    Junk flood = Junk::kNone;
    bool honestPeer = false;
    bool http = false;
    /// Caps every UDP socket's buffers when above 0, as a kernel with that
    /// limit would.
    int bufferLimit = 0;
};

void Download(benchmark::State& state, const Setup& setup) {
    ServedRandomFile& served = Served();
    if (!served.server->started()) {
        state.SkipWithError("lighttpd did not start");
        return;
    }
    const std::string path = (served.dir / "root" / served.name).string();
    TestResourceServer pcServer;
    std::vector<std::unique_ptr<TestPeer>> peers;
    std::vector<ListedPeer> listed;
    if (setup.honestPeer) peers.push_back(std::make_unique<TestPeer>(path, 1, 0));
    if (setup.flood != Junk::kNone) {
        PeerFaults flood;
        flood.junk = setup.flood;
        flood.junkPerBlock = kJunkPerBlock;
        peers.push_back(std::make_unique<TestPeer>(path, 1, 0, flood));
    }
    for (const auto& peer : peers) {
        if (!peer->Opened()) {
            state.SkipWithError("a loopback peer did not open");
            return;
        }
        listed.push_back(peer->Listed());
    }
    pcServer.Script(kFileHash, ServerReply::Peers(listed));
    test::p2p::LoopbackClient client(pcServer.ServerList({44}));
    client.Network().SetNatType(0);
    if (setup.bufferLimit > 0) test::capUdpBuffers(setup.bufferLimit);
    const int port = client.Network().GetLocalPort();
    const std::uint64_t dropsBefore = test::udpDrops(port);
    for (auto _ : state) {
        plimo_p2p::detail::CFtpManagerImpl manager;
        manager.SetNetwork(&client.Network());
        manager.Start();
        auto callback = std::make_shared<CountingFileCallback>();
        auto params = test::p2p::TestFileParams(1, kFileSize);
        params.callback = callback;
        if (setup.http) params.urls = {served.url()};
        std::int32_t id = 0;
        manager.AddDownloadFile(params, id);
        manager.SetFileText(id, "song");
        // HTTP without a byte budget, as for a member: the figure is the
        // fetch, not the budget's pacing.
        manager.SetFileVip(id, 1);
        manager.StartFile(id);
        if (!test::waitUntil([&] { return callback->written >= kFileSize; }, std::chrono::minutes(3))) {
            state.SkipWithError("the download did not finish whole");
            break;
        }
    }
    std::size_t junk = 0;
    for (const auto& peer : peers) junk += peer->JunkSent();
    state.counters["junk_datagrams"] = static_cast<double>(junk);
    state.counters["dropped"] = static_cast<double>(test::udpDrops(port) - dropsBefore);
    state.counters["rcvbuf"] = static_cast<double>(client.Network().GetReceiveBuffer());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
}

const char* NameOf(Junk junk) {
    switch (junk) {
        case Junk::kOutOfRange: return "out-of-range blocks";
        case Junk::kWrongLength: return "cut blocks";
        case Junk::kDuplicate: return "exact repeats";
        case Junk::kNone: break;
    }
    return "no junk";
}

const char* BuffersOf(int bufferLimit) { return bufferLimit > 0 ? ", stock buffers" : ", this machine's buffers"; }

// The last argument of each is the buffer limit, 0 for the machine's.
void HonestPeer(benchmark::State& state) {
    const auto limit = static_cast<int>(state.range(0));
    Download(state, {.honestPeer = true, .bufferLimit = limit});
    state.SetLabel(std::string("honest peer alone (baseline)") + BuffersOf(limit));
}

void FloodingPeerBesideAnHonestOne(benchmark::State& state) {
    const auto junk = static_cast<Junk>(state.range(0));
    const auto limit = static_cast<int>(state.range(1));
    Download(state, {.flood = junk, .honestPeer = true, .bufferLimit = limit});
    state.SetLabel(std::string("flooder (") + NameOf(junk) + ") and honest peer" + BuffersOf(limit));
}

void HttpAlone(benchmark::State& state) {
    const auto limit = static_cast<int>(state.range(0));
    Download(state, {.http = true, .bufferLimit = limit});
    state.SetLabel(std::string("lighttpd alone (baseline)") + BuffersOf(limit));
}

void FloodingPeerBesideHttp(benchmark::State& state) {
    const auto junk = static_cast<Junk>(state.range(0));
    const auto limit = static_cast<int>(state.range(1));
    Download(state, {.flood = junk, .http = true, .bufferLimit = limit});
    state.SetLabel(std::string("flooder (") + NameOf(junk) + ") and lighttpd" + BuffersOf(limit));
}

void BothLimits(benchmark::internal::Benchmark* bench) { bench->Arg(0)->Arg(test::kStockBufferLimit); }

void EachJunkAndBothLimits(benchmark::internal::Benchmark* bench) {
    for (const int limit : {0, test::kStockBufferLimit}) {
        for (const Junk junk : {Junk::kOutOfRange, Junk::kWrongLength, Junk::kDuplicate})
            bench->Args({static_cast<std::int64_t>(junk), limit});
    }
}

}  // namespace

BENCHMARK(HonestPeer)->Apply(BothLimits)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FloodingPeerBesideAnHonestOne)
    ->Apply(EachJunkAndBothLimits)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(HttpAlone)->Apply(BothLimits)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(FloodingPeerBesideHttp)
    ->Apply(EachJunkAndBothLimits)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
