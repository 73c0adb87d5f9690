// What drawing a lyric line costs: rendering its image with the desktop
// lyric window's styles.

#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/EdgeLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/draw/LyricImageDataProvider.h"
#include "lyrics/draw/ShadowLyricStyle.h"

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

}  // namespace
