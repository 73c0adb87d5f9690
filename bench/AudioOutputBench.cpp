// The cache output's two halves: the player's pull (ring take, effect slots
// and volume stage) per 100 ms buffer, and how fast the decode thread runs
// ahead, as seconds of audio per wall-clock second.
#include "engine/media/extractor/FFMPEGExtractor.h"
#include "engine/media/output/BufferThresholds.h"
#include "engine/media/output/CacheAudioOutput.h"
#include "engine/media/source/DataSourceFactory.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using namespace PlimoPlayer;

constexpr int kSongSeconds = 60;
constexpr int kBufferBytes = 4410 * 4;  // 100 ms at 44100 Hz stereo

const std::string& song() {
    static test::TempDir dir;
    static const std::string path = [] {
        const std::string out = (dir / "song.flac").string();
        test::runProcess({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=" + std::to_string(kSongSeconds) + ":sample_rate=44100", "-ac",
                          "2", "-c:a", "flac", out});
        return out;
    }();
    return path;
}

// A song's pipeline with an output that runs without a player, so that the
// benchmark itself pulls.
struct Pipeline {
    explicit Pipeline(float volume) {
        source = createDataSource(song().c_str());
        source->open();
        extractor = FFMPEGExtractor::create(source.get());
        AudioParams request;
        request.sampleRate = -1;
        request.channels = 2;
        output = std::make_unique<CacheAudioOutput>(extractor->getTrack(0), kProfileLocalFile, 0, 0, AudioTypeInfo_{},
                                                    request);
        output->open(false, 0, AudioOutput::kNoFadeIn);
        output->setVolume(volume);
        output->setBalance(1.0f, 0.8f);
    }
    ~Pipeline() {
        source->stop();
        output.reset();
    }
    DataSourcePtr source;
    std::unique_ptr<FFMPEGExtractor> extractor;
    std::unique_ptr<CacheAudioOutput> output;
};

void BM_ReadOneBuffer(benchmark::State& state) {
    std::vector<char> buffer(kBufferBytes);
    auto pipeline = std::make_unique<Pipeline>(0.7f);
    for (auto _ : state) {
        int n = pipeline->output->read(buffer.data(), kBufferBytes);
        if (n <= 0) {
            // The song ran out, or decoding fell behind: not what is measured.
            state.PauseTiming();
            if (n < 0) pipeline = std::make_unique<Pipeline>(0.7f);
            while ((n = pipeline->output->read(buffer.data(), kBufferBytes)) == 0) {
            }
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(n);
    }
    state.SetLabel("no effects (the effect library is not in this build)");
}
BENCHMARK(BM_ReadOneBuffer)->UseRealTime();

void BM_DecodeAhead(benchmark::State& state) {
    std::vector<char> buffer(1 << 16);
    double audioSeconds = 0;
    for (auto _ : state) {
        Pipeline pipeline(1.0f);
        std::int64_t bytes = 0;
        for (int n = 0; n >= 0; n = pipeline.output->read(buffer.data(), static_cast<int>(buffer.size()))) bytes += n;
        audioSeconds += static_cast<double>(bytes) / (44100.0 * 4);
    }
    state.counters["audio_s_per_s"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAhead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
