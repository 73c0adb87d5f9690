/*
 * Checks how image buttons choose their image, opacity and title colour from their state, and when
 * they call back. The window tests inject pointer events at a button on screen and read its image,
 * flags and callback counts; the others set the state directly or render the view to pixels.
 * Images of one plain colour stand for the states, so that a wrong choice shows as a wrong image
 * or pixel. The title tests replace the kit's text hooks with fixed measures and a record of what
 * was drawn, which makes their layout independent of fonts.
 */
#include "ControlsFixture.h"
#include "PaintedImages.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/StatusButton.h"
#include "platform/graphics/TextHooks.h"
#include "platform/view/Cursor.h"
#include "platform/view/PixelCheck.h"
#include "platform/view/ViewRenderer.h"

// Named, not anonymous: the unity build puts the test files of this folder
// in one translation unit.
namespace image_buttons_test {

using controls_test::ControlsTest;
using controls_test::solid;
using plat::Color;
using plat::EventInjector;

// The opaque colours come back from a rendered view as 0xAARRGGBB pixels: red as 0xFFFF0000, blue
// as 0xFF0000FF.
const Color kRed{1, 0, 0, 1};
const Color kGreen{0, 1, 0, 1};
const Color kBlue{0, 0, 1, 1};
const Color kGrey = Color::grey(0.5, 1);

// A click target that counts the "clicked:" actions it answers.
class ActionCounter : public plat::Responder {
public:
    ActionCounter() {
        answerAction("clicked:", [this](const plat::Object*) { ++clicks; });
    }
    int clicks = 0;
};

/// One image per state, each its own colour, so a test names the state by
/// the image.
template <class Button>
void giveImages(Button& button) {
    // The fields are assigned before `updateImage` or a state setter is called, which then picks
    // among them.
    button.normalImage = solid({10, 10}, kGrey);
    button.hoverImage = solid({10, 10}, kBlue);
    button.downImage = solid({10, 10}, kGreen);
    button.disableImage = solid({10, 10}, kRed);
}

/// A key window at (100, 100) holding a `PolymButton` at (10, 10, 80, 30):
/// on the screen x 110 to 190, y 110 to 140.
class PolymButtonWindow : public ControlsTest {
protected:
    // The images go in before `updateImage`, so that each test starts with the normal image
    // showing. The base set-up runs first, as the window is made on top of it.
    void SetUp() override {
        ControlsTest::SetUp();
        window = keyWindow({200, 100});
        window->contentView()->addSubview(button);
        giveImages(*button);
        button->updateImage();
        button->setTarget(counter);
        button->setAction("clicked:");
        // Each call is written down with its hover flag, so a test can check the number and order
        // of the calls as well as the last value.
        button->mouseAction = [this](PolymButton& sender, bool hover) {
            EXPECT_EQ(&sender, button.get());
            hovers.push_back(hover);
        };
    }

    // The middle of the button: (40, 15) from its corner.
    static constexpr plat::Point kInside{150, 125};
    // Right of the bounds by 5 points: inside the tracking area's margin of 7.
    static constexpr plat::Point kInMargin{195, 125};
    // Still over the window, which spans x 100 to 300 and y 100 to 200, but beyond the button's
    // tracking area, which ends at x 197 and y 145.
    static constexpr plat::Point kOutside{250, 180};

    std::shared_ptr<plat::Window> window;
    std::shared_ptr<PolymButton> button = PolymButton::create({10, 10, 80, 30});
    std::shared_ptr<ActionCounter> counter = std::make_shared<ActionCounter>();
    std::vector<bool> hovers;
};

// The tracking area is larger than the button, so events arrive from the margin too, and the
// button has to compare the point with its own bounds. The first move into the margin reports
// false twice, the move inside true, and the move back false.
TEST_F(PolymButtonWindow, ThePointerInTheMarginKeepsNormalAndInsideTheBoundsHovers) {
    EventInjector::mouseMoved(kInMargin);
    EXPECT_FALSE(button->hover());
    EXPECT_EQ(button->image(), button->normalImage);
    EventInjector::mouseMoved(kInside);
    EXPECT_TRUE(button->hover());
    EXPECT_EQ(button->image(), button->hoverImage);
    EventInjector::mouseMoved(kInMargin);
    EXPECT_EQ(button->image(), button->normalImage);
    // Entering the area is an entry and a move, and each tells.
    EXPECT_EQ(hovers, (std::vector<bool>{false, false, true, false}));
    EventInjector::mouseMoved(kOutside);
    EXPECT_EQ(hovers.size(), 4u) << "leaving the area is no move";
}

TEST_F(PolymButtonWindow, TheHoveredButtonShowsThePointingHand) {
    // Sets a different cursor first, so that a pointing hand left over from earlier cannot pass
    // the test.
    plat::Cursor::arrow()->set();
    EventInjector::mouseMoved(kInside);
    EXPECT_EQ(plat::Cursor::current(), plat::Cursor::pointingHand());
}

TEST_F(PolymButtonWindow, AReleaseInsideCallsTheTargetAndNothingElseSends) {
    // A second responder for the same action, up the chain from the button. It adds 100, so an
    // action that went through the chain could not be mistaken for the one call to the target.
    window->contentView()->answerAction("clicked:", [this](const plat::Object*) { counter->clicks += 100; });
    EventInjector::mouseMoved(kInside);
    EventInjector::mouseDown(kInside);
    EXPECT_TRUE(button->down());
    EXPECT_EQ(button->image(), button->downImage);
    EventInjector::mouseUp(kInside);
    EXPECT_FALSE(button->down());
    EXPECT_EQ(button->image(), button->hoverImage);
    EXPECT_EQ(counter->clicks, 1);

    EventInjector::mouseDown(kInside);
    EventInjector::mouseUp(kOutside);
    EXPECT_EQ(counter->clicks, 1) << "a release outside sends nothing";

    // With no target, a control could look for a responder that answers the action, and the
    // content view would add 100; the count has to stay at 1.
    button->setTarget(nullptr);
    EventInjector::mouseDown(kInside);
    EventInjector::mouseUp(kInside);
    EXPECT_EQ(counter->clicks, 1) << "no target: no search of the responder chain";
}

TEST_F(PolymButtonWindow, ARightClickAppliesOnlyThePressedAlphaAndCallsTheRightAction) {
    button->downAlpha = 0.4;
    int rightClicks = 0;
    button->rightAction = [&](PolymButton& sender) {
        EXPECT_EQ(&sender, button.get());
        ++rightClicks;
    };
    // No pointer move came before, so the button is not hovered and the normal image is showing.
    // The press sets `down` and the alpha, but does not bring up the green pressed image as a left
    // press would.
    EventInjector::rightMouseDown(kInside);
    EXPECT_TRUE(button->down());
    EXPECT_EQ(button->alphaValue(), 0.4);
    EXPECT_EQ(button->image(), button->normalImage);
    EventInjector::rightMouseUp(kInside);
    EXPECT_FALSE(button->down());
    EXPECT_EQ(rightClicks, 1);
    EventInjector::rightMouseDown(kInside);
    EventInjector::rightMouseUp(kOutside);
    EXPECT_EQ(rightClicks, 1);
    EXPECT_EQ(counter->clicks, 0);
}

// While disabled, the button ignores moves and clicks and keeps its disabled image. Enabling it
// does not look up where the pointer is: the normal image shows, though the pointer is still over
// the button, until the next move brings the hover back.
TEST_F(PolymButtonWindow, DisabledItShowsItsDisabledImageAndEnabledTheNormalUntilThePointerMoves) {
    EventInjector::mouseMoved(kInside);
    button->setEnabled(false);
    EXPECT_EQ(button->image(), button->disableImage);
    EventInjector::mouseMoved({151, 125});
    EventInjector::mouseDown(kInside);
    EXPECT_EQ(button->image(), button->disableImage);
    EventInjector::mouseUp(kInside);
    EXPECT_EQ(counter->clicks, 0);

    button->setEnabled(true);
    EXPECT_EQ(button->image(), button->normalImage);
    EventInjector::mouseMoved(kInside);
    EXPECT_EQ(button->image(), button->hoverImage);
}

// No pointer event comes between hiding and showing, so the hover has to be dropped by the change
// of visibility itself.
TEST_F(PolymButtonWindow, AHoveredButtonHiddenAndShownAgainShowsTheNormalImage) {
    EventInjector::mouseMoved(kInside);
    button->setHidden(true);
    button->setHidden(false);
    EXPECT_FALSE(button->hover());
    EXPECT_EQ(button->image(), button->normalImage);
}

TEST_F(PolymButtonWindow, ALeftPressReachesTheSuperviewFirstWhenAskedEvenDisabled) {
    const auto holder = std::make_shared<test::RecordingView>(plat::Rect{0, 0, 200, 100});
    window->contentView()->addSubview(holder);
    // Moves the button from the content view into the holder. The holder starts at the content
    // view's origin, so the button keeps its place on screen and `kInside` still hits it.
    holder->addSubview(button);
    for (const bool forward : {false, true}) {
        holder->log.clear();
        button->hitTestMouseDownToSuperView = forward;
        button->setEnabled(false);
        EventInjector::mouseDown(kInside);
        EventInjector::mouseUp(kInside);
        // Only the press is passed on: the release that follows leaves no "up" in the holder's
        // log. Without the flag the holder hears nothing, even though the button is disabled.
        EXPECT_EQ(holder->log, forward ? std::vector<std::string>{"down"} : std::vector<std::string>{}) << forward;
        EXPECT_FALSE(button->down());
    }
}

// The rows fix the order in which states win: disabled over pressed, and pressed over hovered. The
// fourth row, for example, is pressed and hovered but disabled, and gets the disabled image and
// 0.6. The mixed state uses the second set, as the on state does. Every image and alpha is
// different, so a mix-up between two states cannot pass.
TEST(PolymButtonStates, TheStatePicksImageAndAlphaAndTheOnStateItsSecondSet) {
    const auto box = PolymCheckBox::create({0, 0, 40, 20});
    giveImages(*box);
    box->selectNormalImage = solid({10, 10}, Color::white());
    box->selectHoverImage = solid({10, 10}, Color::black());
    box->selectDownImage = solid({10, 10}, Color{1, 1, 0, 1});
    box->selectDisableImage = solid({10, 10}, Color{0, 1, 1, 1});
    box->normalAlpha = 0.9;
    box->hoverAlpha = 0.8;
    box->downAlpha = 0.7;
    box->disableAlpha = 0.6;
    box->selectedNormalAlpha = 0.5;
    box->selectedHoverAlpha = 0.4;
    box->selectedDownAlpha = 0.3;
    box->selectedDisableAlpha = 0.2;
    const struct {
        int state;
        bool enabled, down, hover;
        std::shared_ptr<plat::Image> image;
        double alpha;
    } cases[] = {
        {plat::Button::kStateOff, true, false, false, box->normalImage, 0.9},
        {plat::Button::kStateOff, true, false, true, box->hoverImage, 0.8},
        {plat::Button::kStateOff, true, true, true, box->downImage, 0.7},
        {plat::Button::kStateOff, false, true, true, box->disableImage, 0.6},
        {plat::Button::kStateOn, true, false, false, box->selectNormalImage, 0.5},
        {plat::Button::kStateOn, true, false, true, box->selectHoverImage, 0.4},
        {plat::Button::kStateMixed, true, true, false, box->selectDownImage, 0.3},
        {plat::Button::kStateMixed, false, false, false, box->selectDisableImage, 0.2},
    };
    for (const auto& c : cases) {
        // `updateImage` is not called here: the setters have to bring the image and alpha up to
        // date by themselves.
        box->setEnabled(c.enabled);
        box->setDown(c.down);
        box->setHover(c.hover);
        box->setState(c.state);
        EXPECT_EQ(box->image(), c.image) << c.state << c.enabled << c.down << c.hover;
        EXPECT_EQ(box->alphaValue(), c.alpha) << c.state << c.enabled << c.down << c.hover;
    }
}

// An unset image or alpha means "leave it as it is" on a plain button, so what shows can depend on
// the state before. The check box differs for its image: turned on without a selected image, it
// shows none and does not keep the normal one.
TEST(PolymButtonStates, AStateWithoutImageOrAlphaKeepsTheLastOnAButtonButNotTheCheckBoxImage) {
    const auto button = PolymButton::create({0, 0, 40, 20});
    button->normalImage = solid({10, 10}, kGrey);
    button->hoverAlpha = 0.5;
    button->updateImage();
    button->setHover(true);
    button->updateImage();
    EXPECT_EQ(button->image(), button->normalImage) << "no hover image: the last stays";
    EXPECT_EQ(button->alphaValue(), 0.5);
    button->setHover(false);
    button->updateImage();
    EXPECT_EQ(button->alphaValue(), 0.5) << "no normal alpha: the hover alpha stays";

    // Clears the redisplay left pending by the changes above, so that the flag read next comes
    // from `setHover` alone.
    button->displayIfNeeded();
    button->setHover(false);
    EXPECT_FALSE(button->needsDisplay()) << "no change, no redisplay";
    button->setHover(true);
    EXPECT_TRUE(button->needsDisplay());

    const auto box = PolymCheckBox::create({0, 0, 40, 20});
    box->normalImage = solid({10, 10}, kGrey);
    box->updateImage();
    box->setState(plat::Button::kStateOn);
    EXPECT_EQ(box->image(), nullptr);
}

TEST(PolymButtonMaking, FromCodeOrAnInterfaceItTracksBeyondItsBoundsAndCallsTheNamedObject) {
    // Keeps the buttons it is called with, so the test sees both which button woke and that it did
    // so once.
    struct Listener : ZQNSObjectNibInterface {
        void zqAwakeFromNibCallback(ZQMacButton& button) override { woke.push_back(&button); }
        std::vector<ZQMacButton*> woke;
    };
    const auto listener = std::make_shared<Listener>();
    const auto normal = solid({10, 10}, kGrey);
    const std::string name = "PolymButtonInterface";
    controls_test::registerTestInterface(name, [&] {
        auto button = std::make_shared<PolymButton>();
        button->setFrame({0, 0, 80, 30});
        button->normalImage = normal;
        // The listener has to be in place before the object leaves the builder, because the
        // callback comes while the interface is being loaded.
        button->zqNibInterface = listener;
        return std::vector<plat::ObjectRef>{button};
    });
    const auto fromFile = plat::instantiateFromInterface<PolymButton>(name);
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(name);
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(listener->woke, std::vector<ZQMacButton*>{fromFile.get()});
    EXPECT_EQ(fromFile->image(), normal);

    for (const auto& button : {fromFile, PolymButton::create({5, 5, 80, 30})}) {
        EXPECT_FALSE(button->isBordered());
        EXPECT_FALSE(button->layer());
        EXPECT_TRUE(button->isFlipped());
        ASSERT_EQ(button->trackingAreas().size(), 1u);
        EXPECT_EQ(button->trackingAreas().front()->options(), 0x87u);
        // The area reaches 7 points past the left and right edges and 5 past the top and bottom:
        // 80 + 14 = 94 and 30 + 10 = 40. After the resize to 100 × 20 it is 114 × 30, and the
        // count of one shows that the old area was replaced and not added to.
        EXPECT_EQ(button->trackingAreas().front()->rect(), (plat::Rect{-7, -5, 94, 40}));
        button->setFrame({0, 0, 100, 20});
        ASSERT_EQ(button->trackingAreas().size(), 1u);
        EXPECT_EQ(button->trackingAreas().front()->rect(), (plat::Rect{-7, -5, 114, 30}));
    }
}

/// Text measured and drawn through the kit's hooks: a title is 30.6 × 12
/// points and the drawing is written down.
class TitleDrawing : public ::testing::Test {
protected:
    // The sizes are picked to show the rounding. An image 9 high in a button 30 high leaves a half
    // point above it, and a title 30.6 wide leaves a fraction in the fitted width. The draw hook
    // paints nothing, so the rendered pixels show the image alone.
    void SetUp() override {
        plat::setTextHooks({[](const plat::AttributedString&, const plat::Font&) {
                                return plat::Size{30.6, 12};
                            },
                            [this](plat::GraphicsContext&, const plat::AttributedString& text, const plat::Rect& rect,
                                   const plat::Font&, const Color&) {
                                drawn.push_back({text.string(), rect, *text.attributes().foreground});
                            }});
        button->normalImage = solid({10, 9}, kRed);
        button->updateImage();
        button->imageSpace = 4;
        button->bottomSizeSpace = 2;
        button->normalTextColor = kBlue;
    }
    // The draw hook captures this fixture, so it must be removed before the fixture is destroyed.
    void TearDown() override { plat::setTextHooks({}); }

    struct Drawn {
        std::string text;
        plat::Rect rect;
        Color color;
    };
    std::vector<Drawn> drawn;
    std::shared_ptr<PolymButton> button = PolymButton::create({0, 0, 80, 30});
};

// On the left the image is at 0 and the title after it and the space, at 10 + 4 = 14. On the right
// the image ends at the edge, at 80 − 10 = 70, and the title starts at 0. `NoImage` still paints
// the image at 0 and puts the title at 4, the space alone.
TEST_F(TitleDrawing, TheImageAndTheTitleSitBySideAsThePositionSays) {
    button->setTitleText("Title");
    const struct {
        plat::ImagePosition position;
        int imageX;
        double titleX;
    } cases[] = {
        {plat::ImagePosition::ImageLeft, 0, 14},
        {plat::ImagePosition::ImageRight, 70, 0},
        {plat::ImagePosition::NoImage, 0, 4},
    };
    for (const auto& c : cases) {
        drawn.clear();
        button->setImagePosition(c.position);
        const plat::Image image = plat::renderView(*button, 1);
        test::PixelCheck check(image, "polym_button_" + std::to_string(static_cast<int>(c.position)));
        // (30 − 9) × 0.5 = 10.5 rounds to 11, from the top.
        check.expect(c.imageX + 1, 11, 0xFFFF0000);
        // The image fills rows 11 to 19, so row 19 is its last and rows 10 and 20 must be clear.
        check.expect(c.imageX + 8, 19, 0xFFFF0000);
        check.expect(c.imageX + 1, 10, 0);
        check.expect(c.imageX + 1, 20, 0);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].text, "Title");
        EXPECT_EQ(drawn[0].color, kBlue);
        // 2 + (30 − 12) × 0.5, not rounded.
        EXPECT_EQ(drawn[0].rect, (plat::Rect{c.titleX, 11, 30.6, 12}));
    }
}

TEST_F(TitleDrawing, TheTitleTakesTheColourOfTheStateAndNoColourDrawsOnlyTheImage) {
    button->setTitleText("Title");
    button->hoverTextColor = kGreen;
    button->setHover(true);
    plat::renderView(*button, 1);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].color, kGreen);

    drawn.clear();
    button->setDown(true);  // no pressed colour: the hover colour stays
    plat::renderView(*button, 1);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].color, kGreen);

    drawn.clear();
    // Unlike the missing pressed colour above, a missing normal colour does not fall back on the
    // hover colour, which is still set: no title is drawn.
    button->normalTextColor.reset();
    button->setHover(false);
    button->setDown(false);
    const plat::Image image = plat::renderView(*button, 1);
    EXPECT_TRUE(drawn.empty());
    test::PixelCheck(image, "polym_button_no_title").expect(1, 11, 0xFFFF0000);
}

// The sum 10 + 4 + 30.6 = 44.6 is cut to 44, not rounded up to 45. The left position comes last
// because it narrows the frame, while the other two expect the 80 the button was made with.
TEST_F(TitleDrawing, FitToSizeFollowsTheTitleOnlyWithTheImageOnTheLeft) {
    button->fitToSize = true;
    const struct {
        plat::ImagePosition position;
        double width;
    } cases[] = {{plat::ImagePosition::ImageRight, 80},
                 {plat::ImagePosition::NoImage, 80},
                 {plat::ImagePosition::ImageLeft, 44}};  // 10 + 4 + 30.6, whole points
    for (const auto& c : cases) {
        button->setImagePosition(c.position);
        // The fit happens when the title is set, so the position has to be chosen first. The
        // tracking area follows the new width, 44 + 14 = 58.
        button->setTitleText("Title");
        EXPECT_EQ(button->frame(), (plat::Rect{0, 0, c.width, 30})) << static_cast<int>(c.position);
        EXPECT_EQ(button->trackingAreas().front()->rect().width(), c.width + 14);
    }
}

TEST(StatusButtonFrames, TheIndexPicksAFrameOfTheStripAndABadCountKeepsTheImage) {
    const auto button = StatusButton::create({0, 0, 20, 20});
    button->normalImage = controls_test::strip({20, 20}, {kRed, kGreen, kBlue, kGrey});
    button->setStatusCount(4);
    // The strip is 80 wide and holds four frames of 20, so index 2 is the blue one from x 40 to
    // 60. Both corners are checked, since a cut that was off would bring in a neighbour's colour
    // there.
    button->setStatusIndex(2);
    ASSERT_TRUE(button->image());
    EXPECT_EQ(button->image()->size(), (plat::Size{20, 20}));
    {
        const plat::Image image = plat::renderView(*button, 1);
        test::PixelCheck check(image, "status_button_third");
        check.expect(0, 0, 0xFF0000FF);
        check.expect(19, 19, 0xFF0000FF);
    }
    const auto shown = button->image();
    // No frames at all, an index one past the last, and one well beyond it. Each has to leave the
    // very same image object in place.
    const struct {
        std::size_t count;
        std::size_t index;
    } bad[] = {{0, 0}, {4, 4}, {4, 9}};
    for (const auto& c : bad) {
        button->setStatusCount(c.count);
        button->setStatusIndex(c.index);
        EXPECT_EQ(button->image(), shown) << c.count << " " << c.index;
    }
}

TEST(StatusButtonFrames, FromAnInterfaceItStartsAtTheFirstFrameWithoutAlpha) {
    const std::string name = "StatusButtonInterface";
    controls_test::registerTestInterface(name, [] {
        auto button = std::make_shared<StatusButton>();
        button->setFrame({0, 0, 20, 20});
        button->normalImage = controls_test::strip({20, 20}, {kRed, kGreen});
        // Set to show that it is not applied: the loaded button stays at alpha 1 and its pixel is
        // fully opaque.
        button->normalAlpha = 0.5;
        button->setStatusCount(2);
        return std::vector<plat::ObjectRef>{button};
    });
    const auto button = plat::instantiateFromInterface<StatusButton>(name);
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(name);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->statusIndex(), 0u);
    EXPECT_EQ(button->alphaValue(), 1.0);
    const plat::Image image = plat::renderView(*button, 1);
    test::PixelCheck(image, "status_button_first").expect(10, 10, 0xFFFF0000);
}

}  // namespace image_buttons_test
