// The singer photo strip as the user handles it: items placed side by
// side, drags that follow the pointer or stretch past an end, the slide
// back on release sampled on the manual clock, and the chooser's panel and
// items taking the clicks that are theirs.

#include "foundation/controls/PolymCheckBox.h"
#include "platform/controls/ClipView.h"
#include "platform/controls/ScrollView.h"
#include "platform/files/Bundle.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Application.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Window.h"
#include "support/ManualClockScope.h"
#include "views/portrait/photos/SingerPhotoContainerView.h"
#include "views/portrait/photos/SingerPhotoItem.h"
#include "views/portrait/photos/SingerPhotoView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using plat::Rect;

/// Notes the mouse events that reach it.
class RecordingView final : public plat::View {
public:
    using View::View;
    // None of these handlers calls the base class, so an event that arrives is noted once and goes
    // no further.
    void mouseDown(const plat::Event&) override { heard.emplace_back("down"); }
    void mouseUp(const plat::Event&) override { heard.emplace_back("up"); }
    void mouseMoved(const plat::Event&) override { heard.emplace_back("moved"); }
    void mouseDragged(const plat::Event&) override { heard.emplace_back("dragged"); }
    std::vector<std::string> heard;
};

// Sets no window and no location, which is enough for handlers called directly; a test that sends
// events through a window fills them in itself.
plat::Event mouse(plat::EventType type, double deltaX = 0) {
    plat::Event event;
    event.type = type;
    event.deltaX = deltaX;
    return event;
}

class SingerPhotoStripTest : public ::testing::Test {
protected:
    // With a strip 500 wide this leaves offsets from 0 to 200 as the range; a strip narrower than
    // 300 has no range but 0.
    static constexpr double kScrollWidth = 300;

    void SetUp() override {
        scroll->setDocumentView(strip);
        strip->setItemSpace(10);
        strip->setInsertSpaceWidth(20);
    }
    // The animation timer is shared by the process, so a slide still running is given a second to
    // end before the next test.
    void TearDown() override { advance(1); }

    // The clock moves first, so that the single turn of the loop sees the new time. However long
    // the step, an animation is sampled once by it.
    void advance(double seconds) {
        clock.advance(seconds);
        plat::RunLoop::main().runOnce();
    }
    // The offset grows as the strip moves left, so it changes against the sign of a drag's deltaX.
    double offset() const { return scroll->contentView()->bounds().origin.x; }
    // Sets the offset as given, even beyond an end, which is how the release tests get their
    // starting points.
    void scrollTo(double x) { scroll->contentView()->scrollToPoint({x, 0}); }
    // Gives the strip a width without adding items, since the drag and release tests depend on
    // nothing else of it.
    void setStripWidth(double width) { strip->setFrame({0, 0, width, 120}); }

    test::ManualClockScope clock;
    const std::shared_ptr<plat::ScrollView> scroll = std::make_shared<plat::ScrollView>(Rect{0, 0, kScrollWidth, 120});
    const std::shared_ptr<SingerPhotoView> strip = std::make_shared<SingerPhotoView>(Rect{0, 0, 0, 120});
};

TEST_F(SingerPhotoStripTest, ItemsStandSideBySideAndClearEmptiesTheStrip) {
    // An origin other than zero shows that adding and clearing items change the strip's width and
    // leave its place and height alone.
    strip->setFrame({5, 7, 0, 120});
    std::vector<std::shared_ptr<SingerPhotoItem>> items;
    for (int i = 0; i < 3; ++i) {
        // The strip has to replace the origin of 99, 99 and unhide the item; the item's size is
        // kept.
        items.push_back(std::make_shared<SingerPhotoItem>(Rect{99, 99, 80, 100}));
        items.back()->setHidden(true);
        strip->addItem(items.back());
    }
    // The first item starts after the insert space of 20, the next at 20 + 80 + 10 = 110, the
    // third at 200. The strip ends one insert space after the last: 200 + 80 + 20 = 300.
    EXPECT_EQ(items[0]->frame(), (Rect{20, 0, 80, 100}));
    EXPECT_EQ(items[1]->frame(), (Rect{110, 0, 80, 100}));
    EXPECT_EQ(items[2]->frame(), (Rect{200, 0, 80, 100}));
    EXPECT_EQ(strip->frame(), (Rect{5, 7, 300, 120}));
    for (const auto& item : items) {
        EXPECT_FALSE(item->isHidden());
        EXPECT_EQ(item->superview(), strip);
    }
    EXPECT_EQ(strip->getCount(), 3);
    EXPECT_EQ(strip->getIndex(0), items[0]);
    EXPECT_EQ(strip->getIndex(2), items[2]);
    EXPECT_EQ(strip->getIndex(-1), nullptr);
    EXPECT_EQ(strip->getIndex(3), nullptr);

    strip->clear();
    EXPECT_EQ(strip->getCount(), 0);
    EXPECT_TRUE(strip->subviews().empty());
    EXPECT_EQ(strip->frame(), (Rect{5, 7, 0, 120}));
    // The item that stood second before now has to take the first place, so clear must also
    // restart the count that positions come from.
    strip->addItem(items[1]);
    EXPECT_EQ(items[1]->frame().origin.x, 20) << "the first item again after clear";
}

TEST_F(SingerPhotoStripTest, ADragFollowsThePointerInsideTheRangeAndAFifthOfItBeyond) {
    // Inside the range the offset becomes from - dx: 100 + 50 = 150. If that would reach or pass
    // an end, a fifth of the move is applied instead: 10 - 30 ÷ 5 = 4 and 190 + 30 ÷ 5 = 196.
    // Landing exactly on the end counts as passing it, so 20 - 20 = 0 turns into 20 - 4 = 16. A
    // narrow strip moves by a fifth both ways.
    const struct {
        const char* name;
        double width, from, dx, to;
    } cases[] = {
        {"inside the range", 500, 100, -50, 150},
        {"past the left end", 500, 10, 30, 4},
        {"past the right end", 500, 190, -30, 196},
        {"onto the left end", 500, 20, 20, 16},
        {"a strip narrower than its area", 200, 0, -50, 10},
        {"narrower, pulled right", 200, 0, 40, -8},
    };
    for (const auto& c : cases) {
        setStripWidth(c.width);
        scrollTo(c.from);
        strip->mouseDragged(mouse(plat::EventType::LeftMouseDragged, c.dx));
        EXPECT_DOUBLE_EQ(offset(), c.to) << c.name;
    }
}

TEST_F(SingerPhotoStripTest, AReleaseBeyondAnEndSlidesBackWithEaseInWithoutBlocking) {
    const struct {
        const char* name;
        double width, from, to;
    } cases[] = {
        {"before the left end", 500, -20, 0},
        {"beyond the right end", 500, 230, 200},
        {"a strip narrower than its area", 200, 10, 0},
        {"narrower, pulled right", 200, -15, 0},
    };
    for (const auto& c : cases) {
        setStripWidth(c.width);
        scrollTo(c.from);
        strip->mouseUp(mouse(plat::EventType::LeftMouseUp));
        EXPECT_DOUBLE_EQ(offset(), c.from) << c.name << ": the release returns before the slide";
        advance(SingerPhotoView::kSpringBackDuration / 2);
        // The share of the way covered, with the sign cancelling out for either direction. From
        // 230 to 200 the two limits mean an offset between 215 and 228.5 at half the time.
        const double moved = (c.from - offset()) / (c.from - c.to);
        // Ease-in: slow at first, so less than half the way at half the time.
        EXPECT_GT(moved, 0.05) << c.name;
        EXPECT_LT(moved, 0.5) << c.name;
        advance(SingerPhotoView::kSpringBackDuration / 2);
        EXPECT_DOUBLE_EQ(offset(), c.to) << c.name;
        // The slide is over by now; one further turn is allowed before the shared timer has to be
        // at rest.
        advance(0.1);
        EXPECT_FALSE(plat::AnimationTimer::shared().isRunning()) << c.name;
    }
}

TEST_F(SingerPhotoStripTest, AReleaseInsideTheRangeStartsNothingAndADragStopsASlide) {
    setStripWidth(500);
    scrollTo(120);
    strip->mouseUp(mouse(plat::EventType::LeftMouseUp));
    EXPECT_FALSE(plat::AnimationTimer::shared().isRunning());
    advance(0.5);
    EXPECT_DOUBLE_EQ(offset(), 120);

    scrollTo(-40);
    strip->mouseUp(mouse(plat::EventType::LeftMouseUp));
    // The drag has to arrive while the slide is still under way, so the clock moves just a little.
    advance(0.1);
    strip->mouseDragged(mouse(plat::EventType::LeftMouseDragged, 10));
    // Read back, not worked out, because it depends on how far the slide had come when the drag
    // stopped it.
    const double held = offset();
    advance(0.5);
    EXPECT_DOUBLE_EQ(offset(), held) << "the slide went on under the pointer";
}

// The recording view is the ancestor of the panel and, through the scroll view, of the strip, so
// an event that either of them passed up would be noted there.
TEST_F(SingerPhotoStripTest, PressesAndMovesStopAtTheStripAndThePanel) {
    const auto behind = std::make_shared<RecordingView>(Rect{0, 0, 1000, 200});
    const auto panel = std::make_shared<SingerPhotoContainerView>(Rect{0, 0, 1000, 170});
    const auto plain = std::make_shared<plat::View>(Rect{0, 0, 10, 10});
    behind->addSubview(panel);
    behind->addSubview(plain);
    panel->addSubview(scroll);
    for (const auto& type :
         {plat::EventType::LeftMouseDown, plat::EventType::LeftMouseUp, plat::EventType::MouseMoved}) {
        panel->dispatch(mouse(type));
        strip->dispatch(mouse(type));
    }
    EXPECT_TRUE(behind->heard.empty());
    plain->dispatch(mouse(plat::EventType::LeftMouseDown));
    EXPECT_EQ(behind->heard, std::vector<std::string>{"down"}) << "the control case: a plain view passes it on";
}

TEST_F(SingerPhotoStripTest, AnItemReportsItsPhotoAndItsBoxAndLetsTheStripDragOverIt) {
    // The resource folder is a setting of the whole process. It is put back right after the item
    // is built and before the first assertion, because a failed assertion leaves the test at once.
    const auto saved = plat::resourceFolder();
    plat::setResourceFolder(std::filesystem::path(PLIMO_SOURCE_DIR) / "app" / "resources");
    SingerPhotoItem::registerInterface();
    const auto item = plat::instantiateFromInterface<SingerPhotoItem>(SingerPhotoItem::kInterfaceName);
    plat::setResourceFolder(saved);
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->imageView.lock());
    const auto box = item->checkButton.lock();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->normalImage && box->selectNormalImage) << "the box's pictures are shipped";
    std::vector<std::string> reports;
    item->setItemAction([&](SingerPhotoItem& reported, const std::string& kind) {
        EXPECT_EQ(&reported, item.get());
        reports.push_back(kind);
    });
    // The click is reported but the box stays off, since the action set here changes no state.
    box->performClick();
    EXPECT_EQ(box->state(), plat::Button::kStateOff) << "the tick is the controller's to change";
    item->photoClick();
    EXPECT_EQ(reports, (std::vector<std::string>{"check", "image"}));

    // A press on the photo, a drag and the release, as the window sends them.
    const auto window = plat::Window::create({0, 0, kScrollWidth, 120}, 0);
    window->contentView()->addSubview(scroll);
    plat::Application::shared().becomeActive();
    window->makeKeyWindow();
    strip->addItem(item);
    // The second item makes the strip at least 450 wide against an area of 300, so a drag of 40
    // stays inside the range and counts in full.
    strip->addItem(std::make_shared<SingerPhotoItem>(Rect{0, 0, 400, 100}));
    reports.clear();
    auto at = mouse(plat::EventType::LeftMouseDown);
    at.window = window;
    // At offset 0 the first item starts at x = 20, so this point lies 40 into it, on the photo.
    at.locationInWindow = {60, 50};
    window->sendEvent(at);
    at.type = plat::EventType::LeftMouseDragged;
    at.deltaX = -40;
    window->sendEvent(at);
    EXPECT_DOUBLE_EQ(offset(), 40) << "the drag over the photo moved the strip";
    EXPECT_TRUE(reports.empty());
    at.type = plat::EventType::LeftMouseUp;
    at.deltaX = 0;
    window->sendEvent(at);
    // The photo reports on the release, once, even though the strip was dragged in between.
    EXPECT_EQ(reports, std::vector<std::string>{"image"});
    window->close();
}

}  // namespace
