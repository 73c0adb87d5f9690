// The interface controls' per-frame costs, each a figure with its budget
// beside it: what one step of a control costs, its redraw included.

#include "foundation/controls/PolymButton.h"
#include "foundation/controls/ProgressButton.h"
#include "foundation/controls/ScrollLabel.h"
#include "platform/controls/TextField.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/EventInjector.h"
#include "platform/view/ViewRenderer.h"
#include "platform/view/Window.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

namespace {

constexpr double kScale = 2;

std::shared_ptr<plat::Image> solid(const plat::Size& size, double red, double green, double blue) {
    auto image = std::make_shared<plat::Image>(size, kScale);
    cairo_t* cr = cairo_create(image->surface());
    cairo_set_source_rgb(cr, red, green, blue);
    cairo_paint(cr);
    cairo_destroy(cr);
    image->markDirty();
    return image;
}

/// States the budget of one iteration, to read beside the figure.
void budget(benchmark::State& state, double milliseconds) { state.counters["budget_ms"] = milliseconds; }

// One tick of the menu-bar item's wave on a 22 × 22 icon, and its redraw
// at scale 2. Budget: 0.2 ms.
void ProgressButtonTick(benchmark::State& state) {
    const auto button = ProgressButton::create({0, 0, 22, 22});
    button->normalImage = solid({22, 22}, 1, 1, 1);
    button->awakeFromNib();
    button->setMax(1000000);
    button->setCurrent(500000);
    for (auto _ : state) {
        button->animateWave();
        benchmark::DoNotOptimize(plat::renderView(*button, kScale));
    }
    budget(state, 0.2);
}
BENCHMARK(ProgressButtonTick)->Unit(benchmark::kMicrosecond);

// The pointer entering or leaving a 22 × 22 icon button with a title, and
// its redraw at scale 2. Budget: 0.2 ms.
void PolymButtonHover(benchmark::State& state) {
    const auto window = plat::Window::create({100, 100, 200, 60}, plat::kWindowStyleBorderless);
    window->orderFront();
    const auto button = PolymButton::create({10, 20, 80, 22});
    button->normalImage = solid({22, 22}, 0.5, 0.5, 0.5);
    button->hoverImage = solid({22, 22}, 0, 0, 1);
    button->setImagePosition(plat::ImagePosition::ImageLeft);
    button->imageSpace = 4;
    button->normalTextColor = plat::Color::white();
    button->setTitleText("Next");
    button->updateImage();
    window->contentView()->addSubview(button);
    bool inside = false;
    for (auto _ : state) {
        inside = !inside;
        plat::EventInjector::mouseMoved(inside ? plat::Point{150, 131} : plat::Point{250, 150});
        benchmark::DoNotOptimize(plat::renderView(*button, kScale));
    }
    if (button->hover() != inside) state.SkipWithError("the pointer did not change the hover");
    budget(state, 0.2);
    window->close();
}
BENCHMARK(PolymButtonHover)->Unit(benchmark::kMicrosecond);

const char* const kTitle = "周杰伦 - 一首歌名长到要在迷你播放器里来回滚动的歌 (Live at the Arena)";

// One frame of a 300 × 60 window holding a 260 × 20 ScrollLabel mid-scroll,
// at scale 2: the mini player's 16.7 ms a frame is shared with the rest of
// it. Budget: 1 ms. MarqueeTextAlone beside it draws the same text straight
// into a bitmap of the same size: the floor of the label's frame.
void MarqueeFrame(benchmark::State& state) {
    const auto clock = std::make_shared<plat::ManualClock>();
    plat::Clock::setCurrent(clock);
    auto window = plat::Window::create({0, 0, 300, 60}, plat::kWindowStyleBorderless);
    const auto label = std::make_shared<ScrollLabel>(plat::Rect{20, 20, 260, 20});
    window->contentView()->addSubview(label);
    label->setText(kTitle);
    // Past the pause, then half way through the scroll.
    clock->advance(plat::fromSeconds(label->delay()));
    plat::RunLoop::main().runOnce();
    clock->advance(plat::fromSeconds(label->allWidth() / label->pointPer() / 2));
    plat::RunLoop::main().runOnce();
    state.counters["field_x"] = label->textField()->frame().minX();
    {
        // The frame holds the text: count its inked pixels.
        const plat::Image frame = window->render(kScale);
        int inked = 0;
        for (int y = 0; y < frame.pixelHeight(); ++y) {
            for (int x = 0; x < frame.pixelWidth(); ++x) inked += (frame.pixel(x, y) & 0xFF) < 0x80 ? 1 : 0;
        }
        state.counters["inked_pixels"] = inked;
    }
    for (auto _ : state) {
        label->textField()->setNeedsDisplay();
        const plat::Image frame = window->render(kScale);
        benchmark::DoNotOptimize(frame.surface());
    }
    budget(state, 1.0);
    label->setText("");
    plat::Clock::setCurrent(nullptr);
}
BENCHMARK(MarqueeFrame)->Unit(benchmark::kMicrosecond);

void MarqueeTextAlone(benchmark::State& state) {
    plat::TextAttributes attributes;
    attributes.font = plat::Font::systemFont(plat::Font::kSystemFontSize);
    const plat::AttributedString text(kTitle, attributes);
    for (auto _ : state) {
        plat::Image frame({300, 60}, kScale);
        cairo_t* cr = cairo_create(frame.surface());
        cairo_scale(cr, kScale, kScale);
        {
            plat::GraphicsContext context(cr, true);
            context.clip({20, 20, 260, 20});
            text.draw(context, {-200, 20});
        }
        cairo_destroy(cr);
        benchmark::DoNotOptimize(frame.surface());
    }
}
BENCHMARK(MarqueeTextAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
