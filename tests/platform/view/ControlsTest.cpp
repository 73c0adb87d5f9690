/*
 * Tests sliders, image views, button cells and progress indicators. Sliders are driven by mouse
 * events in a window, while the others are made alone and checked by their geometry or by
 * rendering them to an image and reading pixels. The spinner also needs the manual clock and the
 * run loop, since its steps come with time.
 */
#include "PixelCheck.h"
#include "WindowFixture.h"
#include "platform/controls/Button.h"
#include "platform/controls/ImageView.h"
#include "platform/controls/ProgressIndicator.h"
#include "platform/controls/Slider.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextHooks.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/ViewRenderer.h"
#include "support/ManualClockScope.h"

#include <cairo.h>

namespace {

using plat::Rect;

class Sliders : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window = shown({0, 0, 300, 100});
        window->makeKeyAndOrderFront();
        plat::Application::shared().becomeActive();
        window->contentView()->addSubview(slider);
        slider->setMinValue(10);
        slider->setMaxValue(30);
        slider->setTarget(target);
        slider->setAction("slid:");
        // Reads the slider's value at the moment the action arrives, so the log shows what a
        // target would see.
        target->answerAction("slid:", [this](const plat::Object*) { sent.push_back(slider->doubleValue()); });
    }

    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::Slider> slider = std::make_shared<plat::Slider>(Rect{100, 10, 100, 20});
    std::shared_ptr<plat::Responder> target = std::make_shared<plat::Responder>();
    std::vector<double> sent;
};

TEST_F(Sliders, PressAndDragSetTheValueFromXWithinTheRange) {
    // The slider spans x 100 to 200 for values 10 to 30, so the value is 10 + (x - 100) / 100 ×
    // 20: 125 gives 15 and 150 gives 20. Points beyond an end are held to 30 or 10, and the drag
    // keeps tracking outside the control.
    plat::EventInjector::mouseDown({125, 20});
    plat::EventInjector::mouseDragged({150, 20});
    plat::EventInjector::mouseDragged({250, 20});  // beyond the right end
    plat::EventInjector::mouseUp({90, 20});        // released left of the slider
    EXPECT_EQ(sent, (std::vector<double>{15, 20, 30, 10}));

    // A slider that is not continuous sends only on release: one action, with x = 180 giving 26.
    slider->setContinuous(false);
    sent.clear();
    plat::EventInjector::mouseDown({175, 20});
    plat::EventInjector::mouseDragged({180, 20});
    plat::EventInjector::mouseUp({180, 20});
    EXPECT_EQ(sent, (std::vector<double>{26}));

    slider->setDoubleValue(99);
    EXPECT_EQ(slider->doubleValue(), 30);
}

TEST(ImageViews, TheImageIsCentredAndScaledAsAsked) {
    plat::ImageView view(Rect{0, 0, 100, 50});
    view.setImage(std::make_shared<plat::Image>(plat::Size{40, 20}, 1));
    struct Case {
        plat::ImageScaling scaling;
        Rect shown;
    };
    // The image is 40 × 20 in a 100 × 50 view. Unscaled, it is centred at (100 - 40) / 2 = 30 and
    // (50 - 20) / 2 = 15. Both have a ratio of 2 to 1, so scaling up by 2.5 fills the view with or
    // without keeping proportions.
    for (const Case& c : {Case{plat::ImageScaling::ProportionallyDown, {30, 15, 40, 20}},
                          Case{plat::ImageScaling::ProportionallyUpOrDown, {0, 0, 100, 50}},
                          Case{plat::ImageScaling::AxesIndependently, {0, 0, 100, 50}},
                          Case{plat::ImageScaling::None, {30, 15, 40, 20}}}) {
        view.setImageScaling(c.scaling);
        EXPECT_EQ(view.imageRect(), c.shown) << static_cast<int>(c.scaling);
    }
    // Too large now: the smaller of 100 / 400 and 50 / 100 is 0.25, giving 100 × 25, centred at y
    // = (50 - 25) / 2 = 12.5.
    view.setImage(std::make_shared<plat::Image>(plat::Size{400, 100}, 1));
    view.setImageScaling(plat::ImageScaling::ProportionallyDown);
    EXPECT_EQ(view.imageRect(), (Rect{0, 12.5, 100, 25}));
}

TEST(ImageViews, DrawsTheImageUpright) {
    // A 2 × 2 image: top row red, bottom row blue.
    auto image = std::make_shared<plat::Image>(plat::Size{2, 2}, 1);
    cairo_t* cr = cairo_create(image->surface());
    cairo_set_source_rgb(cr, 1, 0, 0);
    // Cairo's y runs downwards on an image surface, so y = 0 is the top row.
    cairo_rectangle(cr, 0, 0, 2, 1);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 0, 1, 2, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    plat::ImageView view(Rect{0, 0, 20, 20});
    view.setImage(image);
    view.setImageScaling(plat::ImageScaling::AxesIndependently);
    const plat::Image rendered = plat::renderView(view, 1);
    test::PixelCheck check(rendered, "image_view_upright");
    // Rows 2 and 17 lie well away from the seam at row 10, where scaling may blend the two
    // colours.
    check.expect(10, 2, 0xFFFF0000);
    check.expect(10, 17, 0xFF0000FF);
}

/// A cell that raises the title one point, as a caller's cell does.
class RaisedCell : public plat::ButtonCell {
public:
    Rect titleRectForBounds(const Rect& bounds) const override {
        Rect r = ButtonCell::titleRectForBounds(bounds);
        r.origin.y -= 1;
        return r;
    }
};

TEST(ButtonCells, SubclassesMoveTheTitleAndANewCellKeepsTitleAndFont) {
    plat::Button button(Rect{0, 0, 100, 30});
    plat::TextAttributes bold;
    bold.foreground = plat::Color::white();
    button.setAttributedTitle(plat::AttributedString("OK", bold));
    button.setFont(plat::Font::systemFont(10));
    const plat::Size title = plat::measureText(button.attributedTitle(), button.font());
    // The button is 100 × 30, so the title is centred on (50, 15) by its measured size.
    const Rect centred{50 - title.width / 2, 15 - title.height / 2, title.width, title.height};
    EXPECT_EQ(button.cell()->titleRectForBounds(button.bounds()), centred);
    // Title and font survive the change of cell; only the placement differs, by the one point the
    // subclass takes off.
    button.setCell(std::make_shared<RaisedCell>());
    EXPECT_EQ(button.cell()->titleRectForBounds(button.bounds()), centred.offsetBy(0, -1));
    EXPECT_EQ(button.attributedTitle(), plat::AttributedString("OK", bold));
    EXPECT_EQ(button.font(), plat::Font::systemFont(10));
    // A plain title drops the attributes of the old one, so bold's white foreground does not carry
    // over.
    button.setTitle("Cancel");
    EXPECT_EQ(button.attributedTitle().attributes(), plat::TextAttributes{});
}

}  // namespace

namespace {

TEST(ProgressIndicators, ADeterminateBarFillsItsShareAndHidesWhenStoppedIfAsked) {
    plat::ProgressIndicator bar(plat::Rect{0, 0, 40, 4});
    bar.setIndeterminate(false);
    bar.setMaxValue(200);
    // Held to the maximum of 200.
    bar.setDoubleValue(500);
    EXPECT_EQ(bar.doubleValue(), 200);
    // 50 of 200 is a quarter, so the bar fills 10 of its 40 points: x = 5 is coloured and x = 15
    // stays fully transparent.
    bar.setDoubleValue(50);
    {
        const plat::Image image = plat::renderView(bar, 1);
        test::PixelCheck check(image, "progress_quarter");
        check.expect(5, 2, 0xFF3366FF);
        check.expect(15, 2, 0);
    }
    // The bar was never started, so it counts as stopped and disappears even though it has a
    // value.
    bar.setDisplayedWhenStopped(false);
    const plat::Image hidden = plat::renderView(bar, 1);
    test::PixelCheck check(hidden, "progress_hidden");
    check.expect(5, 2, 0);
    bar.startAnimation();
    EXPECT_TRUE(bar.isAnimating());
}

// A spinner shows life only while it animates: its darkest spoke steps
// clockwise once per step, and a stopped one stays still.
TEST(ProgressIndicators, ASpinnerStepsItsLeadingSpokeRoundOnlyWhileAnimating) {
    test::ManualClockScope clock;
    plat::ProgressIndicator spinner(plat::Rect{0, 0, 32, 32});
    spinner.setStyle(plat::ProgressIndicator::Style::Spinning);
    // The middle of the spoke at three o'clock, the first of the circle.
    const auto firstSpokeAlpha = [&] { return plat::renderView(spinner, 1).pixel(27, 16) >> 24; };
    const auto step = [&] {
        // Moves time by exactly one step, then lets the loop fire whatever is due.
        clock.clock().advance(plat::ProgressIndicator::kSpinStep);
        plat::RunLoop::main().runOnce();
    };
    // Starts on the last spoke, so the first step wraps round to spoke 0.
    EXPECT_EQ(spinner.leadingSpoke(), plat::ProgressIndicator::kSpokes - 1);
    // Taken while another spoke leads, as the base for the comparison after the step.
    const unsigned faint = firstSpokeAlpha();
    step();
    EXPECT_EQ(spinner.leadingSpoke(), plat::ProgressIndicator::kSpokes - 1) << "not animating";

    spinner.startAnimation();
    step();
    EXPECT_EQ(spinner.leadingSpoke(), 0);
    EXPECT_GT(firstSpokeAlpha(), faint + 100) << "the first spoke leads now";
    step();
    EXPECT_EQ(spinner.leadingSpoke(), 1);

    // Stopping keeps the spoke where it is; two more steps of time must not move it or reset it.
    spinner.stopAnimation();
    step();
    step();
    EXPECT_EQ(spinner.leadingSpoke(), 1);
}

}  // namespace
