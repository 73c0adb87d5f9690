/*
 * Times three costs of the view kit: compositing a window of layers into an image, setting a layer
 * property, and delivering pointer moves to a window full of views. Each benchmark builds its
 * scene before its loop, so setup is not timed. The two layer benchmarks make their changes inside
 * a transaction with actions disabled; the first commits it before rendering, the second keeps it
 * open across the whole loop.
 */
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/layer/Transaction.h"
#include "platform/view/EventInjector.h"
#include "platform/view/View.h"
#include "platform/view/Window.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

namespace {

std::shared_ptr<plat::Image> stripe() {
    // The fill is blue, then the left 64 of the 128 columns turn white.
    auto image = std::make_shared<plat::Image>(plat::Size{128, 64}, 1);
    cairo_t* cr = cairo_create(image->surface());
    cairo_set_source_rgb(cr, 0.2, 0.6, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, 64, 64);
    cairo_fill(cr);
    cairo_destroy(cr);
    return image;
}

// A full-size window whose content layer holds 60 layers: 20 with image
// contents shown through a contents rectangle, masks on every fifth, and
// partial opacity on every third.
void CompositeWindow(benchmark::State& state) {
    plat::Transaction::begin();
    plat::Transaction::setDisableActions(true);
    auto window = plat::Window::create({0, 0, 1000, 690}, plat::kWindowStyleBorderless);
    window->contentView()->setWantsLayer(true);
    const auto& root = window->contentView()->layer();
    const auto image = stripe();
    for (int i = 0; i < 60; ++i) {
        auto layer = std::make_shared<plat::Layer>();
        // Ten columns and six rows: layer 37 lands at x 700, y 345. The last row ends at 685,
        // inside the window's 690.
        layer->setFrame({double(i % 10) * 100, double(i / 10) * 115, 96, 110});
        layer->setBackgroundColor({0.1 * (i % 10), 0.3, 0.5, 1});
        layer->setCornerRadius(8);
        layer->setBorderWidth(1);
        if (i % 3 == 0) {
            layer->setContents(image);
            // Takes the middle half of the width, columns 32 to 96 of the stripe, so both colours
            // are in view.
            layer->setContentsRect({0.25, 0, 0.5, 1});
            layer->setContentsGravity("resizeAspectFill");
            layer->setMasksToBounds(true);
        }
        if (i % 3 == 1) layer->setOpacity(0.7);
        // The cases overlap: layers 0, 15, 30 and 45 have both an image and a mask. The mask
        // covers 55 of the layer's 110 units of height.
        if (i % 5 == 0) {
            auto mask = std::make_shared<plat::Layer>();
            mask->setFrame({0, 0, 96, 55});
            mask->setBackgroundColor(plat::Color::black());
            layer->setMask(mask);
        }
        root->addSublayer(layer);
    }
    plat::Transaction::commit();
    for (auto _ : state) {
        const plat::Image frame = window->render(2);
        benchmark::DoNotOptimize(frame.surface());
    }
}
BENCHMARK(CompositeWindow)->Unit(benchmark::kMillisecond);

void LayerSetWithActionsDisabled(benchmark::State& state) {
    plat::Layer layer;
    plat::Transaction::begin();
    plat::Transaction::setDisableActions(true);
    double opacity = 0;
    for (auto _ : state) {
        layer.setOpacity(opacity);
        // Steps by 0.01 and returns to 0 once past 0.5, so no call sets the value the layer
        // already has.
        opacity = opacity > 0.5 ? 0 : opacity + 0.01;
    }
    plat::Transaction::commit();
    benchmark::DoNotOptimize(layer.changeCount());
}
BENCHMARK(LayerSetWithActionsDisabled)->Unit(benchmark::kNanosecond);

// Counts moves as well as entries and exits, so each delivered event leaves a visible effect.
class Owner : public plat::View {
public:
    using View::View;
    int crossings = 0;
    void mouseEntered(const plat::Event&) override { ++crossings; }
    void mouseExited(const plat::Event&) override { ++crossings; }
    void mouseMoved(const plat::Event&) override { ++crossings; }
};

// 500 views in rows of 25, every tenth owning a tracking area.
void PointerMoveOverViews(benchmark::State& state) {
    auto window = plat::Window::create({0, 0, 1000, 800}, plat::kWindowStyleBorderless);
    window->orderFront();
    std::vector<std::shared_ptr<Owner>> views;
    for (int i = 0; i < 500; ++i) {
        // 25 columns and 20 rows at a pitch of 40 fill the 1000 by 800 window, with gaps of 2
        // between views.
        auto view = std::make_shared<Owner>(plat::Rect{double(i % 25) * 40, double(i / 25) * 40, 38, 38});
        if (i % 10 == 0) {
            view->addTrackingArea(std::make_shared<plat::TrackingArea>(
                view->bounds(),
                plat::kTrackingMouseEnteredAndExited | plat::kTrackingMouseMoved | plat::kTrackingActiveAlways, view));
        }
        window->contentView()->addSubview(view);
        views.push_back(view);
    }
    int step = 0;
    for (auto _ : state) {
        // 997 is prime, so steps of 7 reach every value below it before repeating: 994 is followed
        // by 4. The x stays below 1000, and y wraps at 800, so step 805 gives y 5.
        step = (step + 7) % 997;
        plat::EventInjector::mouseMoved({double(step), double(step % 800)});
    }
    benchmark::DoNotOptimize(views.front()->crossings);
}
BENCHMARK(PointerMoveOverViews)->Unit(benchmark::kMicrosecond);

}  // namespace
