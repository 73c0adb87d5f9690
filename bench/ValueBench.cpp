// Parsing a large server reply into Value and walking it, and the cost of
// copying values that are passed around as payloads.
#include "platform/value/Json.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// About 1 MB of a song-list reply.
std::string songListReply() {
    // The raw string leaves the "info" array and two objects open; the return line closes them.
    std::string text = R"({"status":1,"error_code":0,"data":{"total":5000,"info":[)";
    for (int i = 0; i < 5000; ++i) {
        if (i) text += ',';
        // Entries differ by index, and durations cycle from 180 to 299: entry 125 gets 185.
        text += R"({"hash":"0123456789ABCDEF0123456789ABCDEF","songname":"歌曲 )" + std::to_string(i) +
                R"(","singername":"Singer","duration":)" + std::to_string(180 + i % 120) + R"(,"filesize":)" +
                std::to_string(4000000 + i) + R"(,"bitrate":128.5,"privilege":10,"is_free":true,"album":{"id":)" +
                std::to_string(i) + R"(,"name":"Album"},"tags":["a","b"]})";
    }
    return text + "]}}";
}

// Looks up three fields in each entry and returns their sum, which gives the caller one result
// that depends on every lookup.
std::int64_t walk(const plat::Value& v) {
    std::int64_t sum = 0;
    for (const auto& item : v["data"]["info"].array()) {
        sum += item["duration"].toInt() + item["album"]["id"].toInt() +
               static_cast<std::int64_t>(item["songname"].stringRef().size());
    }
    return sum;
}

void ParseAndWalkReply(benchmark::State& state) {
    // Built once before the loop, so making the text is not timed.
    const std::string reply = songListReply();
    for (auto _ : state) {
        const auto value = plat::json::parse(reply);
        benchmark::DoNotOptimize(walk(*value));
    }
    // Iterations times reply size lets the library report bytes per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
    state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(ParseAndWalkReply)->Unit(benchmark::kMillisecond);

void SerializeReply(benchmark::State& state) {
    // The tree is parsed before timing starts, leaving only serialization in the loop.
    const auto value = *plat::json::parse(songListReply());
    for (auto _ : state) benchmark::DoNotOptimize(plat::json::serialize(value));
}
BENCHMARK(SerializeReply)->Unit(benchmark::kMillisecond);

void CopyPayload(benchmark::State& state) {
    const auto value = *plat::json::parse(songListReply());
    for (auto _ : state) {
        // The copy dies at the end of each pass, so its destruction is timed along with the
        // copying.
        plat::Value copy = value;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(CopyPayload);

}  // namespace
