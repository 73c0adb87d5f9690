// Blocks from one test peer on loopback through the whole manager: pushed
// runs from a second-family peer (64 MiB) and request windows from a
// first-family peer, in MB/s of real time. A third figure is the cost of
// building one push request as the list of receipts grows; it should stay
// flat, since only the newest receipts are acknowledged.
//
// The pushed runs go once with the machine's socket buffer limit and once
// with a stock kernel's (212,992 bytes), with the datagrams the client's
// port dropped for a full receive queue beside each figure.
#include "engine/p2p/manager/CFtpManagerImpl.h"
#include "engine/p2p/source/DownloadPusher.h"

#include "../tests/engine/p2p/AdapterFixture.h"
#include "../tests/engine/p2p/harness/TestPeer.h"
#include "../tests/engine/p2p/harness/TestResourceServer.h"
#include "CountingFileCallback.h"
#include "support/TempDir.h"
#include "support/UdpBuffers.h"
#include "support/Wait.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <random>
#include <string>

namespace {

using test::p2p::kFileHash;
using test::p2p::ServerReply;
using test::p2p::TestPeer;
using test::p2p::TestResourceServer;

void WriteRandomFile(const std::string& path, std::int64_t size) {
    std::mt19937 random(109);
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t i = 0; i < size; i += 4) {
        const std::uint32_t word = random();
        out.write(reinterpret_cast<const char*>(&word), 4);
    }
}

// One whole download of a file of `size` from one peer of `family`; a
// `rate` of 0 or more (KiB per second) limits the file, which the peer then
// paces its pushes at. A `bufferLimit` above 0 caps every UDP socket's
// buffers at it, as a kernel with that limit would.
void PeerDownload(benchmark::State& state, std::int32_t family, std::int64_t size, std::int32_t rate = -1,
                  int bufferLimit = 0, std::int32_t dropEvery = 0) {
    test::TempDir dir;
    const std::string path = (dir / "song.bin").string();
    WriteRandomFile(path, size);
    TestResourceServer pcServer;
    TestResourceServer mobileServer;
    test::p2p::PeerFaults faults;
    faults.dropEvery = dropEvery;
    TestPeer peer(path, family, 0, faults);
    if (!pcServer.Opened() || !mobileServer.Opened() || !peer.Opened()) {
        state.SkipWithError("loopback ports did not open");
        return;
    }
    (family == 1 ? pcServer : mobileServer).Script(kFileHash, ServerReply::Peers({peer.Listed()}));
    test::p2p::LoopbackClient client(pcServer.ServerList({44}) + mobileServer.ServerList({600}));
    client.Network().SetNatType(0);
    if (bufferLimit > 0) test::capUdpBuffers(bufferLimit);
    const int port = client.Network().GetLocalPort();
    const std::uint64_t dropsBefore = test::udpDrops(port);
    for (auto _ : state) {
        plimo_p2p::detail::CFtpManagerImpl manager;
        manager.SetNetwork(&client.Network());
        manager.Start();
        auto callback = std::make_shared<CountingFileCallback>();
        auto params = test::p2p::TestFileParams(family, size);
        params.callback = callback;
        // The rate is set through the file's address text.
        if (rate >= 0) params.urlText = "p2p://bench";
        std::int32_t id = 0;
        manager.AddDownloadFile(params, id);
        manager.SetFileText(id, "song");
        if (rate >= 0) manager.SetFileHttpMode(params.urlText, rate);
        manager.StartFile(id);
        const bool whole = test::waitUntil([&] { return callback->written >= size; }, std::chrono::minutes(5));
        if (!whole) {
            state.SkipWithError("the download did not finish whole");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
    state.counters["dropped"] = static_cast<double>(test::udpDrops(port) - dropsBefore);
    state.counters["rcvbuf"] = static_cast<double>(client.Network().GetReceiveBuffer());
}

// Arguments: the rate limit (-1 for none) and the buffer limit (0 for the
// machine's).
void PushedFromOnePeer(benchmark::State& state) {
    const auto rate = static_cast<std::int32_t>(state.range(0));
    const auto bufferLimit = static_cast<int>(state.range(1));
    PeerDownload(state, 2, 64 * 1024 * 1024, rate, bufferLimit);
    state.SetLabel((rate < 0 ? "second family, pushed runs, 64 MiB, unpaced"
                             : "second family, pushed runs, 64 MiB, paced at " + std::to_string(rate) + " KiB/s") +
                   (bufferLimit > 0 ? ", stock buffers" : ", this machine's buffers"));
}

// A peer that loses every k-th datagram on the way: each lost block must be
// asked again within a few round trips, or the run waits on its tail.
void PushedFromALossyPeer(benchmark::State& state) {
    const auto dropEvery = static_cast<std::int32_t>(state.range(0));
    const auto bufferLimit = static_cast<int>(state.range(1));
    PeerDownload(state, 2, 64 * 1024 * 1024, -1, bufferLimit, dropEvery);
    state.SetLabel("second family, pushed runs, 64 MiB, every " + std::to_string(dropEvery) + "th datagram lost" +
                   (bufferLimit > 0 ? ", stock buffers" : ", this machine's buffers"));
}

void WindowsFromOnePeer(benchmark::State& state) {
    PeerDownload(state, 1, 16 * 1024 * 1024);
    state.SetLabel("first family, request windows, 16 MiB");
}

// A pusher holding `receipts` received blocks builds its next request; the
// receipts were acknowledged twice by the first requests, so the steady
// state acknowledges none and must not walk them.
void PushRequestBuild(benchmark::State& state) {
    const auto receipts = static_cast<std::int32_t>(state.range(0));
    std::size_t acknowledged = 0;
    plimo_p2p::detail::DownloadPusher pusher([&](const mobilep2p::push::PushRequest& request) {
        acknowledged = request.acknowledgements.size();
        return true;
    });
    pusher.PushRange(0, 32768);
    for (std::int32_t block = 0; block < receipts; ++block) {
        mobilep2p::push::PushResponse response;
        response.pushedBlockIndex = block;
        response.epoch = 1;
        pusher.OnResponse(response);
    }
    for (auto _ : state) benchmark::DoNotOptimize(pusher.RequestBlocks({}));
    state.counters["acknowledged"] = static_cast<double>(acknowledged);
}

}  // namespace

BENCHMARK(PushedFromOnePeer)
    ->ArgsProduct({{-1, 65534}, {0, test::kStockBufferLimit}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(PushedFromALossyPeer)
    ->ArgsProduct({{1000, 50}, {0, test::kStockBufferLimit}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(WindowsFromOnePeer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(PushRequestBuild)->Arg(10)->Arg(1000)->Arg(30000);
