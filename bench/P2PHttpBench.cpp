// A 50 MB file fetched by a peer-to-peer file download over HTTP ranges only
// (up to 3 slots) from lighttpd on loopback, beside curl fetching the same
// file in the same run: MB/s from the real time. A second figure counts the
// allocations that queueing one piece of blocks, as the HTTP source hands
// them over, costs on the network side, per block.
#include "engine/net/network/Network.h"
#include "engine/p2p/file/DownloadFile.h"
#include "engine/p2p/file/HttpSource.h"
#include "engine/p2p/manager/CFtpManagerImpl.h"

#include "../tests/engine/net/NetworkPeers.h"
#include "CountingFileCallback.h"
#include "ServedRandomFile.h"
#include "support/AllocationCounter.h"
#include "support/Lighttpd.h"
#include "support/Process.h"
#include "support/Wait.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

constexpr std::int64_t kFileSize = 50 * 1000 * 1000;

ServedRandomFile& Server() {
    static ServedRandomFile served("big.bin", kFileSize, 108);
    return served;
}

void P2PHttpDownload(benchmark::State& state) {
    ServedRandomFile& bench = Server();
    if (!bench.server->started()) {
        state.SkipWithError("lighttpd did not start");
        return;
    }
    test::FixedApp app;
    communicate::Network network(&app);
    network.SetConfig({0, "", ""});
    network.Start();
    test::waitUntil([&] { return network.IsStarted(); });
    plimo_p2p::detail::CFtpManagerImpl manager;
    for (auto _ : state) {
        auto callback = std::make_shared<CountingFileCallback>();
        plimo_p2p::detail::DownloadFile file(manager, &network);
        plimo_p2p::P2PFileParams params;
        params.hash.fill(0x51);
        params.urls = {bench.url()};
        params.fileSize = kFileSize;
        params.downloadKind = 1;
        params.callback = callback;
        file.Init(1, params);
        file.SetVip(true);
        file.Start();
        const bool ended = test::waitUntil(
            [&] {
                file.Run(false);
                return callback->written == kFileSize;
            },
            std::chrono::minutes(5));
        if (!ended) {
            state.SkipWithError("the download did not finish whole");
            break;
        }
    }
    network.Stop(1);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
    state.SetLabel("p2p file, HTTP ranges, 3 slots");
}

void CurlDownload(benchmark::State& state) {
    ServedRandomFile& bench = Server();
    if (!bench.server->started()) {
        state.SkipWithError("lighttpd did not start");
        return;
    }
    for (auto _ : state) {
        const test::ProcessResult result =
            test::runProcess({"curl", "-s", "-o", (bench.dir / "curl.bin").string(), bench.url()});
        if (result.exitCode != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
    state.SetLabel("curl -o");
}

// What the HTTP client's thread pays per block: the copy of its piece into
// an event.
void QueueOnePiece(benchmark::State& state) {
    using plimo_p2p::detail::HttpSource;
    plimo_p2p::detail::CFtpManagerImpl manager;
    plimo_p2p::detail::DownloadFile file(manager, nullptr);
    const std::vector<std::uint8_t> piece(HttpSource::kPieceBlocks * HttpSource::kBlockSize, 0x5A);
    long allocations = 0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const test::CountedAllocations counted(test::CountedAllocations::Scope::kThisThread);
        file.OnHttpData(static_cast<std::int32_t>(blocks % 4096), piece.data(), static_cast<std::int32_t>(piece.size()),
                        2);
        allocations += counted.count();
        blocks += HttpSource::kPieceBlocks;
    }
    state.counters["allocations_per_block"] = static_cast<double>(allocations) / static_cast<double>(blocks);
    state.SetBytesProcessed(blocks * HttpSource::kBlockSize);
}

}  // namespace

BENCHMARK(P2PHttpDownload)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CurlDownload)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(QueueOnePiece)->Iterations(256);
