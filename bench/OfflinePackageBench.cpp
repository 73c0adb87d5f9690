// Offline page packages: the time from a package file of about 10 MB on disk
// to the first byte of its index.html (read, descramble, open, index, read
// the entry), then the time of one "adzip" request served from the loaded
// package. No peer program serves these packages, so the figures stand alone.
#include "service/offline/ADZipURLProtocol.h"
#include "service/offline/PackageData.h"
#include "service/offline/ShareMemoryData.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// The pages and their package in a temporary folder that goes with the program.
struct BenchFolder {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("plimo-offline-bench-" + std::to_string(::getpid()));
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

const std::filesystem::path& benchPackage() {
    static const BenchFolder bench;
    static const std::filesystem::path package = [] {
        const auto& folder = bench.path;
        std::filesystem::create_directories(folder / "pages" / "js");
        std::ofstream(folder / "pages" / "index.html") << "<html><script src=\"js/app.js\"></script></html>";
        std::ofstream(folder / "pages" / "js" / "app.js") << std::string(200 * 1024, 'a');
        // Incompressible, so the stored package is about 10 MB.
        std::mt19937 random(7);
        std::string noise(10 << 20, '\0');
        for (auto& c : noise) c = static_cast<char>(random());
        std::ofstream(folder / "pages" / "media.bin", std::ios::binary) << noise;
        const std::string command = "python3 '" + std::string(PLIMO_SOURCE_DIR) + "/scripts/pack-pages.py' --key " +
                                    std::to_string(packageScrambleByte()) + " '" + (folder / "pages").string() + "' '" +
                                    (folder / "Package").string() + "'";
        if (std::system(command.c_str()) != 0) std::abort();
        return folder / "Package";
    }();
    return package;
}

void FirstByteOfIndexFromTenMegabytes(benchmark::State& state) {
    const auto& file = benchPackage();
    state.counters["package MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    for (auto _ : state) {
        const auto package = PackageData::createWithFile(file, descramblePackage);
        auto bytes = package->read("index.html")->readData();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(FirstByteOfIndexFromTenMegabytes)->Unit(benchmark::kMillisecond);

void ServedRequest(benchmark::State& state) {
    ShareMemoryData packages;
    packages.addPackageData(PackageData::createWithFile(benchPackage(), descramblePackage), 1);
    const ADZipURLProtocol protocol(packages);
    std::size_t served = 0;
    for (auto _ : state) {
        protocol.startLoading("adzip://any.host/js/app.js",
                              [&](const std::variant<plat::SchemeResponse, plat::Error>& answer) {
                                  served += std::get<plat::SchemeResponse>(answer).bytes.size();
                              });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(served));
}
BENCHMARK(ServedRequest)->Unit(benchmark::kMicrosecond);

}  // namespace
