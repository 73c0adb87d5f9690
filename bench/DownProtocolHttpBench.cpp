// A 100 MB download from lighttpd on loopback through the HTTP download
// protocol (with and without range blocks) beside curl fetching the same
// file, in one run: MB/s from the real time, CPU milliseconds per MB from
// the process's (or curl's) own CPU time, and the most blocks one take of
// the received-block list held.
#include "engine/download/protocol/DownProtocolHttp.h"
#include "engine/net/network/Network.h"

#include "../tests/engine/net/NetworkPeers.h"
#include "ServedRandomFile.h"
#include "support/Lighttpd.h"
#include "support/Process.h"
#include "support/ProtocolDownload.h"
#include "support/Wait.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

constexpr std::int64_t kFileSize = 100 * 1000 * 1000;
constexpr double kMegabyte = 1000.0 * 1000.0;

// User plus system time in milliseconds: seconds are multiplied by 1000 and microseconds divided
// by 1000, so 1 s and 250000 us give 1250.
double CpuMs(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Made on the first call and shared, so the protocol and curl runs fetch the same file from the
// same server.
ServedRandomFile& Server() {
    static ServedRandomFile served("big.mp3", kFileSize, 67);
    return served;
}

// Arg: 1 range blocks, 0 none.
void ProtocolDownload(benchmark::State& state) {
    ServedRandomFile& bench = Server();
    if (!bench.server->started()) {
        state.SkipWithError("lighttpd did not start");
        return;
    }
    test::FixedApp app;
    communicate::Network network(&app);
    network.SetUserAgent("A");
    network.SetConfig({0, "", ""});
    network.Start();
    test::waitUntil([&] { return network.IsStarted(); });
    std::size_t peakBlocks = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        // A fresh pool for each iteration, declared before the task and protocol so that it
        // outlives these local references to them.
        engine::TaskPool pool(2);
        auto task = std::make_shared<test::ProtocolDownload>(bench.dir / "out.bin", nullptr);
        const std::vector<std::string> urls{bench.url()};
        auto protocol =
            std::make_shared<engine::DownProtocolHttp>(urls, "", "mp3", state.range(0) == 1, 7, network, pool);
        // The callback and the protocol are tied together before Start, so the task is in place
        // for the first event.
        protocol->SetCallback(task);
        task->Attach(protocol);
        // RUSAGE_SELF covers all threads of this process, so work on the network and pool threads
        // is counted as well as this one.
        const double before = CpuMs(RUSAGE_SELF);
        task->With([](engine::IDownProtocol& p) { return p.Start(kFileSize, 0, false); });
        task->StartTicks();
        const bool ended = test::waitUntil([&] { return task->End().has_value(); }, std::chrono::minutes(5));
        // Read before the ticks and the protocol are stopped, which keeps the shutdown out of the
        // CPU figure. The real time still includes it.
        cpuMs += CpuMs(RUSAGE_SELF) - before;
        task->StopTicks();
        task->With([](engine::IDownProtocol& p) { p.Stop(nullptr); });
        // `!ended` has to come first: after a timeout End() may be empty, and the test must not go
        // on to dereference it. A finished event alone is not enough; exactly 100000000 bytes must
        // have been written.
        if (!ended || task->End()->type != engine::DownProtocolEventInfo::kFinished || task->Written() != kFileSize) {
            state.SkipWithError("the download did not finish whole");
            break;
        }
        // The highest value over all iterations, not a sum or a mean.
        peakBlocks = std::max(peakBlocks, task->PeakBlocks());
    }
    network.Stop(1);
    // Three iterations of 100000000 bytes make 300 MB, so 600 ms of CPU time would be reported as
    // 2 ms per MB.
    const double megabytes = static_cast<double>(state.iterations()) * kFileSize / kMegabyte;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
    state.counters["cpu_ms_per_MB"] = cpuMs / megabytes;
    state.counters["peak_blocks"] = static_cast<double>(peakBlocks);
    state.SetLabel(state.range(0) == 1 ? "protocol, range blocks" : "protocol, one request");
}

void CurlDownload(benchmark::State& state) {
    ServedRandomFile& bench = Server();
    if (!bench.server->started()) {
        state.SkipWithError("lighttpd did not start");
        return;
    }
    double cpuMs = 0;
    for (auto _ : state) {
        // RUSAGE_CHILDREN counts only children that have ended and been waited for. The difference
        // around the call therefore picks up curl's time, while a child still running adds
        // nothing.
        const double before = CpuMs(RUSAGE_CHILDREN);
        const test::ProcessResult result =
            test::runProcess({"curl", "-s", "-o", (bench.dir / "curl.bin").string(), bench.url()});
        cpuMs += CpuMs(RUSAGE_CHILDREN) - before;
        if (result.exitCode != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    const double megabytes = static_cast<double>(state.iterations()) * kFileSize / kMegabyte;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFileSize);
    state.counters["cpu_ms_per_MB"] = cpuMs / megabytes;
    state.SetLabel("curl -o");
}

}  // namespace

// Real time is used because the transfer runs on other threads, which the benchmark thread's own
// CPU time would miss.
BENCHMARK(ProtocolDownload)->Arg(1)->Arg(0)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(CurlDownload)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
