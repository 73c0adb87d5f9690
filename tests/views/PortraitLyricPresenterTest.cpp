// The portrait page's lyric presenter on a lyric view, an overlay and
// switches of its own, with the hub and settings of the page's fixture;
// the page-wide geometry is in PortraitLyricTest.

#include "PortraitPageFixture.h"

#include "foundation/controls/PolymButton.h"
#include "foundation/controls/PolymCheckBox.h"
#include "lyrics/LyricDictionary.h"
#include "lyrics/lookup/LyricModel.h"
#include "lyrics/settings/LyricSettingView.h"
#include "lyrics/view/DoubleLayerLayout.h"
#include "lyrics/view/LyricView.h"
#include "lyrics/view/VerScrollLayerLayout.h"
#include "support/ProgramViewContext.h"
#include "views/portrait/PortraitLyricPresenter.h"
#include "views/portrait/lyric/TransparentView.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using plat::Value;

// The views are held by the fixture and the presenter by a separate owner, so a test can destroy
// the presenter while the views live on and then look at what its queued work did to them.
class PortraitLyricPresenterTest : public test::PortraitPageTest {
protected:
    // The presenter is a plain member, so it lives exactly as long as the shared owner that load()
    // hands to it. Resetting the last reference ends both.
    struct Owner {
        PortraitLyricPresenter lyric{test::programViewContext()};
    };

    // The owner goes first, so no presenter is left to react when the lyric is taken back out of
    // the hub.
    void TearDown() override {
        owner.reset();
        hub().updateValue(Value::null(), "playLyric", HubValueKind::PlayAttribute, false);
        PortraitPageTest::TearDown();
    }

    // Call it before load() where a test is about the settings the presenter starts with. The
    // colour is six hex digits without a leading sign.
    void storeLyricSettings(const char* colour, std::int64_t size) {
        hub().updateValue(Value{{"color", colour}, {"fontSize", size}}, LyricSettingView::kSection,
                          HubValueKind::Settings, false);
    }
    void load() {
        PortraitLyricPresenter::Views views;
        views.lyric = lyricView;
        views.overlay = overlay;
        views.translate = translate;
        views.pronunciation = pronunciation;
        owner->lyric.load(owner, views);
    }
    PortraitLyricPresenter& lyric() { return owner->lyric; }
    /// Enough turns of the main loop for the idle tasks queued before.
    void idleTurns() {
        for (int turn = 0; turn < 12; ++turn) advance(0);
    }

    // Not const, unlike the views, because tests reset it to end the presenter early.
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();
    const std::shared_ptr<LyricView> lyricView = LyricView::create({0, 0, 337, 400}, test::programViewContext());
    const std::shared_ptr<TransparentView> overlay = std::make_shared<TransparentView>(plat::Rect{0, 0, 1000, 690});
    const std::shared_ptr<PolymCheckBox> translate = PolymCheckBox::create({9, 0, 20, 20});
    const std::shared_ptr<PolymCheckBox> pronunciation = PolymCheckBox::create({11, 0, 20, 20});
};

TEST_F(PortraitLyricPresenterTest, TakesTheUsersColourOnceAsItLoads) {
    storeLyricSettings("ff8000", 16);
    std::vector<std::optional<plat::Color>> seen;
    // Observing starts before load(), so a default colour published on the way to the user's one
    // would be recorded as an extra entry.
    const auto watching = lyric().fontColorProperty()->observe(plat::Observable<int>::kNew,
                                                               [&](const auto& colour) { seen.push_back(colour); });
    load();
    // Fatal on failure, because front() on an empty vector below would be undefined behaviour.
    ASSERT_EQ(seen.size(), 1u) << "followers see the user's colour alone, no default before it";
    EXPECT_EQ(seen.front(), LyricSettingView::colorOfSelected(hub()));
    EXPECT_EQ(lyric().playedColour(), LyricSettingView::colorOfSelected(hub()));
    EXPECT_EQ(lyric().colorHexString(), "ff8000");

    // A new colour is taken at once and the lyric laid out again when idle.
    lyric().layout(PortraitLyricLayout::kCentred, false);
    lyric().setColorHexString("ffffff");
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(lyric().colorHexString(), "ffffff");
    // The layout is taken away after the colour change, so one found after the idle turns can have
    // come only from the work the change queued.
    lyricView->setLayerLayout(nullptr);
    idleTurns();
    EXPECT_TRUE(std::dynamic_pointer_cast<VerScrollLayerLayout>(lyricView->layout())) << "laid out again";
    // The same steps again, but now the owner goes between the queuing and the idle turns. The
    // task must notice that and leave the view without a layout.
    lyricView->setLayerLayout(nullptr);
    lyric().setColorHexString("000000");
    owner.reset();
    idleTurns();
    EXPECT_FALSE(lyricView->layout()) << "a presenter that is gone lays nothing out";
}

TEST_F(PortraitLyricPresenterTest, EachLayoutStylesTheLyricAndGivesItToTheOverlayUnlessTwoLines) {
    storeLyricSettings("4cf0ff", 20);
    load();
    const struct {
        PortraitLyricLayout type;
        bool twoLines;
        LineAlignment alignment;
        double fontSize;
    } cases[] = {
        {PortraitLyricLayout::kSide, false, LineAlignment::Right, 16},
        {PortraitLyricLayout::kCentred, false, LineAlignment::Centre, 20},
        {PortraitLyricLayout::kTwoLines, true, LineAlignment::Left, 25},
        {PortraitLyricLayout::kBesideAlbum, false, LineAlignment::Left, 20},
    };
    // One presenter goes through the layouts in turn, so each case also checks that the one before
    // was undone. After two lines, the album layout has to give the lyric back to the overlay and
    // switch transparentHitTest off again.
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        lyric().layout(c.type, false);
        EXPECT_EQ(lyric().lyricLayoutType(), c.type);
        EXPECT_EQ(overlay->lyricType(), c.type);
        EXPECT_EQ(overlay->lyricView() != nullptr, !c.twoLines);
        EXPECT_EQ(lyricView->transparentHitTest(), c.twoLines);
        EXPECT_EQ(lyricView->fontSize(), c.fontSize);
        EXPECT_EQ(lyricView->styleNames(), (std::vector<std::string>{"nodraw", "draw"}));
        // The alignment column counts for the scrolling layouts alone; in the two-line row it is
        // not compared.
        if (c.twoLines) {
            EXPECT_TRUE(std::dynamic_pointer_cast<DoubleLayerLayout>(lyricView->layout()));
        } else {
            const auto layout = std::dynamic_pointer_cast<VerScrollLayerLayout>(lyricView->layout());
            ASSERT_TRUE(layout);
            EXPECT_EQ(layout->lineLayoutType(), c.alignment);
        }
    }
}

TEST_F(PortraitLyricPresenterTest, FontSizesAreMendedAndLaidOutInTheShownLayout) {
    load();
    lyric().layout(PortraitLyricLayout::kCentred, false);
    // Zero and negative sizes fall back to 16, and too large ones are cut to 41. The centred
    // layout is used because it draws the size unchanged, so one number serves for both the getter
    // and the view.
    const std::pair<std::int64_t, double> cases[] = {{-3, 16}, {0, 16}, {20, 20}, {5000, 41}};
    for (const auto& [asked, used] : cases) {
        lyric().setFontSize(asked);
        EXPECT_EQ(lyric().getLyricFontSize(), used) << asked;
        EXPECT_EQ(lyricView->fontSize(), used) << asked;
    }
}

TEST_F(PortraitLyricPresenterTest, TheSwitchesFollowTheLyricsLinesAndTheDisplayMode) {
    load();
    const struct {
        // The spacing is compared just in the rows with a translation, since the translate switch
        // is hidden in the others.
        bool translation, pronunciation;
        double spacing;
    } cases[] = {{false, false, 9}, {true, false, 9}, {false, true, 9}, {true, true, 39}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.translation) + std::to_string(c.pronunciation));
        giveLyric(c.translation, c.pronunciation);
        // The test asks for the reset itself after each new lyric, then reads visibility and
        // position from the switches.
        lyric().resetLyricButtons();
        EXPECT_EQ(translate->isHidden(), !c.translation);
        EXPECT_EQ(pronunciation->isHidden(), !c.pronunciation);
        if (c.translation) {
            EXPECT_EQ(lyric().translateSpacing(), c.spacing);
            // With both switches shown this is 11 + 39 = 50, clear of the pronunciation switch,
            // which spans 11 to 31. Alone, the translate switch moves to 11 + 9 = 20, over the
            // place of the hidden one.
            EXPECT_EQ(translate->frame().minX(), 11 + c.spacing);
        }
    }

    using enum LyricDisplayMode;
    // The test passes each new mode back to showLyricType, so the switch states checked below are
    // those that belong to the mode just set.
    const auto watching = lyric().lyricType().observe(
        plat::Observable<int>::kNew, [&](const LyricDisplayMode& type) { lyric().showLyricType(type); });
    // Each switch sends the other's display mode, as the page always has.
    lyric().pronunciationClick();
    EXPECT_EQ(lyric().lyricType().get(), kWithTranslation);
    EXPECT_EQ(translate->state(), plat::Button::kStateOn);
    EXPECT_EQ(pronunciation->state(), plat::Button::kStateOff);
    // A second press of the same switch goes back to the plain lyric, which is also the starting
    // point for the other switch below.
    lyric().pronunciationClick();
    EXPECT_EQ(lyric().lyricType().get(), kLyricOnly);
    lyric().translateClick();
    EXPECT_EQ(lyric().lyricType().get(), kWithPronunciation);
    EXPECT_EQ(translate->state(), plat::Button::kStateOff);
    EXPECT_EQ(pronunciation->state(), plat::Button::kStateOn);
}

}  // namespace
