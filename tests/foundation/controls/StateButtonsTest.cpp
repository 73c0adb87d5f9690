/*
 * Drives several kinds of push button with injected mouse events and compares their flags, their
 * look and the actions they send. `place` puts a button into a window at a known spot, so two
 * fixed screen points serve as inside and outside, and ActionCounter counts the clicks that
 * arrive. Much of the file pins down which state wins when several hold at once, and what a state
 * without an entry of its own does. Tests that need no real pointer call the event methods
 * directly or change the properties and redraw.
 */
#include "ControlsFixture.h"
#include "foundation/controls/BGButton.h"
#include "foundation/controls/ManualButton.h"
#include "foundation/controls/SimpleButton.h"
#include "foundation/controls/ZQButton.h"
#include "foundation/controls/ZQButtonCell.h"
#include "platform/controls/ImageView.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/view/PixelCheck.h"
#include "platform/view/ViewRenderer.h"

namespace {

using controls_test::ControlsTest;
using plat::Color;
using plat::EventInjector;

const Color kBlue{0, 0, 1, 1};
const Color kRed{1, 0, 0, 1};
const Color kGreen{0, 1, 0, 1};
const Color kHoverGrey = Color::grey(249.0 / 255.0, 1);

/// Counts the actions it receives.
class ActionCounter : public plat::Responder {
public:
    ActionCounter() {
        // The handler holds a bare `this`, which works because it is registered on the very object
        // it points to.
        answerAction("clicked:", [this](const plat::Object*) { ++clicks; });
    }
    int clicks = 0;
};

/// A key window at (100, 100) with `control` at (10, 10, 80, 30) in it.
class ButtonWindow : public ControlsTest {
protected:
    template <class T>
    std::shared_ptr<T> place(std::shared_ptr<T> control) {
        // Makes a new window on each call and keeps it in the fixture, so the window outlives the
        // test's events.
        window = keyWindow({200, 100});
        window->contentView()->addSubview(control);
        return control;
    }
    // Window coordinates (50, 25), the middle of the control's rectangle.
    static constexpr plat::Point kInside{150, 125};
    // Window coordinates (150, 80): still in the 200 × 100 window, but clear of the control.
    static constexpr plat::Point kOutside{250, 180};

    std::shared_ptr<plat::Window> window;
    std::shared_ptr<ActionCounter> counter = std::make_shared<ActionCounter>();
};

class ZQButtonStates : public ButtonWindow {
protected:
    void SetUp() override {
        ButtonWindow::SetUp();
        place(button);
        // Supplies the state entries that the tests compare with: white and a border for normal,
        // grey for hover. Tests that need other entries add or remove them afterwards.
        button->setDefault();
        button->setTitle("Go", ZQButton::kNormal);
        button->setTarget(counter);
        button->setAction("clicked:");
    }
    double borderWidth() const { return button->layer()->borderWidth(); }
    Color background() const { return button->layer()->backgroundColor(); }

    std::shared_ptr<ZQButton> button = ZQButton::create({10, 10, 80, 30});
};

TEST_F(ZQButtonStates, HoverPressAndClickFollowTheStateKeysWithoutFallback) {
    EXPECT_EQ(background(), Color::white());
    EXPECT_EQ(borderWidth(), 1.0);  // the default screen is not Retina
    EXPECT_EQ(button->title(), "Go");

    EventInjector::mouseMoved(kInside);
    EXPECT_TRUE(button->isHover());
    EXPECT_EQ(background(), kHoverGrey);
    EXPECT_EQ(button->layer()->borderColor(), Color::grey(0.8, 1));

    // Pressed (key 1) has no entries: no border, the hover background stays.
    EventInjector::mouseDown(kInside);
    EXPECT_TRUE(button->isDown());
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(borderWidth(), 0.0);
    EXPECT_EQ(background(), kHoverGrey);
    EXPECT_EQ(button->title(), "Go");
    // The press alone sends nothing; the action goes out on the release.
    EXPECT_EQ(counter->clicks, 0);

    EventInjector::mouseUp(kInside);
    EXPECT_EQ(counter->clicks, 1);
    EXPECT_FALSE(button->isDown());
    EXPECT_FALSE(button->isHover());  // gone until the pointer leaves and comes back
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_EQ(background(), Color::white());
    EXPECT_EQ(borderWidth(), 1.0);
}

TEST_F(ZQButtonStates, LeavingWhilePressedKeepsThePressAndAReleaseOutsideSendsNothing) {
    EventInjector::mouseMoved(kInside);
    EventInjector::mouseDown(kInside);
    // Called directly, so the exit reaches the button while the press is still on, without moving
    // the injected pointer.
    button->mouseExited({});  // the pointer leaves while pressed
    EXPECT_TRUE(button->isHover());
    EXPECT_TRUE(button->isHighlighted());
    // The release ends the hover that was held back during the press, along with the press and the
    // highlight.
    EventInjector::mouseUp(kOutside);
    EXPECT_EQ(counter->clicks, 0);
    EXPECT_FALSE(button->isHover());
    EXPECT_FALSE(button->isDown());
    EXPECT_FALSE(button->isHighlighted());
}

TEST_F(ZQButtonStates, DisabledWinsOverSelectedAndIgnoresThePointer) {
    button->setBackgroundColor(kRed, ZQButton::kSelected);
    button->setBackgroundColor(kGreen, ZQButton::kDisabled);
    button->setSelected(true);
    // The selection shows without a separate stateUpdate call.
    EXPECT_EQ(background(), kRed);
    button->setEnabled(false);
    button->stateUpdate();
    // The button is still selected and the red entry still exists, so green proves that the
    // disabled key is looked up first.
    EXPECT_EQ(background(), kGreen);

    EventInjector::mouseMoved(kInside);
    EventInjector::mouseDown(kInside);
    EventInjector::mouseUp(kInside);
    EXPECT_FALSE(button->isHover());
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(counter->clicks, 0);
}

TEST_F(ZQButtonStates, SelectingTheCurrentValueAppliesNothingAndARemovedEntryIsGone) {
    // Blue belongs to no state entry, so it works as a probe: a state update with a background to
    // apply would paint over it.
    button->layer()->setBackgroundColor(kBlue);
    button->setSelected(false);  // unchanged: no state update
    EXPECT_EQ(background(), kBlue);
    button->setSelected(true);  // key 4 has no background: it stays
    EXPECT_EQ(background(), kBlue);
    // Border and background treat a missing entry differently: the border drops to 0, while the
    // background keeps what the layer already had.
    EXPECT_EQ(borderWidth(), 0.0);

    button->setSelected(false);
    EXPECT_EQ(background(), Color::white());
    button->removeBackgroundColor(ZQButton::kNormal);
    // With the normal entry removed, the update finds nothing to apply and the blue probe
    // survives.
    button->layer()->setBackgroundColor(kBlue);
    button->stateUpdate();
    EXPECT_EQ(background(), kBlue);
}

TEST_F(ZQButtonStates, TheAttributedTitleOfAStateWinsOverItsPlainTitle) {
    // Stores an attributed title for the normal state, next to the plain "Go" from SetUp.
    button->setDefaultTitle("Later");
    EXPECT_EQ(button->title(), "Later");
    const auto attributes = button->attributedTitle().attributes();
    EXPECT_EQ(attributes.font, plat::Font::systemFont(16));
    EXPECT_EQ(attributes.foreground, Color::grey(0.2, 1));
    EXPECT_EQ(attributes.paragraph->alignment, plat::TextAlignment::center);
    // The plain title was only covered, not replaced, so removing the attributed one brings "Go"
    // back.
    button->removeAttributedTitle(ZQButton::kNormal);
    EXPECT_EQ(button->title(), "Go");
}

TEST(ZQButtonRetina, OnlyAScaleOfTwoIsRetinaAndSetsTheHairlineBorder) {
    // The comparison with 2 has a small tolerance: an error of 0.0000005 passes and one of 0.00001
    // does not. A scale of 3 is not Retina here and keeps the full border of 1.
    const struct {
        double scale;
        bool retina;
        double border;
    } cases[] = {{1.0, false, 1.0}, {2.0, true, 0.5}, {2.0000005, true, 0.5}, {2.00001, false, 1.0}, {3.0, false, 1.0}};
    for (const auto& c : cases) {
        plat::Screen::mainScreen()->setBackingScaleFactor(c.scale);
        EXPECT_EQ(ZQButton::isRetina(), c.retina) << c.scale;
        // A new button for each scale, made after the scale is set, because setDefault chooses the
        // border width from the current screen.
        const auto button = ZQButton::create({0, 0, 40, 20});
        button->setDefault();
        EXPECT_EQ(button->layer()->borderWidth(), c.border) << c.scale;
    }
    // The main screen is shared, so a leftover scale would change the borders that other tests
    // expect.
    plat::Screen::reset();
}

TEST(ZQButtonMaking, FromCodeOrFromAnInterfaceItTracksItsBoundsAndFollowsResizes) {
    const std::string name = "ZQButtonInterface";
    controls_test::registerTestInterface(name, [] {
        auto button = std::make_shared<ZQButton>();
        button->setFrame({0, 0, 60, 24});
        return std::vector<plat::ObjectRef>{button};
    });
    const auto fromFile = plat::instantiateFromInterface<ZQButton>(name);
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(name);
    // Both ways of making a button must end in the same set-up, so they share one list of checks.
    for (const auto& button : {fromFile, ZQButton::create({5, 5, 60, 24})}) {
        ASSERT_TRUE(button);
        ASSERT_EQ(button->trackingAreas().size(), 1u);
        EXPECT_EQ(button->trackingAreas().front()->options(), 0x85u);
        EXPECT_EQ(button->trackingAreas().front()->owner(), button);
        EXPECT_FALSE(button->isBordered());
        EXPECT_EQ(button->sendActionOn(), plat::kSendOnLeftMouseDown | plat::kSendOnLeftMouseUp);
        EXPECT_EQ(button->getCornerRadius(), 2.0);
        button->setFrame({0, 0, 90, 30});
        // A resize must replace the tracking area. If the old one stayed, the count would be 2 and
        // the button would still react to its former bounds.
        ASSERT_EQ(button->trackingAreas().size(), 1u);
        // The rectangle is in the button's own coordinates, hence an origin of (0, 0) wherever the
        // button stands.
        EXPECT_EQ(button->trackingAreas().front()->rect(), (plat::Rect{0, 0, 90, 30}));
    }
}

TEST(ZQButtonCellClass, MovesTheStandardTitleRectangleByOnePoint) {
    ZQButtonCell cell;
    plat::ButtonCell standard;
    cell.setAttributedTitle(plat::AttributedString("OK"));
    standard.setAttributedTitle(plat::AttributedString("OK"));
    const plat::Rect bounds{0, 0, 80, 30};
    // Taken from a standard cell with the same title instead of fixed numbers, so the check holds
    // whatever the font measures.
    plat::Rect expected = standard.titleRectForBounds(bounds);
    expected.origin.y -= 1.0;
    EXPECT_EQ(cell.titleRectForBounds(bounds), expected);
}

TEST_F(ButtonWindow, ManualButtonIgnoresClicksOnlyWhileOn) {
    const auto button = place(std::make_shared<ManualButton>(plat::Rect{10, 10, 80, 30}));
    button->setTarget(counter);
    button->setAction("clicked:");
    const struct {
        int state;
        int clicks;
    } cases[] = {{plat::Button::kStateOn, 0}, {plat::Button::kStateOff, 1}, {plat::Button::kStateMixed, 1}};
    for (const auto& c : cases) {
        counter->clicks = 0;
        // Set anew for each case, so a state changed by the previous click cannot carry over.
        button->setState(c.state);
        EventInjector::mouseDown(kInside);
        // The highlight during the press shows whether the button took it at all. In the on state
        // the press is already ignored, not just the action.
        EXPECT_EQ(button->isHighlighted(), c.clicks == 1) << c.state;
        EventInjector::mouseUp(kInside);
        EXPECT_EQ(counter->clicks, c.clicks) << c.state;
    }
}

TEST_F(ButtonWindow, SimpleButtonCallsItsTargetDirectlyEvenDisabledAndNothingWithoutOne) {
    const auto button = place(SimpleButton::create({10, 10, 80, 30}));
    button->setAction("clicked:");
    // A trap: if the button without a target looked along the responder chain, the content view
    // would answer and the count would rise.
    window->contentView()->answerAction("clicked:", [this](const plat::Object*) { ++counter->clicks; });
    EventInjector::mouseDown(kInside);
    EventInjector::mouseUp(kInside);
    EXPECT_EQ(counter->clicks, 0);  // no responder-chain search

    button->setTarget(counter);
    // Disabling does not stop this button: hover, press and click below work as if it were
    // enabled.
    button->setEnabled(false);
    EventInjector::mouseMoved(kInside);
    EXPECT_TRUE(button->hover());
    EventInjector::mouseDown(kInside);
    EXPECT_TRUE(button->down());
    // Ends press and hover alike, and sends nothing because the pointer is outside.
    EventInjector::mouseUp(kOutside);
    EXPECT_EQ(counter->clicks, 0);
    EXPECT_FALSE(button->down());
    EXPECT_FALSE(button->hover());
    // No move comes first: a press counts without a hover before it.
    EventInjector::mouseDown(kInside);
    EventInjector::mouseUp(kInside);
    EXPECT_EQ(counter->clicks, 1);
}

TEST(SimpleButtonDrawing, TheOutlineTakesTheColourOfTheStateInOrder) {
    const auto button = SimpleButton::create({0, 0, 40, 20});
    button->normalColor = kBlue;
    button->hoverColor = kRed;
    button->downColor = kGreen;
    button->corner = 4;
    EXPECT_EQ(button->stateColor(), kBlue);
    // Needs no window, since the event methods are called directly with empty events.
    button->mouseEntered({});
    EXPECT_EQ(button->stateColor(), kRed);
    // The hover is still on, so green shows that pressed comes before hover.
    button->mouseDown({});
    EXPECT_EQ(button->stateColor(), kGreen);
    // Disabled comes before pressed. No colour is set for it, and the result is no colour rather
    // than that of a lower state.
    button->setEnabled(false);
    EXPECT_EQ(button->stateColor(), std::nullopt);  // no fallback

    // The press was never released, so the enabled button is drawn in the pressed colour.
    button->setEnabled(true);
    const plat::Image image = plat::renderView(*button, 1);
    test::PixelCheck check(image, "simple_button_pressed");
    // x = 20 is on the straight part of the edge, away from the rounded corners. The wide
    // tolerance leaves room for the blending of a thin line.
    check.expect(20, 0, 0xFF00FF00, 40);  // the top edge of the outline
    check.expect(20, 10, 0);              // inside: not filled
}

class BGButtonSwatch : public ButtonWindow, public BGButtonDelegate {
protected:
    void colorSelected(BGButton& button) override { picked.push_back(&button); }
    Color shown() const { return swatch->backgroundView()->layer()->backgroundColor(); }

    std::shared_ptr<BGButton> swatch = BGButton::create({10, 10, 80, 30});
    // Bare pointers, used only to compare which button reported itself.
    std::vector<BGButton*> picked;
};

TEST_F(BGButtonSwatch, ASelectedSwatchShowsThePressedColourAndNoColourKeepsThePrevious) {
    swatch->setNormalColor(kBlue);
    swatch->setDownColor(kGreen);
    swatch->redraw();
    EXPECT_EQ(shown(), kBlue);
    swatch->setSelected(true);
    swatch->redraw();
    EXPECT_EQ(shown(), kGreen);
    swatch->setSelected(false);
    // Green is left over from the selection. Had the button fallen back to its normal colour, blue
    // would show.
    swatch->setHover(true);  // no hover colour
    swatch->redraw();
    EXPECT_EQ(shown(), kGreen);
    swatch->setEnabled(false);
    swatch->setDisableColor(kRed);
    swatch->redraw();
    // Hover is still on, so red also shows that disabled comes before it.
    EXPECT_EQ(shown(), kRed);
}

TEST_F(BGButtonSwatch, TheCoverFollowsSelectionAndIsCentredHalfAPointLow) {
    const auto cover = std::make_shared<plat::Image>(plat::Size{10, 10}, 1.0);
    const auto selectedCover = std::make_shared<plat::Image>(plat::Size{12, 12}, 1.0);
    const std::string name = "BGButtonInterface";
    controls_test::registerTestInterface(name, [&] {
        auto button = std::make_shared<BGButton>();
        button->setFrame({0, 0, 40, 20});
        button->setSelectedCoverImage(selectedCover);
        // Set after the larger selected cover, yet the view below keeps the 12 × 12 size.
        button->setCoverImage(cover);
        return std::vector<plat::ObjectRef>{button};
    });
    const auto fromFile = plat::instantiateFromInterface<BGButton>(name);
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(name);
    ASSERT_TRUE(fromFile);
    // Centred for 12 × 12 in 40 × 20: x is (40 − 12) ÷ 2 = 14, and y is (20 − 12) ÷ 2 = 4, less
    // the half point.
    EXPECT_EQ(fromFile->coverImageView()->frame(), (plat::Rect{14, 3.5, 12, 12}));
    EXPECT_EQ(fromFile->trackingAreas().front()->options(), 0x47u);
    fromFile->redraw();
    EXPECT_EQ(fromFile->coverImageView()->image(), cover);
    fromFile->setSelected(true);
    fromFile->redraw();
    EXPECT_EQ(fromFile->coverImageView()->image(), selectedCover);
}

TEST_F(BGButtonSwatch, AClickInsideTellsTheDelegateAndOneOutsideDoesNot) {
    place(swatch);
    // The test framework owns the fixture, so this pointer has a deleter that does nothing; a
    // normal one would delete the fixture a second time.
    const auto self = std::shared_ptr<BGButtonDelegate>(this, [](BGButtonDelegate*) {});
    swatch->delegate = self;
    EventInjector::mouseMoved(kInside);
    EXPECT_TRUE(swatch->isHover());
    EventInjector::mouseDown(kInside);
    EXPECT_TRUE(swatch->isDown());
    EventInjector::mouseUp(kOutside);
    EXPECT_FALSE(swatch->isDown());
    EXPECT_TRUE(picked.empty());
    EventInjector::mouseDown(kInside);
    EventInjector::mouseUp(kInside);
    // One entry for two presses: the release outside told the delegate nothing.
    EXPECT_EQ(picked, std::vector<BGButton*>{swatch.get()});
}

}  // namespace
