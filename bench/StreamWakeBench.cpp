// How long a player read waiting for bytes takes to return once the download
// writes them and notifies: the latency of the condition variable, not the
// one-second step of the wait.
#include "download/stream/PlayerStreamAdapter.h"
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "engine/media/source/StreamDataSource.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kPiece = 16;

void StreamReadWakeLatency(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("plimo-wake-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // The `1 << 30` given here is far above what a run writes: 2000 iterations of 16 bytes
        // come to 32,000.
        auto file = engine::StreamAutoPtr<engine::NetFileStream>::Adopt(
            new engine::NetFileStream((dir / "song.mp3").string(), std::int64_t{1} << 30, false));
        // Starts at -1 because 0 is the first offset read; a start of 0 would let the first write
        // go ahead before the read had asked.
        std::atomic<std::int64_t> requested{-1};
        file->SetReaderPositionCallback([&](std::int64_t offset, std::int32_t) { requested = offset; });
        PlimoPlayer::NetStreamObject* player = plimo::download::PlayerStreamAdapter::Create(file.get());
        PlimoPlayer::StreamDataSource source(player);
        player->Release();
        source.open();

        const std::vector<std::uint8_t> piece(kPiece, 'x');
        std::int64_t offset = 0;
        for (auto _ : state) {
            // `std::launch::async` is needed: a deferred read would not start before `get()`, and
            // the loop below would spin forever waiting for its request.
            auto read = std::async(std::launch::async, [&] {
                std::uint8_t buffer[kPiece];
                source.read(buffer, kPiece);
                // Taken on the reading thread, so the future's handover to the writer is not
                // counted.
                return Clock::now();
            });
            while (requested.load() != offset) std::this_thread::yield();
            const auto written = Clock::now();
            std::int32_t error = 0;
            file->Write(error, offset, piece.data(), kPiece);
            file->AddRef();
            file->NotifyDataChanged();
            const auto woken = read.get();
            state.SetIterationTime(std::chrono::duration<double>(woken - written).count());
            offset += kPiece;
        }
    }
    // The inner block has closed by now, so the stream and its reader are gone before their folder
    // is deleted.
    fs::remove_all(dir);
}
BENCHMARK(StreamReadWakeLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
