// Time from prepareAsync to ready for a local file and for the same file
// over loopback HTTP, through the whole engine (source, extractor, decoder,
// output) on the untimed null device; beside them, the time from the audio
// player's request for a local file to its playing status, through the play
// task's cache stream, the shared stream player and the main loop.
#include "engine/media/controller/PlayController.h"
#include "engine/record/AudioTypeInfo.h"
#include "engine/record/Listener.h"
#include "platform/runloop/RunLoop.h"
#include "player/playback/ZQAudioPlayer.h"

#include "support/LoopbackHttpServer.h"
#include "support/StreamPlayTasks.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

class ReadyListener final : public PlimoPlayer::Listener {
public:
    void statusChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2) override {
        // The output is open and the controller ready to start.
        if (PlimoPlayer::Report{msg, ext1, ext2} == PlimoPlayer::Report::of(PlimoPlayer::ReportMessage::Ready)) {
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

void PlayLocalFileThroughAudioPlayer(benchmark::State& state) {
    setenv("PLIMO_AUDIO_SINK", "null:untimed", 1);
    if (!song().made) {
        state.SkipWithError("ffmpeg could not make the test file");
        return;
    }
    const test::TempDir cache;
    ZQAudioPlayer::installPlayTaskSource(std::make_shared<test::StreamPlayTasks>(cache.path()));
    const auto& player = ZQAudioPlayer::shared();
    const auto& info = PlayingInfo::shared();
    // Set once the new song's source is set and then it plays.
    std::vector<PlayerStatus> seen;
    const auto watching = player->playerStatus().observe(plat::Observable<PlayerStatus>::kNew,
                                                         [&](PlayerStatus s) { seen.push_back(s); });
    const auto playing = [&] {
        const auto set = std::find(seen.begin(), seen.end(), PlayerStatus::SourceSet);
        return std::find(set, seen.end(), PlayerStatus::Playing) != seen.end();
    };
    for (auto _ : state) {
        state.PauseTiming();
        player->stop();
        seen.clear();
        state.ResumeTiming();
        {
            std::lock_guard lock(*info);
            info->filePath = song().path().string();
            info->extName = "flac";
            player->playWithPlayingInfo(*info);
        }
        if (!plat::RunLoop::main().runUntil(playing, std::chrono::seconds(30))) {
            state.SkipWithError("the song never played");
            break;
        }
    }
    player->stop();
    ZQAudioPlayer::installPlayTaskSource(nullptr);
}
BENCHMARK(PlayLocalFileThroughAudioPlayer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
