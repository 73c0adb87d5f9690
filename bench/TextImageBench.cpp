/*
 * Times text drawing, text measuring and JPEG decoding through the platform's graphics classes.
 * The two lyric benchmarks share one routine and differ only in stroke and shadow, so the gap
 * between them is the price of those effects. Inputs are prepared ahead of the timed loops,
 * including the cover, which needs an `ffmpeg` program to generate it.
 */
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Image.h"
#include "support/Process.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

// 30 characters of Chinese and Latin, as a lyric line mixes them.
constexpr const char* kLyricLine = "夜空中最亮的星 Shine on me 能否听清那仰望的人心";

plat::AttributedString lyric(bool strokeAndShadow) {
    plat::TextAttributes attributes;
    attributes.font = plat::Font::systemFont(21);
    attributes.foreground = plat::Color(1, 0.8, 0.2, 1);
    if (strokeAndShadow) {
        attributes.strokeColor = plat::Color(0, 0, 0, 1);
        attributes.strokeWidth = -1;
        attributes.shadow = plat::Shadow{plat::Color(0, 0, 0, 0.6), 3, {1, -1}};
    }
    return plat::AttributedString(kLyricLine, attributes);
}

// The line into an image at scale 2, as the lyric views make their glyph images.
void renderLine(benchmark::State& state, bool strokeAndShadow) {
    const plat::AttributedString text = lyric(strokeAndShadow);
    const plat::Size size = text.size();
    for (auto _ : state) {
        // Twice the size to match the scale below; the extra pixel makes up for the cut fraction.
        // A width of 100.3 gives 200.6, cut to 200, plus 1 is 201.
        plat::BitmapContext bitmap(static_cast<int>(size.width * 2) + 1, static_cast<int>(size.height * 2) + 1);
        bitmap.context().scale(2, 2);
        text.draw(bitmap.context(), plat::Point{0, 0});
        // The image gets its size in points, not the doubled pixel count.
        benchmark::DoNotOptimize(bitmap.makeImage(size));
    }
}

void LyricLinePlain(benchmark::State& state) { renderLine(state, false); }
void LyricLineStrokeShadow(benchmark::State& state) { renderLine(state, true); }
BENCHMARK(LyricLinePlain);
BENCHMARK(LyricLineStrokeShadow);

void MeasureWord(benchmark::State& state) {
    const plat::AttributedString word("Plimo", {});
    for (auto _ : state) benchmark::DoNotOptimize(word.size());
}
BENCHMARK(MeasureWord);

void DecodeJpegCover(benchmark::State& state) {
    const auto made = test::runProcess(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=480x480", "-frames:v", "1", "-f", "mjpeg", "-"});
    if (made.exitCode != 0 || made.output.empty()) throw std::runtime_error("ffmpeg could not make the cover");
    const std::vector<std::uint8_t> cover(made.output.begin(), made.output.end());
    for (auto _ : state) benchmark::DoNotOptimize(plat::Image::fromBytes(cover));
    // Counts compressed JPEG bytes, so the throughput shown is not that of decoded pixels.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cover.size()));
}
BENCHMARK(DecodeJpegCover);

}  // namespace
