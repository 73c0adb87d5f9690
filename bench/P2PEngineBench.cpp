// One whole file through the download engine from N loopback peers (both
// families, alternating) plus lighttpd, in MB/s of real time from start to
// the verified finish; beside it curl fetching the same file from lighttpd
// alone in the same run, and after each of our downloads, for the ratio
// "x_curl" of the pair. Each setup runs with the machine's socket buffer
// limit and with a stock kernel's (212,992 bytes), counting the datagrams
// the client's port dropped for a full receive queue.
#include "engine/download/engine/DownEngine.h"
#include "engine/download/protocol/DownProtocolEvent.h"
#include "engine/p2p/common/TDownloadStatistics.h"
#include "engine/p2p/manager/CFtpManager.h"

#include "../tests/engine/download/DownloadedBytes.h"
#include "../tests/engine/download/EngineDoubles.h"
#include "../tests/engine/p2p/AdapterFixture.h"
#include "../tests/engine/p2p/harness/TestPeer.h"
#include "../tests/engine/p2p/harness/TestResourceServer.h"
#include "support/Lighttpd.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/UdpBuffers.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test::p2p::ServerReply;
using test::p2p::TestPeer;
using test::p2p::TestResourceServer;

constexpr std::size_t kFileBytes = 64 * 1024 * 1024;

// The served file, its MD5 and lighttpd, shared by every benchmark.
struct Served {
    Served() {
        fs::create_directories(dir / "root");
        const std::string content = test::seededBytes(kFileBytes, 110);
        test::writeFileBytes(path, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
        md5 = test::runProcess({"md5sum", path.string()}).output.substr(0, 32);
        for (std::size_t i = 0; i < hash.size(); ++i)
            hash[i] = static_cast<std::uint8_t>(std::stoi(md5.substr(2 * i, 2), nullptr, 16));
        lighttpd = std::make_unique<test::LighttpdServer>(dir / "root", dir.path());
    }
    test::TempDir dir;
    fs::path path = dir / "root" / "song.mp3";
    std::string md5;
    test::p2p::Hash hash{};
    std::unique_ptr<test::LighttpdServer> lighttpd;
};

Served& TheFile() {
    static Served served;
    return served;
}

std::int32_t FreePort() {
    communicate::detail::UdpChannel probe(0);
    return probe.Open() ? probe.GetPort() : 0;
}

/// How long curl takes to fetch the whole file from lighttpd; none when it
/// fails or brings something else.
std::optional<double> CurlSeconds(Served& served) {
    const fs::path out = served.dir / "curl.bin";
    const auto begin = std::chrono::steady_clock::now();
    const auto result = test::runProcess({"curl", "-s", "-o", out.string(), served.lighttpd->url("song.mp3")});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const bool whole = result.exitCode == 0 && fs::file_size(out) == kFileBytes;
    // Gone before its pages are written back, so the next download's sync
    // does not wait for them.
    fs::remove(out);
    if (!whole) return std::nullopt;
    return seconds;
}

void PeersAndHttp(benchmark::State& state) {
    Served& served = TheFile();
    const auto peerCount = static_cast<std::int32_t>(state.range(0));
    const auto level = static_cast<std::int32_t>(state.range(1));
    const auto bufferLimit = static_cast<int>(state.range(2));
    if (!served.lighttpd->started()) {
        state.SkipWithError("lighttpd did not start");
        return;
    }
    TestResourceServer pcServer;
    TestResourceServer mobileServer;
    std::vector<std::unique_ptr<TestPeer>> peers;
    std::vector<test::p2p::ListedPeer> pcListed;
    std::vector<test::p2p::ListedPeer> mobileListed;
    for (std::int32_t i = 0; i < peerCount; ++i) {
        const bool first = i % 2 == 0;
        peers.push_back(std::make_unique<TestPeer>(served.path.string(), first ? 1 : 2, first ? 0 : 255));
        (first ? pcListed : mobileListed).push_back(peers.back()->Listed());
    }
    pcServer.Script(served.hash, ServerReply::Peers(pcListed));
    mobileServer.Script(served.hash, ServerReply::Peers(mobileListed));

    test::FixedApp app(test::p2p::kCounterBase);
    communicate::Network network(&app);
    network.SetUserAgent("A");
    network.SetConfig(
        {FreePort(), "", test::PackedServerList(pcServer.ServerList({44}) + mobileServer.ServerList({600}))});
    network.SetAddressFamilyMode(2);
    if (!network.Start() || !test::waitUntil([&] { return network.IsStarted(); })) {
        state.SkipWithError("the network did not start");
        return;
    }
    network.SetNetTypeName("wifi");
    network.SetNatType(0);
    if (bufferLimit > 0) test::capUdpBuffers(bufferLimit);
    const std::uint64_t dropsBefore = test::udpDrops(network.GetLocalPort());
    plimo_p2p::CFtpManager manager;
    plimo_p2p::P2PManagerParams limits;
    limits.peerLimit = peerCount;
    manager.SetParams(limits);
    manager.SetNetwork(&network);
    manager.Start();

    std::int32_t run = 0;
    double httpBlocks = 0;
    double peerBlocks = 0;
    double ourSeconds = 0;
    double curlSeconds = 0;
    for (auto _ : state) {
        test::RecordingEngineCallback callback;
        engine::DownEngine downEngine(callback);
        downEngine.Init(network, manager);
        downEngine.SetNetworkState(1, "");
        engine::DownFileInfo info;
        info.key = "song" + std::to_string(++run);
        info.dataPath = (served.dir / (info.key + ".cache")).string();
        info.urls = {served.lighttpd->url("song.mp3")};
        info.p2pHash = served.md5;
        info.fileHash = served.md5;
        info.extension = "mp3";
        info.kind = 1;
        info.source = 1;
        info.fileSize = static_cast<std::int64_t>(kFileBytes);
        engine::DownOption option;
        option.quota = {2, 50};
        option.level = level;
        const auto begin = std::chrono::steady_clock::now();
        downEngine.StartDownload(info, option);
        const auto end = callback.WaitForEnd(info.key, 0, std::chrono::seconds(300));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(seconds);
        const bool finished = end && end->state == engine::DownTaskState::kFinished;
        const bool same =
            finished && test::runProcess({"cmp", "-s", served.path.string(), info.dataPath}).exitCode == 0;
        fs::remove(info.dataPath);
        if (!finished) {
            state.SkipWithError("the download did not finish");
            break;
        }
        if (!same) {
            state.SkipWithError("the downloaded file differs from the served one");
            break;
        }
        // Curl right after, so both see the machine as it is now: its speed
        // here moves by a third from minute to minute.
        const auto curl = CurlSeconds(served);
        if (!curl) {
            state.SkipWithError("curl failed");
            break;
        }
        ourSeconds += seconds;
        curlSeconds += *curl;
        if (end->statName == engine::kP2pStatisticsName && end->statData) {
            const auto& statistics = *static_cast<const plimo_p2p::TDownloadStatistics*>(end->statData.get());
            httpBlocks += static_cast<double>(statistics.httpBlocks);
            peerBlocks += static_cast<double>(statistics.pcPeerBlocks + statistics.mobilePeerBlocks);
        }
    }
    // Where the bytes came from tells a slow peer side from a held-back HTTP one.
    state.counters["http_blocks"] = benchmark::Counter(httpBlocks, benchmark::Counter::kAvgIterations);
    state.counters["peer_blocks"] = benchmark::Counter(peerBlocks, benchmark::Counter::kAvgIterations);
    // Our rate over curl's, each download beside a curl run of its own.
    if (ourSeconds > 0) state.counters["x_curl"] = curlSeconds / ourSeconds;
    state.counters["dropped"] = static_cast<double>(test::udpDrops(network.GetLocalPort()) - dropsBefore);
    // What the port held at the end: a socket rebuilt on the way would have
    // left the cap behind.
    state.counters["rcvbuf"] = static_cast<double>(network.GetReceiveBuffer());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileBytes));
    state.SetLabel(std::to_string(peerCount) + " peers + lighttpd, 64 MiB" +
                   (level > 0 ? ", HTTP wanted after " + std::to_string(level) + " ms" : ", HTTP tops up") +
                   (bufferLimit > 0 ? ", stock buffers" : ", this machine's buffers"));
}

void CurlFromLighttpd(benchmark::State& state) {
    Served& served = TheFile();
    for (auto _ : state) {
        const auto seconds = CurlSeconds(served);
        if (!seconds) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(*seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileBytes));
    state.SetLabel("curl, lighttpd alone, 64 MiB");
}

}  // namespace

// Level 0: HTTP only makes up for peers below the file's target rate, so the
// peers carry the file. A level: after that many milliseconds the file wants
// HTTP as well, and both carry it side by side. Last: the buffer limit, 0
// for the machine's.
BENCHMARK(PeersAndHttp)
    ->ArgsProduct({{2, 3, 5}, {0, 1}, {0, test::kStockBufferLimit}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(CurlFromLighttpd)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
