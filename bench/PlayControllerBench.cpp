// Time from prepareAsync to ready for a local file, through the whole engine
// (source, extractor, decoder, output) on the untimed null device.
#include "engine/media/controller/PlayController.h"
#include "engine/media/record/AudioTypeInfo.h"
#include "engine/media/record/Listener.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>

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

void PrepareLocalFile(benchmark::State& state) {
    setenv("PLIMO_AUDIO_SINK", "null:untimed", 1);
    const auto file = std::filesystem::temp_directory_path() / ("plimo-prepare-" + std::to_string(::getpid()) + ".flac");
    const std::string make = "ffmpeg -v error -y -f lavfi -i sine=duration=10 " + file.string();
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("ffmpeg could not make the test file");
        return;
    }
    for (auto _ : state) {
        ReadyListener listener;
        PlimoPlayer::PlayController controller;
        controller.setListener(&listener);
        controller.setDataSource(file.c_str(), PlimoPlayer::AudioTypeInfo_{}, 0, 0);
        controller.prepareAsync();
        listener.waitReady();
        state.PauseTiming();
        controller.stop();
        state.ResumeTiming();
    }
    std::filesystem::remove(file);
}
BENCHMARK(PrepareLocalFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
