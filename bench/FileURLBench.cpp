// Asking whether a large file is readable: time per question and the
// process's peak resident memory, which must stay far below the file's size.
#include "foundation/conveniences/FileURL.h"

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr std::uintmax_t kFileSize = 500ULL << 20;

// A sparse file of kFileSize bytes in a fresh temporary folder, removed at exit.
class SparseFile {
public:
    SparseFile() {
        std::string pattern = (std::filesystem::temp_directory_path() / "plimo-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) {
            folder_ = pattern;
            path_ = folder_ / "large.bin";
            std::ofstream(path_).close();
            std::filesystem::resize_file(path_, kFileSize);
        }
    }
    ~SparseFile() {
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    }
    SparseFile(const SparseFile&) = delete;
    SparseFile& operator=(const SparseFile&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

double peakResidentMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void GetReadableOfSparse500MB(benchmark::State& state) {
    const SparseFile file;
    if (file.path().empty()) {
        state.SkipWithError("could not create the sparse file");
        return;
    }
    for (auto _ : state) {
        const bool readable = getReadable(file.path());
        if (!readable) state.SkipWithError("the sparse file reads as unreadable");
        benchmark::DoNotOptimize(readable);
    }
    state.counters["file_MB"] = static_cast<double>(kFileSize >> 20);
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}
BENCHMARK(GetReadableOfSparse500MB);

}  // namespace
