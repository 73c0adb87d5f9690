// The interface controls' per-frame costs, each a figure with its budget
// beside it: what one step of a control costs, its redraw included.

#include "foundation/controls/PolymButton.h"
#include "foundation/controls/ProgressButton.h"
#include "platform/graphics/Image.h"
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

}  // namespace
