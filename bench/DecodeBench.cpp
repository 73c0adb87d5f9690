// Decoding plus conversion to 48000 Hz stereo s16, per codec, as seconds of
// audio per second of the decoding thread's CPU. This is the engine's loop
// alone; bench/decode-compare.sh sets whole programs side by side (the
// ffmpeg program's start-up and probing have no counterpart here).
#include "engine/media/decoder/AudioDecoder.h"
#include "engine/media/extractor/FFMPEGExtractor.h"
#include "engine/record/AudioTypeInfo.h"
#include "engine/resample/FFMPEGResampler.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <string>

namespace {

using namespace PlimoPlayer;

// Must equal the duration given to ffmpeg in mediaFor, or x_realtime is scaled wrongly.
constexpr double kSeconds = 30;

struct Codec {
    // The extension also tells ffmpeg which container to write.
    const char* file;
    std::vector<std::string> args;
};

const std::map<std::string, Codec>& codecs() {
    // Built on first use, because registerAll already needs the table during static
    // initialisation.
    static const std::map<std::string, Codec> table = {
        {"mp3", {"song.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}}},
        {"aac", {"song.m4a", {"-c:a", "aac", "-b:a", "160k"}}},
        {"flac", {"song.flac", {"-c:a", "flac"}}},
        {"vorbis", {"song.ogg", {"-c:a", "libvorbis"}}},
        {"wav", {"song.wav", {"-c:a", "pcm_s16le"}}},
    };
    return table;
}

test::TempDir& folder() {
    static test::TempDir dir;
    return dir;
}

// Encodes a codec's file on the first request and answers the remembered path afterwards, since
// the library may call a benchmark several times while it settles the iteration count.
std::string mediaFor(const std::string& codec) {
    static std::map<std::string, std::string> made;
    auto found = made.find(codec);
    if (found != made.end()) return found->second;
    const Codec& recipe = codecs().at(codec);
    const std::string path = (folder() / recipe.file).string();
    // The tone is made at 44100 Hz, so each codec's run also pays for the rate conversion to
    // 48000. The last pair makes the output stereo.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel",
                                     "error",  "-y",       "-f",
                                     "lavfi",  "-i",       "sine=frequency=440:duration=30:sample_rate=44100",
                                     "-ac",    "2"};
    argv.insert(argv.end(), recipe.args.begin(), recipe.args.end());
    argv.push_back(path);
    test::runProcess(argv);
    return made.emplace(codec, path).first->second;
}

// Counts this thread's CPU alone: time spent waiting or on other threads is left out.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void EngineDecode(benchmark::State& state, const std::string& codec) {
    const std::string path = mediaFor(codec);
    AudioParams out;
    out.sampleRate = 48000;
    out.channels = 2;
    double cpu = 0;
    std::int64_t blocks = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        auto extractor = FFMPEGExtractor::create(path.c_str());
        if (!extractor) return state.SkipWithError("open failed");
        // A fresh copy each time, since the decoder gets a pointer to it and the next iteration
        // must start from 48000 Hz stereo again.
        AudioParams params = out;
        AudioTypeInfo_ info;
        auto decoder = AudioDecoder::create(extractor->getTrack(0), &params, &info);
        std::unique_ptr<FFMPEGResampler> resampler;
        for (;;) {
            int size = 0, status = 0;
            FrameFormat frame;
            EngineBytes block = decoder->read(&size, nullptr, &status, &frame, nullptr, nullptr);
            // Any non-zero status ends the file, while an empty block with status 0 only means
            // another read.
            if (status != 0) break;
            if (!block) continue;
            ++blocks;
            AudioParams in;
            in.sampleRate = frame.sampleRate;
            in.channels = frame.channels;
            in.sampleFormat = frame.sampleFormat;
            // The input format is known only once a frame has been decoded, so the resampler is
            // made at the first block and again if a later frame's format differs.
            if (!resampler || !resampler->matchesInput(&in))
                resampler = std::make_unique<FFMPEGResampler>(&in, &params);
            int length = 0;
            benchmark::DoNotOptimize(resampler->resample(block.get(), size, &length));
        }
        // Opening the file and creating the decoder count as well; their destruction falls after
        // this reading.
        cpu += threadCpuSeconds() - start;
    }
    // For example, 4 iterations of 30 s that took 0.6 s of CPU give 120 / 0.6 = 200.
    state.counters["x_realtime"] = kSeconds * static_cast<double>(state.iterations()) / cpu;
    state.counters["blocks"] = static_cast<double>(blocks) / static_cast<double>(state.iterations());
}

void registerAll() {
    for (const auto& [name, codec] : codecs()) {
        benchmark::RegisterBenchmark(("EngineDecode/" + name).c_str(), EngineDecode, name)
            ->Unit(benchmark::kMillisecond);
    }
}

// The comma expression runs registerAll and then yields 0, so the benchmarks are registered while
// statics are initialised.
const int registered = (registerAll(), 0);

}  // namespace
