// What drawing a lyric line costs: rendering its image with the desktop
// lyric window's styles, and the render pass that shows the images.

#include "DrawTestHost.h"
#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/DrawImplement.h"
#include "lyrics/draw/EdgeLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/draw/LyricImageDataProvider.h"
#include "lyrics/draw/ShadowLyricStyle.h"

#include "platform/layer/Layer.h"
#include "platform/view/Screen.h"

#include <benchmark/benchmark.h>

namespace {

// 30 characters of Chinese and Latin, as a lyric line mixes them.
constexpr const char* kLyricLine = "夜空中最亮的星 Shine on me 能否听清那仰望的人心";

/// The unplayed styles of the desktop lyric window.
LyricStyleList desktopStyles() {
    const plat::Color white = plat::Color::white();
    return {std::make_shared<FontLyricStyle>(plat::Font::boldSystemFont(21)),
            std::make_shared<ColorLyricStyle>(std::vector{white}, std::vector{white}),
            std::make_shared<EdgeLyricStyle>(-1, plat::Color::black().withAlpha(0.8)),
            std::make_shared<ShadowLyricStyle>(plat::Color::black().withAlpha(0.7), 3.0, plat::Size{})};
}

/// A provider at the backing scale `state.range(0)`, with the desktop styles.
std::unique_ptr<LyricImageDataProvider> desktopProvider(const benchmark::State& state) {
    plat::Screen::mainScreen()->setBackingScaleFactor(static_cast<double>(state.range(0)));
    auto provider = std::make_unique<LyricImageDataProvider>();
    plat::Screen::reset();
    provider->setStyles(desktopStyles(), "nodraw");
    return provider;
}

// Four of these (two style names, two lyric types) make a line change, which
// should fit in one frame at 60 frames per second.
void CreateLyricImage(benchmark::State& state) {
    const auto provider = desktopProvider(state);
    const plat::Size size = provider->getWordSize(kLyricLine, "nodraw");
    for (auto _ : state) benchmark::DoNotOptimize(provider->createLyricImage(kLyricLine, "nodraw", size));
    state.SetLabel("scale " + std::to_string(state.range(0)));
}
BENCHMARK(CreateLyricImage)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A warm render pass of `state.range(0)` line records whose tags repeat from
// pass to pass, as a playing lyric redraws many times a second: the
// layout's refill of the pooled records and the pass itself, the playing
// line's split moving a little each time. "record" is the time per record.
void WarmRenderPass(benchmark::State& state) {
    const auto count = state.range(0);
    drawtest::DrawTestHost host;
    for (std::int64_t n = 0; n < count; ++n) {
        host.addLine(n, {{"第" + std::to_string(n) + "行 lyric words ", 0, 500}, {"sung", 500, 500}}, n * 1000);
    }
    host.tick = 1600;
    DrawInfoProvider records;
    const auto implement = std::make_shared<DrawImplement>();
    const auto mainLayer = std::make_shared<plat::Layer>();
    std::int64_t pass = 0;
    const auto layoutAndDraw = [&] {
        records.clearUsefulInfos();
        const double playing = 0.3 + 0.001 * double(pass++ % 100);
        for (std::int64_t n = 0; n < count; ++n) {
            const PlayType type = n == 0 ? PlayType::Played : n == 1 ? PlayType::Playing : PlayType::NotReached;
            const double percent = n == 0 ? 1 : n == 1 ? playing : 0;
            host.pushLine(records, n, 0, {0, 40.0 * double(n), 300, 30}, percent, type);
        }
        implement->drawToLayer(mainLayer, host, records.getUsefulInfos(), false);
    };
    layoutAndDraw();
    for (auto _ : state) layoutAndDraw();
    state.counters["record"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    implement->clear();
}
BENCHMARK(WarmRenderPass)->Arg(2)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
