// Time from opening a song to its first audio packet: a local file through
// the file data source, and the same file over loopback HTTP through the
// media library's own http input.
#include "engine/media/extractor/FFMPEGExtractor.h"
#include "engine/media/source/FileDataSource.h"
#include "support/LoopbackHttpServer.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace PlimoPlayer;

struct Media {
    // Encodes a 30 s stereo sine at 192 kbit/s, about 720 KB (192,000 × 30 / 8 bytes). The folder
    // is made first because ffmpeg does not create a missing output directory.
    Media() {
        std::filesystem::create_directories(site);
        test::runProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=30", "-ac", "2", "-c:a", "libmp3lame", "-b:a", "192k",
                          (site / "song.mp3").string()});
    }
    test::TempDir dir;
    // Has to stay below dir: members are initialised in declaration order, and this path is built
    // from dir.
    std::filesystem::path site = dir / "site";
};

// Built on the first call, which both benchmarks make before their timed loop, so the encoding is
// not timed and one file serves both.
Media& media() {
    static Media instance;
    return instance;
}

void readFirstPacket(benchmark::State& state, FFMPEGExtractor* extractor) {
    if (extractor == nullptr) return state.SkipWithError("open failed");
    std::unique_ptr<MediaBuffer> packet;
    if (extractor->getTrack(0)->read(&packet, nullptr) != MediaSource::kOk) state.SkipWithError("read failed");
}

void FirstPacketLocalFile(benchmark::State& state) {
    const auto path = media().site / "song.mp3";
    for (auto _ : state) {
        // Opening and teardown both fall inside the timed loop. The extractor is given a plain
        // pointer to source, so source is declared first and destroyed last.
        FileDataSource source(path.c_str());
        source.open();
        auto extractor = FFMPEGExtractor::create(&source);
        readFirstPacket(state, extractor.get());
    }
}
BENCHMARK(FirstPacketLocalFile)->Unit(benchmark::kMicrosecond);

void FirstPacketLoopbackHttp(benchmark::State& state) {
    // Started once, ahead of the loop, so its start-up stays out of the figure.
    test::LoopbackHttpServer server(media().site);
    if (server.port() == 0) return state.SkipWithError("no server");
    const std::string url = server.url("song.mp3");
    for (auto _ : state) {
        auto extractor = FFMPEGExtractor::create(url.c_str());
        readFirstPacket(state, extractor.get());
    }
}
BENCHMARK(FirstPacketLoopbackHttp)->Unit(benchmark::kMicrosecond);

}  // namespace
