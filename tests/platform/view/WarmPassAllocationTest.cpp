// A warm pass of the main loop that changes a picture, then lays out,
// displays and draws the window holding it, allocates nothing: the loop
// keeps its lists from pass to pass and the view tree is walked in place.
// A video plays through such passes thirty times a second. Its own
// program, since it replaces the allocation operators.

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/layer/GradientLayer.h"
#include "platform/layer/Transaction.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/view/Application.h"
#include "platform/view/View.h"
#include "platform/view/ViewRenderer.h"
#include "platform/view/Window.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>

namespace warm_pass_allocation_test {

/// Paints a shade that the main loop's timer changes every pass.
class ShadeView : public plat::View {
public:
    using View::View;
    double shade = 0;
    void draw(plat::GraphicsContext& context, const plat::Rect& dirtyRect) override {
        cairo_set_source_rgb(context.cairo(), shade, 0, 0);
        cairo_rectangle(context.cairo(), dirtyRect.minX(), dirtyRect.minY(), dirtyRect.width(), dirtyRect.height());
        cairo_fill(context.cairo());
    }
};

TEST(WarmPassAllocation, AMainLoopPassThatRepaintsAViewInANestedTreeOfViewsAndLayersAllocatesNothing) {
    auto window = plat::Window::create({0, 0, 320, 180}, plat::kWindowStyleTitled);
    window->orderFront();
    const auto content = std::make_shared<plat::View>(plat::Rect{0, 0, 320, 180});
    window->setContentView(content);
    const auto backed = std::make_shared<plat::View>(plat::Rect{0, 0, 320, 180});
    backed->setWantsLayer(true);
    content->addSubview(backed);
    const auto group = std::make_shared<plat::View>(plat::Rect{10, 10, 200, 100});
    backed->addSubview(group);
    const auto shade = std::make_shared<ShadeView>(plat::Rect{0, 0, 100, 50});
    group->addSubview(shade);
    group->addSubview(std::make_shared<plat::View>(plat::Rect{100, 0, 100, 50}));
    // Sublayers of one z drawn over the backing layer, as bars' shades are.
    plat::Transaction::withoutActions([&] {
        for (int i = 0; i < 2; ++i) {
            const auto gradient = std::make_shared<plat::GradientLayer>();
            gradient->setFrame({0, 120.0 + 20 * i, 320, 20});
            gradient->setColors({plat::Color::black(), plat::Color{0, 0, 0, 0}});
            backed->layer()->addSublayer(gradient);
        }
    });

    int ticks = 0;
    const auto timer = plat::RunLoopTimer::create(std::chrono::milliseconds(1), true, [&](plat::RunLoopTimer&) {
        ++ticks;
        shade->shade = (ticks % 2) ? 1.0 : 0.5;
        shade->setNeedsDisplay(true);
    });
    plat::RunLoop::main().addTimer(timer, plat::RunLoopMode::Default);
    plat::Image target({320, 180}, 1);
    cairo_t* cr = cairo_create(target.surface());
    // What the desktop back-end does when the window's surface is drawn.
    const auto pass = [&] {
        plat::RunLoop::main().runInMode(plat::RunLoopMode::Default, std::chrono::milliseconds(5), true);
        window->displayIfNeeded();
        plat::renderViewInSuperview(cr, *content);
    };
    for (int i = 0; i < 20; ++i) pass();
    const int warmFrom = ticks;
    long allocations = 0;
    for (int i = 0; i < 50; ++i) {
        const test::CountedAllocations counted(test::CountedAllocations::Scope::kThisThread);
        pass();
        allocations += counted.count();
    }
    cairo_destroy(cr);
    timer->invalidate();
    EXPECT_GT(ticks, warmFrom) << "the timer never fired in the counted passes";
    EXPECT_EQ(allocations, 0);
}

}  // namespace warm_pass_allocation_test
