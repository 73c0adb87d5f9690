/*
 * Tests how a scroll view moves its document, how it lays out its clip view and scrollers, and how
 * a scroller places its knob. The scroll offset is the origin of the clip view's bounds; wheel
 * events and scrollToPoint change it, and the scroller's value follows. A view 300 high over a
 * document 1000 high leaves 700 points to scroll, which is the divisor in the expected values. The
 * wheel filter is process-wide, so the fixture holds an object that clears it.
 */
#include "WindowFixture.h"
#include "platform/controls/ScrollView.h"

namespace {

using plat::Point;
using plat::Rect;
using plat::ScrollerStyle;
using plat::ScrollView;
using test::WindowTest;

// Its y grows downwards, so offset 0 shows the top of the document.
class FlippedDocument : public plat::View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

/// A scroller that will not lie over the content, 12 points wide.
class WideOnlyScroller : public plat::Scroller {
public:
    using Scroller::Scroller;
    // Makes the scroll view set room aside for this scroller even in overlay style; the width of
    // 12 then comes off the clip view.
    bool isCompatibleWithOverlayScrollers() const override { return false; }
    double scrollerWidth(plat::ControlSize, ScrollerStyle) const override { return 12; }
};

/// Clears the process-wide wheel filter whatever the test did.
struct WheelFilterReset {
    ~WheelFilterReset() { ScrollView::setWheelFilter(nullptr); }
};

class ScrollViews : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window = shown({0, 0, 200, 300});
        window->contentView()->addSubview(scrollView);
        scrollView->setHasVerticalScroller(true);
    }

    std::shared_ptr<plat::Window> window;
    std::shared_ptr<ScrollView> scrollView = std::make_shared<ScrollView>(Rect{0, 0, 200, 300});
    // Goes away with the fixture, so the filter is cleared even when a failed assertion ends the
    // test early. The filter set below captures a local by reference and must not outlive its
    // test.
    WheelFilterReset filterReset;
};

TEST_F(ScrollViews, TheWheelScrollsWithinTheDocumentAndMovesTheScroller) {
    auto document = std::make_shared<FlippedDocument>(Rect{0, 0, 200, 1000});
    scrollView->setDocumentView(document);
    const auto& clip = scrollView->contentView();
    const auto& scroller = scrollView->verticalScroller();
    // 300 visible points out of 1000.
    EXPECT_DOUBLE_EQ(scroller->knobProportion(), 0.3);

    // The steps build on each other: 70 points give 70, two lines of 10 give 90, the next stops at
    // 700, thirty lines back give 400, and the last stops at 0.
    struct Step {
        double deltaY;
        bool precise;
        double offset;
    };
    // Negative deltas scroll toward the end; lines are 10 points; the
    // offset stops at both ends.
    for (const Step& step : {Step{-70, true, 70}, Step{-2, false, 90}, Step{-5000, true, 700}, Step{30, false, 400},
                             Step{5000, true, 0}}) {
        plat::EventInjector::scrollWheel({100, 150}, 0, step.deltaY, plat::kEventPhaseNone, step.precise);
        EXPECT_DOUBLE_EQ(clip->bounds().origin.y, step.offset) << step.deltaY;
        EXPECT_DOUBLE_EQ(scroller->value(), step.offset / 700) << step.deltaY;
    }

    // Conversions follow the offset: the document's point 500 shows 100
    // points below the top of the scroll view when scrolled to 400.
    clip->scrollToPoint({0, 400});
    // Point 500 is 100 below the visible top at 400. The scroll view itself is not flipped and is
    // 300 high, so that is y 300 - 100 = 200.
    EXPECT_EQ(document->convertPointToView({10, 500}, scrollView.get()), (Point{10, 200}));
    EXPECT_EQ(scrollView->documentVisibleRect(), (Rect{0, 400, 200, 300}));
}

TEST_F(ScrollViews, AnUnflippedDocumentStartsAtItsBottomWhereTheScrollerIsAtItsEnd) {
    scrollView->setDocumentView(std::make_shared<plat::View>(Rect{0, 0, 200, 1000}));
    // In an unflipped document offset 0 is the bottom, so the scroller's value runs against the
    // offset.
    EXPECT_DOUBLE_EQ(scrollView->verticalScroller()->value(), 1);
    // A positive delta moves toward the top, which raises the offset here to 100. The value
    // becomes (700 - 100) / 700.
    plat::EventInjector::scrollWheel({100, 150}, 0, 100);
    EXPECT_DOUBLE_EQ(scrollView->contentView()->bounds().origin.y, 100);
    EXPECT_DOUBLE_EQ(scrollView->verticalScroller()->value(), 600.0 / 700);
}

TEST_F(ScrollViews, TheWheelFilterDropsEventsButCodeStillScrolls) {
    scrollView->setDocumentView(std::make_shared<FlippedDocument>(Rect{0, 0, 200, 1000}));
    auto other = std::make_shared<ScrollView>(Rect{0, 0, 200, 300});
    std::vector<const ScrollView*> asked;
    ScrollView::setWheelFilter([&](ScrollView& view, const plat::Event&) {
        asked.push_back(&view);
        // Returning false drops the event for the fixture's scroll view; any other view gets true
        // and scrolls as usual.
        return &view != scrollView.get();
    });
    plat::EventInjector::scrollWheel({100, 150}, 0, -50);
    EXPECT_EQ(scrollView->contentView()->bounds().origin.y, 0);
    EXPECT_EQ(asked, std::vector<const ScrollView*>{scrollView.get()});
    // Scrolling from code does not ask the filter, and the scroller still follows.
    scrollView->contentView()->scrollToPoint({0, 120});
    EXPECT_DOUBLE_EQ(scrollView->verticalScroller()->value(), 120.0 / 700);

    // Another scroll view is not affected.
    scrollView->removeFromSuperview();
    // The second view takes the first one's place, so the same wheel position now hits it while
    // the filter is still set.
    window->contentView()->addSubview(other);
    other->setDocumentView(std::make_shared<FlippedDocument>(Rect{0, 0, 200, 1000}));
    plat::EventInjector::scrollWheel({100, 150}, 0, -50);
    EXPECT_EQ(other->contentView()->bounds().origin.y, 50);
}

TEST_F(ScrollViews, AWheelOverADocumentThatFitsGoesUpTheChain) {
    auto outer = std::make_shared<test::RecordingView>(Rect{0, 0, 200, 300});
    window->setContentView(outer);
    // The recording view becomes the scroll view's superview and so comes after it in the
    // responder chain.
    outer->addSubview(scrollView);
    // At 100 points the document is shorter than the 300-point view, so there is nothing to scroll
    // and the event is passed on.
    scrollView->setDocumentView(std::make_shared<FlippedDocument>(Rect{0, 0, 200, 100}));
    plat::EventInjector::scrollWheel({100, 150}, 0, -7);
    EXPECT_EQ(outer->log, std::vector<std::string>{"wheel -7"});
}

TEST_F(ScrollViews, OverlayScrollersLieOverTheContentAndLegacyOnesNarrowIt) {
    scrollView->setDocumentView(std::make_shared<FlippedDocument>(Rect{0, 0, 200, 1000}));
    scrollView->setHasHorizontalScroller(true);
    const auto& clip = scrollView->contentView();
    EXPECT_EQ(scrollView->scrollerStyle(), ScrollerStyle::Overlay);
    // Overlay style takes no room: the clip view keeps the full size and the 15-wide scroller lies
    // over its right edge.
    EXPECT_EQ(clip->frame(), (Rect{0, 0, 200, 300}));
    EXPECT_EQ(scrollView->verticalScroller()->frame(), (Rect{185, 0, 15, 300}));

    scrollView->setScrollerStyle(ScrollerStyle::Legacy);
    // Legacy style takes 15 points for each scroller: 200 - 15 = 185 wide and 300 - 15 = 285 high.
    // The horizontal one sits at the bottom, so y starts at 15, and the corner square belongs to
    // neither.
    EXPECT_EQ(clip->frame(), (Rect{0, 15, 185, 285}));
    EXPECT_EQ(scrollView->verticalScroller()->frame(), (Rect{185, 15, 15, 285}));
    EXPECT_EQ(scrollView->horizontalScroller()->frame(), (Rect{0, 0, 185, 15}));
    EXPECT_EQ(scrollView->verticalScroller()->scrollerStyle(), ScrollerStyle::Legacy);

    // A scroller that is not overlay-compatible narrows even an overlay view.
    scrollView->setScrollerStyle(ScrollerStyle::Overlay);
    scrollView->setHasHorizontalScroller(false);
    scrollView->setVerticalScroller(std::make_shared<WideOnlyScroller>(Rect{0, 0, 12, 300}));
    // With the horizontal scroller off, just the custom scroller's 12 points are taken: 200 - 12 =
    // 188.
    EXPECT_EQ(clip->frame(), (Rect{0, 0, 188, 300}));
    // A scroller that is switched off leaves the view tree, but the accessor still returns it.
    EXPECT_EQ(scrollView->horizontalScroller()->superview(), nullptr);

    // Removing the vertical scroller gives the content the whole width.
    scrollView->setHasVerticalScroller(false);
    EXPECT_EQ(clip->frame(), (Rect{0, 0, 200, 300}));
    EXPECT_EQ(scrollView->verticalScroller()->superview(), nullptr);

    // A resize tiles again at layout.
    scrollView->setHasVerticalScroller(true);
    scrollView->setFrameSize({100, 200});
    window->layoutIfNeeded();
    // Switching the scroller on again brought back the custom one, so the width is 100 - 12 = 88.
    // The layout pass is run by hand before the frame is read.
    EXPECT_EQ(clip->frame(), (Rect{0, 0, 88, 200}));
}

TEST(Scrollers, TheKnobFollowsTheValueAndIsNeverShorterThan18Points) {
    plat::Scroller scroller(Rect{0, 0, 15, 200});
    // The knob is proportion × 200 long and starts at value × (200 - length). A proportion of 0.01
    // would give 2, raised to 18, so value 0.5 puts it at 0.5 × 182 = 91. Proportion 2 and value 3
    // are both limited to 1, and the knob fills the track.
    struct Case {
        double proportion, value;
        Rect knob;
    };
    for (const Case& c : {Case{0.5, 0, {0, 0, 15, 100}}, Case{0.5, 1, {0, 100, 15, 100}},
                          Case{0.01, 0.5, {0, 91, 15, 18}}, Case{2, 3, {0, 0, 15, 200}}}) {
        scroller.setKnobProportion(c.proportion);
        scroller.setValue(c.value);
        EXPECT_EQ(scroller.knobRect(), c.knob) << c.proportion << " " << c.value;
    }
    plat::Scroller horizontal(Rect{0, 0, 100, 15});
    horizontal.setKnobProportion(0.25);
    horizontal.setValue(1);
    // The direction follows from the frame being wider than high. The knob is 25 long, and value 1
    // puts it at 100 - 25 = 75.
    EXPECT_EQ(horizontal.knobRect(), (Rect{75, 0, 25, 15}));
}

}  // namespace
