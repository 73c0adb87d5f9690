// Throughput of a sliced download: a 200 MB file fetched as 8 slices (a few
// at once, each written in place into one file that is moved to its target)
// beside the same file fetched in one piece and moved to its target, from
// one lighttpd on 127.0.0.1 in the same run. Both check MD5 digests, the
// slices each their own and the whole file its one, as the program's
// downloads always do. Prints the MB/s of each and sliced/whole.
#include "engine/download/engine/DownEngine.h"
#include "engine/net/network/Network.h"
#include "engine/p2p/manager/CFtpManager.h"

#include "../tests/engine/net/NetworkPeers.h"
#include "support/Files.h"
#include "support/Lighttpd.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFileBytes = 200 * 1024 * 1024;
constexpr int kSlices = 8;
constexpr std::int64_t kSliceBytes = kFileBytes / kSlices;

/// The end of one key's download.
class EndCallback final : public engine::DownEngineCallback {
public:
    explicit EndCallback(std::string key) : key_(std::move(key)) {}
    void OnDownStateChanged(const std::string& key, const engine::DownStateInfo& state) override {
        using engine::DownTaskState;
        if (key != key_ || (state.state != DownTaskState::kFailed && state.state != DownTaskState::kFinished)) return;
        const std::lock_guard lock(mutex_);
        end_ = state.state;
        ended_.notify_all();
    }
    void OnDownStatus(const std::string&, const engine::DownStatusInfo&) override {}
    /// None when the download did not end in time.
    std::optional<engine::DownTaskState> Wait() {
        std::unique_lock lock(mutex_);
        ended_.wait_for(lock, std::chrono::minutes(5), [this] { return end_.has_value(); });
        return end_;
    }

private:
    const std::string key_;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::optional<engine::DownTaskState> end_;
};

std::string Md5HexOf(const fs::path& file) { return test::runProcess({"md5sum", file.string()}).output.substr(0, 32); }

std::array<std::uint8_t, 16> Md5Of(const fs::path& file) {
    const std::string hex = Md5HexOf(file);
    std::array<std::uint8_t, 16> hash{};
    for (std::size_t i = 0; i < hash.size(); ++i)
        hash[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return hash;
}

/// Seconds from the start of `info` to its end at its target; 0 on failure.
double Download(communicate::Network& network, plimo_p2p::CFtpManager& manager, const engine::DownFileInfo& info,
                const engine::DownOption& option) {
    EndCallback callback(info.key);
    engine::DownEngine downEngine(callback);
    downEngine.Init(network, manager);
    downEngine.SetNetworkState(1, "");
    const auto start = std::chrono::steady_clock::now();
    downEngine.StartDownload(info, option);
    if (callback.Wait() != engine::DownTaskState::kFinished) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SlicedBesideWhole(benchmark::State& state) {
    test::TempDir dir;
    fs::create_directories(dir / "root");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kFileBytes));
    std::mt19937 random(200);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
    test::writeFileBytes(dir / "root" / "whole.bin", bytes);
    engine::DownFileInfo sliced;
    sliced.key = "sliced";
    sliced.sliced = true;
    sliced.hugeSize = kFileBytes;
    for (int i = 0; i < kSlices; ++i) {
        const std::string name = "slice" + std::to_string(i);
        const auto begin = bytes.begin() + i * kSliceBytes;
        test::writeFileBytes(dir / "root" / name, std::vector<std::uint8_t>(begin, begin + kSliceBytes));
        engine::SliceInfo slice;
        slice.index = i;
        slice.offset = i * kSliceBytes;
        slice.length = kSliceBytes;
        slice.hash = Md5Of(dir / "root" / name);
        slice.fileName = name;
        sliced.slices.push_back(slice);
    }
    bytes = {};
    const test::LighttpdServer server(dir / "root", dir.path());
    if (!server.started()) {
        state.SkipWithError("lighttpd did not start");
        return;
    }
    for (int i = 0; i < kSlices; ++i)
        sliced.slices[static_cast<std::size_t>(i)].urls = {server.url("slice" + std::to_string(i))};
    engine::DownFileInfo whole;
    whole.key = "whole";
    whole.urls = {server.url("whole.bin")};
    whole.fileHash = Md5HexOf(dir / "root" / "whole.bin");
    whole.kind = 1;

    test::FixedApp app;
    communicate::Network network{&app};
    test::StartForHttp(network);
    plimo_p2p::CFtpManager manager;
    manager.SetNetwork(&network);

    const double megabytes = static_cast<double>(kFileBytes) / (1024.0 * 1024.0);
    int run = 0;
    for (auto _ : state) {
        const std::string tag = std::to_string(run++);
        engine::DownOption option;
        option.providerFlag = true;  // no reader: each finished slice starts the next
        sliced.dataPath = (dir / ("sliced" + tag)).string();
        option.targetPath = (dir / ("sliced" + tag + ".bin")).string();
        const double slicedSeconds = Download(network, manager, sliced, option);
        whole.dataPath = (dir / ("whole" + tag)).string();
        option.targetPath = (dir / ("whole" + tag + ".bin")).string();
        const double wholeSeconds = Download(network, manager, whole, option);
        if (slicedSeconds <= 0 || wholeSeconds <= 0) {
            state.SkipWithError("a download failed");
            break;
        }
        state.counters["sliced_MBps"] = megabytes / slicedSeconds;
        state.counters["whole_MBps"] = megabytes / wholeSeconds;
        state.counters["sliced_over_whole"] = wholeSeconds / slicedSeconds;
        fs::remove(dir / ("sliced" + tag + ".bin"));
        fs::remove(dir / ("whole" + tag + ".bin"));
    }
    network.Stop(true);
}
BENCHMARK(BM_SlicedBesideWhole)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace
