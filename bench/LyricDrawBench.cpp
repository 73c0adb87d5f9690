// What drawing a lyric line costs: rendering its image with the desktop
// lyric window's styles, the render pass that shows the images, the lyric
// view's whole drawing pass, the vertical column's, and measuring a line.

#include "DrawTestHost.h"
#include "lyrics/draw/ColorLyricStyle.h"
#include "lyrics/draw/DrawImplement.h"
#include "lyrics/draw/EdgeLyricStyle.h"
#include "lyrics/draw/FontLyricStyle.h"
#include "lyrics/draw/LyricImageDataProvider.h"
#include "lyrics/draw/ShadowLyricStyle.h"
#include "lyrics/parser/LineLength.h"
#include "lyrics/view/DoubleLayerLayout.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/OneLineLayerLayout.h"
#include "lyrics/view/VerScrollLayerLayout.h"

#include "platform/graphics/Font.h"
#include "platform/layer/Layer.h"
#include "platform/view/Screen.h"
#include "support/ProgramViewContext.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <string>
#include <vector>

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

// The peer of the line image: bare Pango and Cairo drawing the same line in
// the same font into a bitmap of the same pixels, filled white, outlined
// black at the same width and shadowed by Cairo alone: the shape drawn into
// an alpha group, painted offset under the text without a blur (Cairo has
// none), so what the image adds is the blur and the bookkeeping.
void CreateLyricImageBareCairo(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    const auto provider = desktopProvider(state);
    const plat::Size size = provider->getWordSize(kLyricLine, "nodraw");
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(context, 72);
    const plat::Font font = plat::Font::boldSystemFont(21);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, font.description());
    pango_layout_set_text(layout, kLyricLine, -1);
    const int wide = static_cast<int>(size.width * scale);
    const int high = static_cast<int>(size.height * scale);
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, wide, high);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
        cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
        pango_cairo_show_layout(cr, layout);
        cairo_pattern_t* shape = cairo_pop_group(cr);
        cairo_save(cr);
        cairo_translate(cr, 0, 1);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
        cairo_mask(cr, shape);
        cairo_restore(cr);
        cairo_pattern_destroy(shape);
        cairo_set_source_rgb(cr, 1, 1, 1);
        pango_cairo_show_layout(cr, layout);
        pango_cairo_layout_path(cr, layout);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
        cairo_set_line_width(cr, 21.0 / 100);
        cairo_stroke(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
    }
    g_object_unref(layout);
    g_object_unref(context);
    state.SetLabel("scale " + std::to_string(state.range(0)));
}
BENCHMARK(CreateLyricImageBareCairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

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

/// [begin, duration, text, words] of `words` words of 200 ms.
plat::Value timedLine(std::int64_t begin, int words) {
    plat::Array list;
    std::string text;
    for (int n = 0; n < words; ++n) {
        const std::string word = (n % 2 ? "词" : "word") + std::to_string(n) + " ";
        list.push_back(plat::Value(plat::Array{200 * n, 200, word}));
        text += word;
    }
    return plat::Value(plat::Array{begin, 200 * words, text, list});
}

/// A lyric view with the desktop styles, unplayed white and played red.
std::shared_ptr<LyricView> benchView() {
    auto view = LyricView::create({0, 0, 900, 160}, test::programViewContext());
    view->setDrawStyles(desktopStyles(), "nodraw");
    auto played = desktopStyles();
    played[1] = std::make_shared<ColorLyricStyle>(std::vector<plat::Color>{{1, 0, 0, 1}}, std::vector<plat::Color>{});
    view->setDrawStyles(played, "draw");
    view->setStyleNames({"nodraw", "draw"});
    return view;
}

// A warm drawing pass of the lyric view as a position report makes it: the
// tick moves within a line; the layout fills the records and the draw
// implementation shows them. Arg 0: the one-line layout with the key line
// and its translation; arg 1: the two-line layout counting down its hint.
// Target: under 50 µs a pass.
void LyricViewDrawingPass(benchmark::State& state) {
    const auto view = benchView();
    plat::Dictionary lines;
    lines.set("0", plat::Value(plat::Array{timedLine(0, 8), timedLine(9000, 8), timedLine(10600, 8)}));
    lines.set("1", plat::Value(plat::Array{plat::Value(plat::Array{"第一行的译文"}), plat::Value(plat::Array{"第二行"}),
                                           plat::Value(plat::Array{"第三行"})}));
    const bool twoLines = state.range(0) == 1;
    std::int64_t tick = 0;
    if (twoLines) {
        auto layout = std::make_shared<DoubleLayerLayout>();
        layout->setLyricView(view);
        view->setLayerLayout(layout);
        view->setShowHint(true);
        view->setLyrics(plat::Value(std::move(lines)), {0});
        tick = 5000;  // in the pause before line 1, the hint showing
    } else {
        view->setLayerLayout(std::make_shared<OneLineLayerLayout>());
        view->setLyrics(plat::Value(std::move(lines)), {0, 1});
        tick = 100;
    }
    const std::int64_t first = tick;
    view->setPlayingTick(tick);
    view->setPlayingTick(tick + 1);
    for (auto _ : state) {
        // Within 1400 ms of the first tick: the same line or pause throughout.
        tick = tick + 1 - first >= 1400 ? first : tick + 1;
        view->setPlayingTick(tick);
    }
    state.SetLabel(twoLines ? "two-line, hint" : "one-line, types 0 and 1");
    view->clear();
}
BENCHMARK(LyricViewDrawingPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A warm drawing pass of the vertical column: a lyric of 100 lines, each
// with its translation and pronunciation, in a view 600 high that shows
// about 20 of the measured lines. The tick moves through a glide, so every
// line changes its zoom and place at each pass. Target: under 1 ms a pass.
void VerScrollColumnPass(benchmark::State& state) {
    const auto view = benchView();
    view->setFrameSize({600, 600});
    plat::Array keys;
    plat::Array translation;
    plat::Array pronunciation;
    for (int line = 0; line < 100; ++line) {
        // 1600 ms of words, then a pause of 400 ms for the glide.
        keys.push_back(timedLine(2000 * line, 8));
        translation.push_back(plat::Value(plat::Array{"第" + std::to_string(line) + "行的译文"}));
        pronunciation.push_back(timedLine(2000 * line, 8));
    }
    plat::Dictionary lines;
    lines.set("0", plat::Value(std::move(keys)));
    lines.set("1", plat::Value(std::move(translation)));
    lines.set("2", plat::Value(std::move(pronunciation)));
    view->setLayerLayout(std::make_shared<VerScrollLayerLayout>());
    view->setLyrics(plat::Value(std::move(lines)), {0, 1, 2});

    // The glide into line 50 runs from the end of line 49 to its begin.
    constexpr std::int64_t kGlideStart = 2000 * 49 + 1600;
    constexpr std::int64_t kGlideEnd = 2000 * 50;
    view->setPlayingTick(kGlideStart);
    view->setPlayingTick(kGlideEnd);
    std::int64_t tick = kGlideStart;
    for (auto _ : state) {
        tick = tick + 1 >= kGlideEnd ? kGlideStart + 1 : tick + 1;
        view->setPlayingTick(tick);
    }
    state.counters["records"] = static_cast<double>(view->drawProvider().getUsefulInfos().size());
    view->clear();
}
BENCHMARK(VerScrollColumnPass)->Unit(benchmark::kMicrosecond);

// Measuring a line of 20 words the first time it is asked for: the whole
// text and the 20 joined prefixes. Target: under 1 ms.
void MeasureLineOf20Words(benchmark::State& state) {
    const auto view = benchView();
    view->setLyrics(plat::Value(plat::Dictionary{{"0", plat::Array{timedLine(0, 20)}}}), {0});
    bool showSpaceLine = true;
    for (auto _ : state) {
        // A changed choice of blank lines empties the cache of measured lines.
        showSpaceLine = !showSpaceLine;
        view->setShowSpaceLine(showSpaceLine);
        benchmark::DoNotOptimize(view->getLineWord(0).size());
    }
}
BENCHMARK(MeasureLineOf20Words)->Unit(benchmark::kMicrosecond);

// The peer of the measure above: bare Pango laying out the same line and
// its 20 joined prefixes in the same font, a fresh layout each, as a
// program measuring them with no lyric view would.
void MeasureLineOf20WordsBarePango(benchmark::State& state) {
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(context, 72);
    const plat::Font font = plat::Font::boldSystemFont(21);
    const plat::Value line = timedLine(0, 20);
    std::vector<std::string> texts{line[2].stringRef()};
    std::string joined;
    for (const plat::Value& word : line[3].array()) texts.push_back(joined += word[2].stringRef());
    for (auto _ : state) {
        for (const std::string& text : texts) {
            PangoLayout* layout = pango_layout_new(context);
            pango_layout_set_font_description(layout, font.description());
            pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            benchmark::DoNotOptimize(logical);
            g_object_unref(layout);
        }
    }
    g_object_unref(context);
}
BENCHMARK(MeasureLineOf20WordsBarePango)->Unit(benchmark::kMicrosecond);

// What the longest line the parsers keep is made of, at its worst: one
// character a word, so every character adds a joined prefix to measure.
enum class LongLine { ChineseWords, LatinWords, Translation, AllTypes };

// Measuring the longest line the first time it is asked for: a key line of
// Chinese characters or of Latin letters, a translation line (cut into
// characters by the view), or a key line with its translation and its
// pronunciation, as the desktop lyric window shows them. Target: one type
// well under a frame at 60 frames per second (16 ms), all three within it.
void MeasureLongestLine(benchmark::State& state) {
    const auto kind = static_cast<LongLine>(state.range(0));
    const auto view = benchView();
    const std::string character = kind == LongLine::LatinWords ? "a" : "雨";
    plat::Array words;
    std::string text;
    for (std::size_t n = 0; n < kMaxLyricLineCharacters; ++n) {
        words.push_back(plat::Value(plat::Array{50 * n, 50, character}));
        text += character;
    }
    const plat::Value line(plat::Array{0, 50 * kMaxLyricLineCharacters, text, words});
    plat::Dictionary lines;
    lines.set("0", plat::Value(plat::Array{line}));
    lines.set("1", plat::Value(plat::Array{plat::Value(plat::Array{text})}));
    lines.set("2", plat::Value(plat::Array{line}));
    const std::vector<std::int64_t> orders = kind == LongLine::Translation ? std::vector<std::int64_t>{1}
                                             : kind == LongLine::AllTypes  ? std::vector<std::int64_t>{0, 1, 2}
                                                                           : std::vector<std::int64_t>{0};
    view->setLyrics(plat::Value(std::move(lines)), orders);
    bool showSpaceLine = true;
    for (auto _ : state) {
        showSpaceLine = !showSpaceLine;
        view->setShowSpaceLine(showSpaceLine);
        benchmark::DoNotOptimize(view->getLineWord(0).size());
    }
    constexpr const char* kLabels[] = {"Chinese words", "Latin words", "translation",
                                       "key, translation, pronunciation"};
    state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(MeasureLongestLine)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
