// Time from prepareAsync to ready for a local file and for the same file
// over loopback HTTP, through the whole engine (source, extractor, decoder,
// output) on the untimed null device.
#include "engine/media/controller/PlayController.h"
#include "engine/media/record/AudioTypeInfo.h"
#include "engine/media/record/Listener.h"

#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace {

class ReadyListener final : public PlimoPlayer::Listener {
public:
    void statusChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2) override {
        // (1,0,0): the output is open and the controller ready to start.
        if (msg == 1 && ext1 == 0 && ext2 == 0) {
            std::lock_guard lock(mutex_);
            ready_ = true;
            changed_.notify_all();
        }
    }
    void messageChanged(std::int32_t, std::int32_t, std::int32_t, const char*) override {}
    void messageChangedWithId(std::int32_t, std::int32_t, std::int32_t, const char*) override {}
    void waitReady() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ready_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
};

// A 10 s FLAC in a served folder, made once.
struct Song {
    Song() {
        std::filesystem::create_directory(dir / "www");
        const std::string make = "ffmpeg -v error -y -f lavfi -i sine=duration=10 " + path().string();
        made = std::system(make.c_str()) == 0;
    }
    std::filesystem::path path() const { return dir / "www" / "song.flac"; }

    test::TempDir dir;
    bool made = false;
};

const Song& song() {
    static const Song instance;
    return instance;
}

void measurePrepare(benchmark::State& state, const std::string& url) {
    setenv("PLIMO_AUDIO_SINK", "null:untimed", 1);
    if (!song().made) {
        state.SkipWithError("ffmpeg could not make the test file");
        return;
    }
    for (auto _ : state) {
        ReadyListener listener;
        PlimoPlayer::PlayController controller;
        controller.setListener(&listener);
        controller.setDataSource(url.c_str(), PlimoPlayer::AudioTypeInfo_{}, 0, 0);
        controller.prepareAsync();
        listener.waitReady();
        state.PauseTiming();
        controller.stop();
        state.ResumeTiming();
    }
}

void PrepareLocalFile(benchmark::State& state) { measurePrepare(state, song().path().string()); }
BENCHMARK(PrepareLocalFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrepareLoopbackHttp(benchmark::State& state) {
    const test::LoopbackHttpServer server(song().path().parent_path());
    if (server.port() == 0) {
        state.SkipWithError("the loopback server did not start");
        return;
    }
    measurePrepare(state, server.url("song.flac"));
}
BENCHMARK(PrepareLoopbackHttp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
