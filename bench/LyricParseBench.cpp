// A lyric of 300 lines with 8 words each, parsed as a zql container
// (unscramble, inflate, patterns) and as the same text in LRC. The aim is far
// below one 1/24 s frame: under 2 ms.

#include "lyrics/parser/LineLength.h"
#include "lyrics/parser/ParseStringToArray.h"
#include "lyrics/parser/ZQLyricParser.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 300;
constexpr int kWords = 8;

std::string zqlText() {
    std::string text = "[ti:Bench]\n[ar:Singer]\n";
    for (int line = 0; line < kLines; ++line) {
        text += "[" + std::to_string(line * 4000) + ",3800]";
        for (int word = 0; word < kWords; ++word) {
            text += "<" + std::to_string(word * 450) + ",450,0>word" + std::to_string(word) + " ";
        }
        text += "\n";
    }
    return text;
}

std::string lrcText() {
    std::string text = "[ti:Bench]\n[ar:Singer]\n";
    char tag[32];
    for (int line = 0; line < kLines; ++line) {
        const int ms = line * 4000;
        std::snprintf(tag, sizeof tag, "[%02d:%02d.%02d]", ms / 60000, ms / 1000 % 60, ms % 1000 / 10);
        text += tag;
        for (int word = 0; word < kWords; ++word) text += "word" + std::to_string(word) + " ";
        text += "\n";
    }
    return text;
}

std::vector<std::uint8_t> zqlContainer(const std::string& text) {
    uLongf length = compressBound(text.size());
    std::vector<std::uint8_t> packed(length);
    compress(packed.data(), &length, reinterpret_cast<const Bytef*>(text.data()), text.size());
    packed.resize(length);
    std::vector<std::uint8_t> content{'z', 'q', 'l', '1'};
    const auto& key = ZQLyricParser::kScrambleKey;
    for (std::size_t i = 0; i < packed.size(); ++i) content.push_back(packed[i] ^ key[i % key.size()]);
    return content;
}

void BM_ZqlContainer(benchmark::State& state) {
    const std::vector<std::uint8_t> content = zqlContainer(zqlText());
    for (auto _ : state) {
        const auto text = ZQLyricParser::parseWithLyricContent(content);
        LyricDictionary dictionary = zqlParseToDictionary(*text);
        if (dictionary.keyLines->size() != kLines) state.SkipWithError("lines lost");
        benchmark::DoNotOptimize(dictionary);
    }
    state.counters["bytes"] = static_cast<double>(content.size());
}
BENCHMARK(BM_ZqlContainer)->Unit(benchmark::kMicrosecond);

void BM_LrcText(benchmark::State& state) {
    const std::string text = lrcText();
    for (auto _ : state) {
        LyricDictionary dictionary = lrcParseToDictionary(text);
        if (dictionary.keyLines->size() != kLines) state.SkipWithError("lines lost");
        benchmark::DoNotOptimize(dictionary);
    }
}
BENCHMARK(BM_LrcText)->Unit(benchmark::kMicrosecond);

// A hostile lyric of one line of nearly 16 MiB: as a zql container of some
// KiB, which the inflate cap refuses, and as LRC text, whose line is cut to
// the screen length. Run each alone under `/usr/bin/time -v` for its peak
// memory; the LRC text alone takes 16 MiB of it.
constexpr std::size_t kHugeLine = 16 * 1024 * 1024 - 64;

void BM_ZqlHugeLineContainer(benchmark::State& state) {
    const std::vector<std::uint8_t> content = zqlContainer("[0,60000]<0,60000,0>" + std::string(kHugeLine, 'a'));
    for (auto _ : state) {
        if (ZQLyricParser::parseWithLyricContent(content)) state.SkipWithError("a huge body inflated");
    }
    state.counters["bytes"] = static_cast<double>(content.size());
}
BENCHMARK(BM_ZqlHugeLineContainer)->Unit(benchmark::kMillisecond);

void BM_LrcHugeLine(benchmark::State& state) {
    const std::string text = "[00:01.00]" + std::string(kHugeLine, 'a') + "\n";
    for (auto _ : state) {
        LyricDictionary dictionary = lrcParseToDictionary(text);
        if (dictionary.keyLines->front().lineWord().size() > kMaxLyricLineCharacters) state.SkipWithError("not cut");
        benchmark::DoNotOptimize(dictionary);
    }
}
BENCHMARK(BM_LrcHugeLine)->Unit(benchmark::kMillisecond);

}  // namespace
