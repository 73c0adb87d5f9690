/*
 * Checks where tips and HUD panels stand, how they fade, how long they stay and which clicks they
 * let through, in a 400 × 300 window on a clock the tests move by hand. A shared fixture puts a
 * press counter beneath the overlays, so a swallowed click shows up as an unchanged count. Tests
 * show an overlay through the tips manager or the HUD's static calls, advance the time, then read
 * back frames, alpha, superviews or rendered pixels. Expected panel sizes come either from
 * measuring the text separately or from the HUD's own size rule, which has its own test. The tips
 * manager and the list of shown panels outlive a single test, so teardown hides both.
 */
#include "ControlsFixture.h"
#include "foundation/controls/FNHUD.h"
#include "foundation/controls/HUDNoMouseView.h"
#include "foundation/controls/TipsManager.h"
#include "foundation/controls/TipsView.h"
#include "platform/controls/ImageView.h"
#include "platform/controls/ProgressIndicator.h"
#include "platform/controls/TextField.h"
#include "platform/files/Bundle.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/view/PixelCheck.h"
#include "platform/view/ViewRenderer.h"
#include "support/TempDir.h"

#include <algorithm>

namespace {

using controls_test::ControlsTest;
using plat::Color;
using plat::EventInjector;
using plat::Rect;

/// Counts the left presses that reach it.
class PressCounter : public plat::View {
public:
    using View::View;
    void mouseDown(const plat::Event& /*event*/) override { ++presses; }
    int presses = 0;
};

/// A key window at (100, 100) whose 400 × 300 content is white, with a
/// press counter filling it.
class OverlayWindow : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        window = keyWindow({400, 300});
        content = window->contentView();
        content->setWantsLayer(true);
        content->layer()->setBackgroundColor(Color::white());
        // Added before any overlay, so tips and panels put into the content later lie above it.
        content->addSubview(beneath);
    }
    void TearDown() override {
        TipsManager::shared().hide();
        FNHUD::hide();
        ControlsTest::TearDown();
        // A panel still listed here would carry over into the next test, whose counts of shown
        // panels rely on starting from none.
        EXPECT_TRUE(FNHUD::shownPanels().empty());
    }
    void click(const plat::Point& inContent) {
        // Events take screen points, so the window's origin is added: (200, 150) in the content is
        // pressed at (300, 250).
        EventInjector::mouseDown({100 + inContent.x, 100 + inContent.y});
        EventInjector::mouseUp({100 + inContent.x, 100 + inContent.y});
    }

    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::View> content;
    std::shared_ptr<PressCounter> beneath = std::make_shared<PressCounter>(Rect{0, 0, 400, 300});
};

// ---- Tips ----

std::shared_ptr<TipsView> tipOf(double width, double height, double duration) {
    auto tip = TipsView::create({0, 0, width, height});
    tip->setBackgroundColor({1, 0, 0, 1});
    tip->setCorner(4);
    tip->setTextColor(Color::white());
    tip->setText("hi");
    // Passed on unchanged, so a caller can also ask for a zero duration.
    tip->setDuration(duration);
    return tip;
}

using Tips = OverlayWindow;

TEST_F(Tips, ATipIsCentredUnroundedAndStaysCentredWhileItsParentResizes) {
    // Odd sides make the centring land on halves: (201 - 40) / 2 = 80.5 and (101 - 20) / 2 = 40.5.
    // A rounded origin would fail here.
    auto parent = std::make_shared<plat::View>(Rect{0, 0, 201, 101});
    content->addSubview(parent);
    const auto tip = tipOf(40, 20, 5);
    TipsManager::shared().showTips(tip, parent);
    EXPECT_EQ(tip->superview(), parent);
    EXPECT_EQ(tip->frame(), (Rect{80.5, 40.5, 40, 20}));
    EXPECT_FALSE(tip->isHidden());
    // The label is centred in the bubble, the bubble's look on its layer.
    const Rect label = tip->textField()->frame();
    EXPECT_DOUBLE_EQ(label.midX(), 20);
    EXPECT_DOUBLE_EQ(label.midY(), 10);
    EXPECT_EQ(tip->cornerLayer()->backgroundColor(), (Color{1, 0, 0, 1}));
    EXPECT_EQ(tip->cornerLayer()->cornerRadius(), 4);
    EXPECT_EQ(tip->cornerLayer()->frame(), (Rect{0, 0, 40, 20}));

    // The tip keeps its size and only its origin moves: (300 - 40) / 2 = 130 and (51 - 20) / 2 =
    // 15.5.
    parent->setFrameSize({300, 51});
    EXPECT_EQ(tip->frame().origin, (plat::Point{130, 15.5}));
    advance(0.25);  // the bubble's layer takes its colour

    // Image rows count from the top while view points count from the bottom. The parent has no
    // background of its own, so a pixel outside the bubble's rounded shape stays fully
    // transparent.
    const plat::Image image = plat::renderView(*parent, 1);
    test::PixelCheck check(image, "tip_bubble");
    check.expect(150 - 16, 25, 0xFFFF0000);  // the bubble, left of its text
    check.expect(130, 51 - 15 - 1, 0);       // its rounded corner is cut off
}

TEST_F(Tips, ATipFadesAfterItsDurationThenLeavesAndANewOneStaysItsOwnFullTime) {
    auto& manager = TipsManager::shared();
    const auto first = tipOf(40, 20, 2);
    const auto second = tipOf(40, 20, 2);
    manager.showTips(first, content);
    advanceTo(1);
    // Replacing the first tip at 1 s must also drop its timer, which would have fired at 2 s. The
    // second tip's own 2 s then end at 3 s.
    manager.showTips(second, content);
    EXPECT_FALSE(first->superview());
    EXPECT_EQ(manager.showingTips(), second);
    // The fade starts at 3 s and takes 0.25 s, so 3.125 is its middle and at 3.25 the tip is
    // already out of its superview.
    const struct {
        double at;
        bool shown;
        double alpha;
    } steps[] = {{2.9, true, 1}, {3.0, true, 1}, {3.125, true, 0.5}, {3.25, false, 0}};
    for (const auto& step : steps) {
        advanceTo(step.at);
        EXPECT_EQ(second->superview() != nullptr, step.shown) << step.at;
        // The wide tolerance leaves the curve open: halfway, any alpha from 0.01 to 0.99 passes,
        // which still proves that the fade has begun and not ended.
        EXPECT_NEAR(second->alphaValue(), step.alpha, 0.49) << step.at;  // fading, on the default curve
    }
    EXPECT_FALSE(manager.showingTips());
    EXPECT_FALSE(manager.delayTimer());

    // Shown again, it is visible again.
    manager.showTips(second, content);
    // The fade left this same view at alpha 0, so showing it again has to reset the alpha.
    EXPECT_EQ(second->alphaValue(), 1);
    EXPECT_FALSE(second->isHidden());
    manager.hide();
    EXPECT_FALSE(second->superview());
    EXPECT_FALSE(manager.showingTips());
}

TEST_F(Tips, NoParentShowsNothingAndNoDurationHidesAtTheNextTurn) {
    auto& manager = TipsManager::shared();
    const auto tip = tipOf(40, 20, 0);
    manager.showTips(tip, nullptr);
    EXPECT_FALSE(manager.showingTips());
    EXPECT_FALSE(tip->superview());

    tip->setDuration(-3);
    manager.showTips(tip, content);
    EXPECT_EQ(tip->superview(), content);
    // Moving by no time runs the timer that is already due and starts the fade; the next 0.25 s
    // finish it.
    advance(0);
    advance(0.25);
    EXPECT_FALSE(tip->superview());
    EXPECT_FALSE(manager.showingTips());
}

// ---- HUD ----

plat::Size measured(const std::string& message) {
    // Measures the bare text with the HUD's font in a 320 × 240 box, without margins, so that
    // expected sizes can be built up from it.
    plat::TextAttributes attributes;
    attributes.font = FNHUD::messageFont();
    return plat::AttributedString(message, attributes)
        .boundingRect({320, 240}, plat::kUsesLineFragmentOrigin | plat::kUsesFontLeading)
        .size;
}

/// The panel inside a container.
std::shared_ptr<plat::View> panelOf(const std::shared_ptr<plat::View>& container) {
    // A message panel is itself the shown view, whereas a loading panel sits as the first subview
    // of a container that covers the parent. An empty container gives null.
    if (dynamic_cast<FNHUD*>(container.get())) return container;
    return container->subviews().empty() ? nullptr : container->subviews().front();
}

TEST(FNHUDSize, TheRuleAddsMarginsToTheTextAndRoomForAnImage) {
    const plat::Size ok = measured("OK");
    // Below 120 the text plus 40 of margins stays under the minimum width of 160, so the fixed
    // widths and the x of (400 - 160) / 2 = 120 hold whatever the font measures.
    ASSERT_LT(ok.width, 120);
    ASSERT_GT(ok.height, 10);
    EXPECT_EQ(FNHUD::calcRectWithMessage("OK", false, {400, 300}),
              (Rect{120, (300 - 40 - ok.height) / 2, 160, 40 + ok.height}));
    // The 98 is 20 below the text, 10 between text and image, 48 for the image and 20 above it.
    EXPECT_EQ(FNHUD::calcRectWithMessage("OK", true, {400, 300}).size, (plat::Size{160, 98 + ok.height}));
    // An empty message takes the minimum width.
    EXPECT_EQ(FNHUD::calcRectWithMessage("", false, {400, 300}).width(), 160);
    // A long one wraps within 320 points.
    const std::string longMessage(120, 'w');
    const std::string words = [] {
        std::string text;
        for (int i = 0; i < 60; ++i) text += "word ";
        return text;
    }();
    // The widest panel is 320 of text plus 40 of margins, 360 in all; the height bound asks for
    // more than three lines.
    const Rect wrapped = FNHUD::calcRectWithMessage(words, false, {400, 300});
    EXPECT_LE(wrapped.width(), 360);
    EXPECT_GT(wrapped.width(), 300);
    EXPECT_GT(wrapped.height(), 40 + 3 * ok.height);
}

using HUD = OverlayWindow;

TEST_F(HUD, ALoadingPanelFadesInWithAWhiteSpinnerAndSwallowsClicksUntilHidden) {
    FNHUD::showLoading("Loading", content);
    ASSERT_EQ(FNHUD::shownPanels().size(), 1u);
    const auto container = FNHUD::shownPanels().front();
    ASSERT_TRUE(dynamic_cast<HUDNoMouseView*>(container.get()));
    EXPECT_EQ(container->frame(), content->bounds());
    EXPECT_EQ(container->autoresizingMask(), plat::kViewWidthSizable | plat::kViewHeightSizable);
    // The panel is already in place but transparent, since the fade only proceeds when the clock
    // moves.
    EXPECT_EQ(container->alphaValue(), 0);
    const auto panel = panelOf(container);
    const plat::Size text = measured("Loading");
    EXPECT_EQ(panel->frame(), FNHUD::calcRectWithMessage("Loading", true, {400, 300}));
    EXPECT_EQ(panel->frame().width(), 160);

    std::shared_ptr<plat::ProgressIndicator> spinner;
    std::shared_ptr<plat::TextField> label;
    for (const auto& sub : panel->subviews()) {
        if (auto s = std::dynamic_pointer_cast<plat::ProgressIndicator>(sub)) spinner = s;
        if (auto l = std::dynamic_pointer_cast<plat::TextField>(sub)) label = l;
    }
    ASSERT_TRUE(spinner);
    ASSERT_TRUE(label);
    EXPECT_EQ(spinner->style(), plat::ProgressIndicator::Style::Spinning);
    EXPECT_TRUE(spinner->isIndeterminate());
    EXPECT_TRUE(spinner->isAnimating());
    // Centred across, (160 - 48) / 2 = 56, with its top edge 20 below the panel's: 20 + 48 = 68.
    EXPECT_EQ(spinner->frame(), (Rect{56, panel->frame().height() - 68, 48, 48}));
    ASSERT_EQ(spinner->layer()->filters().size(), 1u);
    EXPECT_EQ(spinner->layer()->filters().front().type, "CIColorControls");
    EXPECT_EQ(label->stringValue(), "Loading");
    EXPECT_EQ(label->textColor(), Color::white());
    EXPECT_EQ(label->font(), plat::Font::boldSystemFont(15));
    // The label is 10 wider than the measured text and centred with that extra width, 20 above the
    // panel's bottom edge.
    EXPECT_EQ(label->frame(), (Rect{(160 - (text.width + 10)) / 2, 20, text.width + 10, text.height}));

    advanceTo(0.25);
    EXPECT_EQ(container->alphaValue(), 1);
    const plat::Image image = plat::renderView(*content, 1);
    {
        test::PixelCheck check(image, "hud_loading");
        // Rows are flipped with 300 - y. The expected grey is 0.35 × 255, about 89 or 0x59 in each
        // channel, with 2 allowed for rounding.
        const Rect p = panel->frame();
        // Black at 0.65 over white, in the panel's margin.
        check.expect(static_cast<int>(p.minX()) + 5, static_cast<int>(300 - p.midY()), 0xFF595959, 2);
        check.expect(static_cast<int>(p.minX()) - 5, static_cast<int>(300 - p.midY()), 0xFFFFFFFF);
    }
    int white = 0;
    // The spinner's bounds are converted to the content's coordinates, because the image shows the
    // whole content. The grey panel behind the spinner is far below the white threshold and adds
    // nothing to the count.
    const Rect s = spinner->convertRectToView(spinner->bounds(), content.get());
    for (int y = static_cast<int>(300 - s.maxY()); y < static_cast<int>(300 - s.minY()); ++y) {
        for (int x = static_cast<int>(s.minX()); x < static_cast<int>(s.maxX()); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) >= 0xF0F0F0) ++white;
        }
    }
    EXPECT_GT(white, 40);

    // Two of the points lie outside the 160 wide panel and one inside it, so the whole container
    // has to take clicks, not just the visible panel.
    for (const plat::Point at : {plat::Point{10, 10}, plat::Point{200, 150}, plat::Point{390, 290}}) click(at);
    EXPECT_EQ(beneath->presses, 0);
    // A loading panel has no time limit: after 30 s it is still there, and only the hide call
    // removes it.
    advance(30);
    EXPECT_EQ(container->superview(), content);
    FNHUD::hide();
    advance(0.25);
    EXPECT_FALSE(container->superview());
    EXPECT_TRUE(FNHUD::shownPanels().empty());
    click({200, 150});
    EXPECT_EQ(beneath->presses, 1);
}

TEST_F(HUD, TheNextShowGivesClicksBackAndAMessageHidesItselfAfterThreeSeconds) {
    FNHUD::showLoading("Loading", content);
    advanceTo(1);
    FNHUD::showMessage("Saved", content);
    // The 0.25 s let the loading panel finish fading out; until then both would be listed.
    advanceTo(1.25);
    ASSERT_EQ(FNHUD::shownPanels().size(), 1u);
    const auto message = FNHUD::shownPanels().front();
    EXPECT_TRUE(dynamic_cast<FNHUD*>(message.get()));
    EXPECT_EQ(message->frame(), FNHUD::calcRectWithMessage("Saved", false, {400, 300}));
    EXPECT_EQ(message->autoresizingMask(),
              plat::kViewMinXMargin | plat::kViewMaxXMargin | plat::kViewMinYMargin | plat::kViewMaxYMargin);
    // A message panel has no covering container, so a click beside it reaches the counter at once.
    click({10, 10});
    EXPECT_EQ(beneath->presses, 1);

    const struct {
        double at;
        bool shown;
    } steps[] = {{3.9, true}, {4.0, true}, {4.25, false}};
    for (const auto& step : steps) {
        advanceTo(step.at);
        EXPECT_EQ(message->superview() != nullptr, step.shown) << step.at;
    }
    EXPECT_TRUE(FNHUD::shownPanels().empty());
}

TEST_F(HUD, NoMessageOrViewShowsNothingAndAHiddenPanelsTimerTouchesNoOther) {
    FNHUD::showMessage("First", content);
    const auto first = FNHUD::shownPanels().front();
    // A call without a message or without a view is ignored altogether: it adds no panel and
    // leaves the one on show in place.
    FNHUD::showMessage(std::nullopt, content);
    FNHUD::showLoading("Second", nullptr);
    ASSERT_EQ(FNHUD::shownPanels(), std::vector{first});

    advanceTo(1);
    FNHUD::hide();
    advanceTo(1.25);
    EXPECT_TRUE(FNHUD::shownPanels().empty());
    advanceTo(2);
    FNHUD::showMessage("", content);  // an empty message: the minimum width
    const auto second = FNHUD::shownPanels().front();
    EXPECT_EQ(second->frame().width(), 160);
    // The first panel's timer was due at 3 s, while the second, shown at 2 s, lasts until 5 s.
    // Hiding the first must therefore cancel its timer or keep it from acting on a later panel.
    advanceTo(4.5);  // past the first panel's own 3 s
    EXPECT_EQ(second->superview(), content);
    EXPECT_EQ(second->alphaValue(), 1);
    advanceTo(5);
    advanceTo(5.25);
    EXPECT_FALSE(second->superview());
}

TEST_F(HUD, SuccessAndErrorShowTheirBundleImagesAndAMissingImageIsLeftOut) {
    const auto original = plat::resourceFolder();
    {
        test::TempDir empty;
        // With an empty resource folder no image can be found, so the panel takes the size without
        // an image instead of leaving a gap.
        plat::setResourceFolder(empty.path());
        FNHUD::showSuccess("Done", content);
        const auto panel = panelOf(FNHUD::shownPanels().front());
        EXPECT_EQ(panel->frame(), FNHUD::calcRectWithMessage("Done", false, {400, 300}));
        EXPECT_EQ(panel->subviews().size(), 1u);  // the label alone
    }
    plat::setResourceFolder(PLIMO_SOURCE_RESOURCES);
    const struct {
        // Both calls share this signature, so one loop can check them against their own image
        // names.
        void (*show)(const std::optional<std::string>&, const std::shared_ptr<plat::View>&);
        const char* image;
    } cases[] = {{FNHUD::showSuccess, "yy_hud_success"}, {FNHUD::showError, "yy_hud_fail"}};
    for (const auto& c : cases) {
        c.show("Done", content);
        ASSERT_EQ(FNHUD::shownPanels().size(), 2u) << c.image;  // the one fading out, and this
        // The newest panel stands last in the list, behind the one that is still fading out.
        const auto panel = panelOf(FNHUD::shownPanels().back());
        EXPECT_EQ(panel->frame(), FNHUD::calcRectWithMessage("Done", true, {400, 300}));
        std::shared_ptr<plat::ImageView> imageView;
        for (const auto& sub : panel->subviews()) {
            if (auto v = std::dynamic_pointer_cast<plat::ImageView>(sub)) imageView = v;
        }
        ASSERT_TRUE(imageView) << c.image;
        EXPECT_EQ(imageView->image(), plat::Image::named(c.image));
        // Two missing images would also compare equal above, so the image has to be checked for
        // itself.
        ASSERT_TRUE(imageView->image());
        EXPECT_EQ(imageView->image()->size(), (plat::Size{48, 48}));
        EXPECT_EQ(imageView->frame(), (Rect{56, panel->frame().height() - 68, 48, 48}));
        // Lets the older panel finish fading, so that the next round again finds exactly two.
        advance(0.25);
    }
    // The resource folder is a global setting, so it is put back for the tests that follow.
    plat::setResourceFolder(original);
}

}  // namespace
