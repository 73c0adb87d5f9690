// Time from `open` to the first byte of the network sources, each from a
// server on loopback: the HTTP source from the loopback HTTP server and
// the RTMP source from the ffmpeg program serving a live stream (started
// afresh, untimed, for every iteration: it serves one client). And the
// throughput of the RTMP source's script-data scanner over a 10 MB FLV
// buffer, with its diagnostics going to /dev/null.
#include "engine/media/source/HTTPDataSource.h"
#include "engine/media/source/RTMPDataSource.h"
#include "engine/media/source/rtmp/RtmpScriptScanner.h"
#include "support/Files.h"
#include "support/LoopbackHttpServer.h"
#include "support/RtmpPeers.h"
#include "support/TempDir.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace PlimoPlayer;

void FirstByteLoopbackHttp(benchmark::State& state) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "site");
    const std::vector<std::uint8_t> body(1 << 20, 7);
    test::writeFileBytes(dir / "site" / "song.bin", {body.data(), body.size()});
    test::LoopbackHttpServer server(dir / "site");
    if (server.port() == 0) return state.SkipWithError("no server");
    const std::string url = server.url("song.bin");
    for (auto _ : state) {
        HTTPDataSource source(url.c_str());
        std::uint8_t byte = 0;
        if (source.open() != 0 || source.read(&byte, 1) != 1) return state.SkipWithError("no first byte");
    }
}
BENCHMARK(FirstByteLoopbackHttp)->Unit(benchmark::kMillisecond);

void FirstByteRtmp(benchmark::State& state) {
    std::signal(SIGPIPE, SIG_IGN);
    // librtmp's debug lines would only measure the terminal.
    const int saved = ::dup(STDOUT_FILENO);
    const int silent = ::open("/dev/null", O_WRONLY);
    ::dup2(silent, STDOUT_FILENO);
    for (auto _ : state) {
        state.PauseTiming();
        auto server = std::make_unique<test::FfmpegRtmpServer>(10);
        const bool ready = server->ready();
        RTMPDataSource source(server->url().c_str());
        state.ResumeTiming();
        std::uint8_t byte = 0;
        if (!ready || source.open() != 0 || source.read(&byte, 1) != 1) {
            state.SkipWithError("no first byte");
            break;
        }
        state.PauseTiming();
        source.close();
        server.reset();
        state.ResumeTiming();
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(silent);
    ::close(saved);
}
BENCHMARK(FirstByteRtmp)->Unit(benchmark::kMillisecond)->Iterations(5);

std::string bigEndian(std::uint64_t value, int count) {
    std::string out;
    for (int i = count - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

std::string tag(int type, const std::string& data) {
    return static_cast<char>(type) + bigEndian(data.size(), 3) + std::string(7, '\0') + data +
           bigEndian(11 + data.size(), 4);
}

// Audio tags of 400 bytes with a chunked script message every 50 tags.
std::string flvStream(std::size_t size) {
    std::string flv = std::string("FLV\x01\x05", 5) + bigEndian(9, 4) + bigEndian(0, 4);
    const std::string audio = tag(8, std::string(400, 'a'));
    const std::string chunk = "1 1 {\"lyric\":\"" + std::string(100, 'l') + "\"}";
    const std::string script = tag(18, "\x02" + bigEndian(10, 2) + "onMetaData" + "\x02" + bigEndian(12, 2) +
                                           "myscriptdata" + "\x03" + bigEndian(8, 2) + "Quilmany" + "\x02" +
                                           bigEndian(chunk.size(), 2) + chunk + std::string("\0\0\x09", 3));
    for (int i = 0; flv.size() < size; ++i) flv += i % 50 == 49 ? script : audio;
    return flv;
}

void ScriptScanThroughput(benchmark::State& state) {
    const std::string flv = flvStream(10 << 20);
    const int saved = ::dup(STDOUT_FILENO);
    const int silent = ::open("/dev/null", O_WRONLY);
    ::dup2(silent, STDOUT_FILENO);
    for (auto _ : state) {
        RtmpScriptScanner scanner;
        scanner.scan(reinterpret_cast<const std::uint8_t*>(flv.data()), static_cast<int>(flv.size()), nullptr);
        benchmark::DoNotOptimize(scanner.accompanyPts());
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(silent);
    ::close(saved);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(flv.size()));
}
BENCHMARK(ScriptScanThroughput)->Unit(benchmark::kMillisecond);

}  // namespace
