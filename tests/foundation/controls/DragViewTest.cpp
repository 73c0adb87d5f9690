/*
 * Checks that a press and drag on a view moves the window holding it, and that clicks fall through
 * a `BackEffectView`. Injected mouse events go in at screen points, and the outcome is read from
 * the window's frame origin or from the log of a recording view. Two of the drag tests run their
 * steps over a table of view kinds, one of which overrides the mouse handlers and passes the
 * events on to its base. One test sends no events and compares views made by their constructors
 * with views loaded from an interface.
 */
#include "ControlsFixture.h"
#include "foundation/controls/BackEffectView.h"
#include "foundation/controls/DragEffectView.h"
#include "foundation/controls/DragView.h"

namespace {

using controls_test::ControlsTest;
using plat::EventInjector;
using plat::Point;
using plat::Rect;

/// Handles drags and releases itself but passes them on to the base.
class ForwardingDragView : public DragView {
public:
    using DragView::DragView;
    // Counts the drags that arrive at the override, so a test can tell that the events really came
    // through here.
    int drags = 0;
    void mouseDragged(const plat::Event& e) override {
        ++drags;
        DragView::mouseDragged(e);
    }
    void mouseUp(const plat::Event& e) override { DragView::mouseUp(e); }
};

struct DragKind {
    const char* name;
    std::function<std::shared_ptr<plat::View>(const Rect&)> make;
};

// Tests that loop over this table print the kind's name on failure, as the line alone would not
// tell which one broke.
const DragKind dragKinds[] = {
    {"DragView", [](const Rect& r) { return std::make_shared<DragView>(r); }},
    {"DragEffectView", [](const Rect& r) { return std::make_shared<DragEffectView>(r); }},
    {"ForwardingDragView", [](const Rect& r) { return std::make_shared<ForwardingDragView>(r); }},
};

TEST_F(ControlsTest, LeftPressOnAnInactiveWindowDragsItAtOnceByEachDrag) {
    for (const auto& kind : dragKinds) {
        resetDesktop();
        auto window = shown({100, 100, 200, 100});  // neither key nor active
        window->contentView()->addSubview(kind.make({0, 0, 200, 100}));
        EventInjector::mouseDown({150, 150});
        // The pointer is (+30, −20) from the press, so the origin goes from (100, 100) to (130,
        // 80). The next drag is (+60, −40) from the press and gives (160, 60).
        EventInjector::mouseDragged({180, 130});
        EXPECT_EQ(window->frame().origin, (Point{130, 80})) << kind.name;
        EventInjector::mouseDragged({210, 110});
        EXPECT_EQ(window->frame().origin, (Point{160, 60})) << kind.name;
        EventInjector::mouseUp({210, 110});
        EventInjector::mouseDragged({300, 300});  // after the release
        EXPECT_EQ(window->frame().origin, (Point{160, 60})) << kind.name;
        window->close();
    }
}

TEST_F(ControlsTest, RightPressLeavesTheWindowWhereItWas) {
    for (const auto& kind : dragKinds) {
        resetDesktop();
        auto window = keyWindow({200, 100});
        window->contentView()->addSubview(kind.make({0, 0, 200, 100}));
        EventInjector::rightMouseDown({150, 150});
        // A plain drag sent while the right button is held: no left press came before it, so the
        // origin stays where `keyWindow` put it.
        EventInjector::mouseDragged({180, 130});
        EventInjector::rightMouseUp({180, 130});
        EXPECT_EQ(window->frame().origin, (Point{100, 100})) << kind.name;
        window->close();
    }
}

TEST_F(ControlsTest, ForwardedDragsReachTheBaseWithoutMovingTheWindowTwice) {
    auto window = keyWindow({200, 100});
    auto view = std::make_shared<ForwardingDragView>(Rect{0, 0, 200, 100});
    window->contentView()->addSubview(view);
    EventInjector::mouseDown({150, 150});
    for (int step = 1; step <= 3; ++step) {
        // The window follows by 10 points a step, to x 110, 120 and 130. Were a forwarded drag
        // applied twice, the first step would already show 120.
        EventInjector::mouseDragged({150.0 + 10 * step, 150});
        EXPECT_EQ(window->frame().origin, (Point{100.0 + 10 * step, 100})) << "drag " << step;
    }
    EventInjector::mouseUp({180, 150});
    EXPECT_EQ(view->drags, 3);
    EXPECT_EQ(window->frame().origin, (Point{130, 100}));
}

TEST(DragViews, EveryConstructorMakesItsOwnImplAndTheEffectIsMediumLightAndActive) {
    const std::string name = "DragViewsInterface";
    controls_test::registerTestInterface(name, [] {
        return std::vector<plat::ObjectRef>{std::make_shared<DragView>(), std::make_shared<DragEffectView>()};
    });
    const auto fromFile = plat::loadInterface(name);
    // The registry is shared, so the name is taken out once the objects are built and cannot reach
    // another test.
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(name);
    ASSERT_EQ(fromFile.size(), 2u);

    const auto fromFileDrag = std::dynamic_pointer_cast<DragView>(fromFile[0]);
    const auto fromFileEffect = std::dynamic_pointer_cast<DragEffectView>(fromFile[1]);
    const auto fromFrameDrag = std::make_shared<DragView>(Rect{0, 0, 10, 10});
    const auto fromFrameEffect = std::make_shared<DragEffectView>(Rect{0, 0, 10, 10});
    EXPECT_NE(&fromFileDrag->impl(), &fromFrameDrag->impl());
    for (const auto* drag : {fromFileDrag.get(), fromFrameDrag.get()}) {
        EXPECT_TRUE(drag->impl().useNewApi());
        EXPECT_TRUE(drag->acceptsFirstMouse({}));
    }
    for (const auto* effect : {fromFileEffect.get(), fromFrameEffect.get()}) {
        EXPECT_TRUE(effect->impl().useNewApi());
        EXPECT_TRUE(effect->acceptsFirstMouse({}));
        EXPECT_EQ(effect->material(), plat::VisualEffectView::Material::MediumLight);
        EXPECT_EQ(effect->state(), plat::VisualEffectView::State::Active);
    }
}

TEST_F(ControlsTest, ClicksPassThroughABackEffectViewAndItsSubviews) {
    auto window = keyWindow({200, 100});
    auto plain = std::make_shared<test::RecordingView>(Rect{0, 0, 200, 100});
    auto effect = std::make_shared<BackEffectView>(Rect{0, 0, 200, 100});
    auto onEffect = std::make_shared<test::RecordingView>(Rect{0, 0, 100, 100});
    effect->addSubview(onEffect);
    window->contentView()->addSubview(plain);
    window->contentView()->addSubview(effect);

    // This click is at window x 50, on `onEffect`, which covers the left half; the second is at x
    // 150, where just the effect view lies over `plain`. Both must land on `plain`, although it
    // was added first and lies underneath.
    EventInjector::mouseDown({150, 150});
    EventInjector::mouseUp({150, 150});
    EventInjector::mouseDown({250, 150});
    EventInjector::mouseUp({250, 150});
    EXPECT_EQ(plain->log, (std::vector<std::string>{"down", "up", "down", "up"}));
    EXPECT_TRUE(onEffect->log.empty());
}

}  // namespace
