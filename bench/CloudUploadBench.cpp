// Cloud upload against the fake upload service on loopback
// (tests/library/cloud_upload_server.py in its service mode).
//
// BM_UploadThroughput: one 64 MiB file from the first request to the
// service's word that it is complete: hashing, 128 parts, the assembly.
// bytes_per_second is the file's size over that time.
//
// BM_ThreeUploadsResidentGrowth: three 16 MiB files at once; rss_growth_kib
// is the highest resident set seen while they ran, less the one before they
// began. Each task holds one 512 KiB part at a time, so the growth stays
// near 3 x 512 KiB plus the requests' own buffers, not the files' size.
#include "foundation/config/ZQConfigEntity.h"
#include "foundation/db/DefaultDatabase.h"
#include "library/cloud/MusicCloudUploader.h"
#include "library/db/LibraryDatabase.h"
#include "platform/files/AtomicFile.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

class UploadService {
public:
    UploadService()
        : process_({"/usr/bin/python3", std::string(PLIMO_SOURCE_DIR) + "/tests/library/cloud_upload_server.py",
                    folder_.path().string(), "--service"}) {
        if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
        plat::Dictionary config = ZQConfigEntity::shared().getDownloadConfig();
        config.set("NetworkOptionMusicCloud_Auth", url("/auth"));
        config.set("NetworkOptionMusicCloud_Init", url("/init"));
        ZQConfigEntity::shared().setDownloadConfig(config);
    }
    bool running() const { return port_ != 0; }

private:
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    test::TempDir folder_;
    test::ChildProcess process_;
    int port_ = 0;
};

// Uploads files and waits until each one ended; false when any failed.
bool uploadAll(const std::vector<std::filesystem::path>& files) {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t ended = 0;
    bool failed = false;
    const auto notifier = std::make_shared<MusicCloudUploaderNotifier>([&](const plat::Value& record) {
        const auto status = record["status"].toInt();
        if (status == 1) return;
        std::lock_guard lock(mutex);
        ++ended;
        failed = failed || status != 2;
        changed.notify_all();
    });
    const auto uploader = std::make_shared<MusicCloudUploader>(notifier);
    for (const auto& file : files) uploader->resumeUploadMusicFilePath(file.string(), "42", "tok");
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return ended == files.size(); });
    lock.unlock();
    while (uploader->taskCount() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    notifier->sync();
    return !failed;
}

// A file of its own content each time, so the service never holds it yet.
std::filesystem::path freshFile(const test::TempDir& folder, std::size_t size) {
    static unsigned counter = 0;
    const auto path = folder / ("upload" + std::to_string(++counter) + ".dat");
    std::mt19937 random(counter);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random());
    plat::writeFileAtomically(path, bytes);
    return path;
}

long residentKib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void BM_UploadThroughput(benchmark::State& state) {
    const UploadService service;
    const test::TempDir folder;
    constexpr std::size_t kSize = 64u << 20;
    for (auto _ : state) {
        state.PauseTiming();
        const auto file = freshFile(folder, kSize);
        state.ResumeTiming();
        if (!uploadAll({file})) {
            state.SkipWithError("the upload failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_ThreeUploadsResidentGrowth(benchmark::State& state) {
    const UploadService service;
    const test::TempDir folder;
    constexpr std::size_t kSize = 16u << 20;
    long growth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<std::filesystem::path> files{freshFile(folder, kSize), freshFile(folder, kSize),
                                                       freshFile(folder, kSize)};
        const long before = residentKib();
        std::atomic<bool> running{true};
        std::atomic<long> peak{before};
        std::thread sampler([&] {
            while (running) {
                peak = std::max(peak.load(), residentKib());
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        state.ResumeTiming();
        const bool succeeded = uploadAll(files);
        state.PauseTiming();
        running = false;
        sampler.join();
        growth = std::max(growth, peak - before);
        state.ResumeTiming();
        if (!succeeded) {
            state.SkipWithError("an upload failed");
            break;
        }
    }
    state.counters["rss_growth_kib"] = static_cast<double>(growth);
}

}  // namespace

BENCHMARK(BM_UploadThroughput)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreeUploadsResidentGrowth)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    const test::TempDir home;
    ::setenv("PLIMO_HOME", home.path().c_str(), 1);
    db::DatabaseConfiguration configuration;
    configuration.file = home / "plimo2.realm";
    configuration.schemaVersion = LibraryDatabase::kSchemaVersion;
    configuration.migration = LibraryDatabase::migrate;
    db::DefaultDatabase::setDefaultConfiguration(std::move(configuration));
    LibraryDatabase::open();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
