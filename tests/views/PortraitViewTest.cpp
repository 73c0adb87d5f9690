/*
 * Checks the now-playing portrait view on pages the shared fixture supplies, from its layer tree
 * and colours to pixels of the rendered main form. Most tests change one setting or frame, call
 * layoutSublayers themselves where layout matters, and read the layers back. Tests that need a
 * slide, a pointer position or a rendering take shownPage() instead of page(), and move time on
 * with advance(). The stored background type, the playing song and the window registry outlive a
 * single step, so the order of writes and resets inside a test matters.
 */
#include "PortraitPageFixture.h"

#include "foundation/controls/PolymButton.h"
#include "lyrics/float/FloatMainView.h"
#include "lyrics/float/FloatMenuHost.h"
#include "lyrics/float/FloatMenuView.h"
#include "lyrics/view/LyricView.h"
#include "platform/layer/GradientLayer.h"
#include "platform/layer/Layer.h"
#include "platform/view/Pointer.h"
#include "platform/view/ViewRenderer.h"
#include "views/portrait/background/ImageAttribute.h"
#include "views/portrait/lyric/TransparentView.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

using plat::Color;
using plat::Rect;

class PortraitViewTest : public test::PortraitPageTest {};

TEST_F(PortraitViewTest, BuildsTheShadesOverTheOverlayAndTheLyricViewAboveIt) {
    const auto view = page()->portraitView();
    const auto overlay = view->imageView.lock();
    ASSERT_TRUE(overlay);
    // Stops the test before the indexed reads below; it is a lower bound, so further subviews
    // above these do not break it.
    ASSERT_GE(view->subviews().size(), 3u);
    EXPECT_EQ(view->subviews()[0], overlay);
    EXPECT_EQ(view->subviews()[1], view->lyricView()) << "directly above the overlay";
    EXPECT_TRUE(view->isOpaque());

    ASSERT_TRUE(overlay->isLayerHosting());
    const auto& layer = overlay->layer();
    EXPECT_EQ(layer->contentsGravity(), "resizeAspectFill");
    // The view itself is the delegate of the overlay's layer, which is why other tests can call
    // view->layoutSublayers with that layer. The cast brings both sides to the same base type for
    // the comparison.
    EXPECT_EQ(layer->delegate(), std::dynamic_pointer_cast<plat::LayerDelegate>(view));
    EXPECT_TRUE(layer->isOpaque());
    EXPECT_TRUE(layer->shouldRasterize());
    // The order is the drawing order: the bar's shade lies over the background shade. The blur
    // layer is absent here and joins the list when the bar is hidden.
    EXPECT_EQ(layer->sublayers(), (std::vector{view->backgroundLayer(), view->blurGrayLayer()}));
    // The page's set-up applies the background mode, album by default.
    EXPECT_EQ(view->backgroundLayer()->backgroundColor(), Color(0, 0, 0, 0.7));
    EXPECT_EQ(view->blurGrayLayer()->backgroundColor(), Color(1, 1, 1, 0.1));
    EXPECT_EQ(view->singerPhotoContainer.lock()->layer()->backgroundColor(), Color(0, 0, 0, 0.8));

    const auto& mask = view->gradientLayer();
    EXPECT_EQ(mask->startPoint(), (plat::Point{0, 0}));
    EXPECT_EQ(mask->endPoint(), (plat::Point{0, 1}));
    // Colours pair with the locations below, and only alpha matters in a mask. On a lyric view 400
    // points high the text is fully visible from 80 to 320 and fades out over 60 points at each
    // end.
    EXPECT_EQ(mask->colors(),
              (std::vector{Color(0, 0, 0, 0), Color(0, 0, 0, 1), Color(0, 0, 0, 1), Color(0, 0, 0, 0)}));
    EXPECT_EQ(mask->locations(), (std::vector{0.05, 0.2, 0.8, 0.95}));
    EXPECT_EQ(overlay->floatContainer.lock(), view->floatMainView.lock());
    EXPECT_EQ(overlay->singerPhotoContainer.lock(), view->singerPhotoContainer.lock());
}

TEST_F(PortraitViewTest, TheBarFollowsTheOverlaysOffsetAndTheShadeItsBounds) {
    const auto view = page()->portraitView();
    const auto overlay = view->imageView.lock();
    // Hiding the bar puts the blur layer among the overlay's sublayers, so its frame can be
    // checked beside the shade's.
    view->setHideBar(true);
    // The overlay moves down by 30, so the bar needs y = 30 inside it to stay at the page's bottom
    // edge: -30 + 30 = 0.
    overlay->setFrame({0, -30, 1000, 690});
    view->layoutSublayers(*overlay->layer());
    EXPECT_EQ(view->backgroundLayer()->frame(), overlay->layer()->bounds());
    EXPECT_EQ(view->blurGrayLayer()->frame(), (Rect{30, 30, 1000, 63}));
    EXPECT_EQ(view->blurLayer()->frame(), (Rect{30, 30, 1000, 63}));
    // Back at offset 0, the bar has to return to the origin, so an offset left over from the first
    // layout would show.
    overlay->setFrame({0, 0, 1000, 690});
    view->layoutSublayers(*overlay->layer());
    EXPECT_EQ(view->blurGrayLayer()->frame(), (Rect{0, 0, 1000, 63}));
}

TEST_F(PortraitViewTest, HideBarHidesTheShadeAndTheButtonAndClipsTheBar) {
    const auto view = page()->portraitView();
    const auto& layer = view->imageView.lock()->layer();
    view->setHideBar(true);
    EXPECT_TRUE(view->blurGrayLayer()->isHidden());
    EXPECT_TRUE(view->hideButton.lock()->isHidden());
    ASSERT_TRUE(view->blurLayer());
    EXPECT_TRUE(view->blurLayer()->masksToBounds());
    // The blur layer goes in last, above both shades. Turning the bar back on takes it out again,
    // which the count of 2 at the end proves.
    EXPECT_EQ(layer->sublayers().back(), view->blurLayer());
    view->setHideBar(false);
    EXPECT_FALSE(view->blurGrayLayer()->isHidden());
    EXPECT_FALSE(view->hideButton.lock()->isHidden());
    EXPECT_EQ(layer->sublayers().size(), 2u);
}

TEST_F(PortraitViewTest, ShowModesRecolourTheShadesAndAlwaysReachTheOverlay) {
    const auto view = page()->portraitView();
    struct Case {
        PortraitBackground mode;
        Color background, bar;
    };
    // The page's set-up leaves them in album mode.
    EXPECT_EQ(view->backgroundLayer()->backgroundColor(), Color(0, 0, 0, 0.7));
    EXPECT_EQ(view->blurGrayLayer()->backgroundColor(), Color(1, 1, 1, 0.1));
    // Singer photos come first because the page starts in album mode, so both turns make a real
    // change and the second proves that the way back works.
    for (const auto& [mode, background, bar] :
         {Case{PortraitBackground::kSingerPhotos, Color(0, 0, 0, 0.2), Color(0, 0, 0, 0.3)},
          Case{PortraitBackground::kAlbum, Color(0, 0, 0, 0.7), Color(1, 1, 1, 0.1)}}) {
        view->setPortraitViewShowMode(mode);
        const int number = static_cast<int>(mode);
        EXPECT_EQ(view->backgroundLayer()->backgroundColor(), background) << number;
        EXPECT_EQ(view->blurGrayLayer()->backgroundColor(), bar) << number;
        EXPECT_EQ(view->imageView.lock()->showViewType(), mode);
    }
}

TEST_F(PortraitViewTest, TheFadeMaskGoesOnTheLyricViewAndFollowsItsBounds) {
    const auto view = page()->portraitView();
    const auto lyric = view->lyricView();
    view->setEnableGradientLayer(true);
    EXPECT_EQ(lyric->layer()->mask(), view->gradientLayer());
    // The origin of 100, 100 must not reach the mask: a mask lives in its layer's own coordinates,
    // so the expected frame starts at 0, 0.
    lyric->setFrame({100, 100, 337, 400});
    // Laying out the overlay's layer also refits the mask, although the mask sits on the lyric
    // view.
    view->layoutSublayers(*view->imageView.lock()->layer());
    EXPECT_EQ(view->gradientLayer()->frame(), (Rect{0, 0, 337, 400}));
    view->setEnableGradientLayer(false);
    EXPECT_EQ(lyric->layer()->mask(), nullptr);
}

TEST_F(PortraitViewTest, ResizingWaitsWhileThePageSlides) {
    const auto view = page()->portraitView();
    view->setAnimating(true);
    view->resizeFrame({0, 0, 1200, 800});
    EXPECT_EQ(view->frame(), (Rect{0, 0, 1000, 690}));
    view->setAnimating(false);
    // The size is passed again once the flag is cleared; the test does not claim that the size
    // refused during the slide is applied later by itself.
    view->resizeFrame({0, 0, 1200, 800});
    EXPECT_EQ(view->frame(), (Rect{0, 0, 1200, 800}));
    EXPECT_EQ(view->effectBlurHeight(), 63);
}

TEST_F(PortraitViewTest, AMenuOpensOnlyWithThePointerWithinSevenPointsOfTheStrip) {
    const auto view = shownPage()->portraitView();
    const auto strip = view->floatMainView.lock();
    const auto button = view->viewShowModeButton.lock();
    const Rect frame = strip->frame();
    struct Case {
        double dx;
        bool opens;
    };
    // Both sides of the limit: 8 points left of the strip is too far, 6 is near enough. The
    // opening case comes last because the menu it leaves open is measured after the loop.
    for (const auto& [dx, opens] : {Case{-8, false}, Case{-6, true}}) {
        strip->resetWindow();
        // The height stays at the strip's middle, so only the horizontal distance decides.
        plat::setPointerLocation({frame.minX() + dx, frame.midY()});
        button->mouseAction(*button, true);
        EXPECT_EQ(strip->isPopWindowShowing(), opens) << dx;
    }
    // The background menu's top-right corner 2 points left of the strip, at its top.
    const auto menu = strip->host()->getShowWindow();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->frame().maxX(), frame.minX() - 2);
    EXPECT_EQ(menu->frame().maxY(), frame.maxY());
}

TEST_F(PortraitViewTest, TheLyricChoiceIsOpenOnlyForSingerPhotos) {
    struct Case {
        plat::Value stored;
        bool enabled;
    };
    // No stored type and the string "0" both leave the choice closed; only the number 0 opens it.
    for (const auto& [stored, enabled] :
         {Case{plat::Value(), false}, Case{plat::Value(0), true}, Case{plat::Value("0"), false}}) {
        // The absent case must come first, since nothing in the loop removes a type once it is
        // stored.
        if (!stored.isAbsent()) storeBackgroundType(stored);
        const auto controller = page();
        EXPECT_EQ(controller->portraitView()->lyricSelectButton.lock()->isEnabled(), enabled) << stored.description();
        WindowManager::shared().releaseAll();
    }
}

TEST_F(PortraitViewTest, TheLyricChoiceFollowsTheControllersMode) {
    const auto controller = page();
    const auto button = controller->portraitView()->lyricSelectButton.lock();
    EXPECT_FALSE(button->isEnabled());
    storeBackgroundType(0);
    // The button was fetched before the change, so the same button has to be enabled in place,
    // without a new page.
    controller->portraitViewMode().set(PortraitBackground::kSingerPhotos);
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(PortraitViewTest, TheHideButtonClosesThePageThroughItsDelegate) {
    const auto controller = shownPage();
    const auto view = controller->portraitView();
    const auto hide = view->hideButton.lock();
    EXPECT_EQ(hide->image(), plat::Image::named("EffectViewClose"));
    EXPECT_EQ(hide->alternateImage(), hide->image());
    EXPECT_EQ(hide->imagePosition(), plat::ImagePosition::ImageOnly);
    // Without this check the final one would also pass for a view that was never on screen.
    ASSERT_TRUE(view->superview());
    hide->performClick();
    EXPECT_TRUE(view->animating()) << "the hide slide runs";
    // Eight steps of 0.1 carry the slide past its end; the view leaves its superview only by then.
    for (int step = 0; step < 8; ++step) advance(0.1);
    EXPECT_FALSE(view->animating());
    EXPECT_FALSE(view->superview());
}

/// A window the registry already holds, noting when it is shown.
class LyricSearchDouble final : public CommonViewController {
public:
    void loadView() override { setView(std::make_shared<plat::View>(Rect{0, 0, 10, 10})); }
    // Counts the call and drops the handler, so no real search window is needed.
    void showWithHandler(std::function<void()> /*handler*/) override { ++shows; }
    int shows = 0;
};

TEST_F(PortraitViewTest, TheSearchButtonOpensTheLyricSearchOnlyForASong) {
    const auto search = std::make_shared<LyricSearchDouble>();
    // Registered under the name before the click, so the button's request finds this double.
    WindowManager::shared().adoptViewController("LyricSearch", search, FrameType::View);
    const auto view = page()->portraitView();
    const auto button = view->buttonOfLyricSetting.lock();
    button->performClick();
    EXPECT_EQ(search->shows, 0) << "no song, no search";
    {
        const auto& info = PlayingInfo::shared();
        // The guard ends with the block, before the click, so that code run by the click can take
        // the same lock.
        const std::lock_guard lock(*info);
        info->songName = "Singer - Title";
    }
    button->performClick();
    EXPECT_EQ(search->shows, 1);
    const auto& info = PlayingInfo::shared();
    const std::lock_guard lock(*info);
    // The playing info is shared by the whole process, so the song name must not leak into later
    // tests.
    info->songName.clear();
}

TEST_F(PortraitViewTest, TheOverlaysLayerMovesAtOnceButFadesWhenHidden) {
    TransparentView overlay;
    plat::Layer layer;
    for (const char* key : {"contents", "bounds", "position", "backgroundColor"}) {
        // NoAction means the change applies without an animation, while Continue, for "hidden",
        // lets the search go on to the layer's default fade.
        EXPECT_EQ(overlay.actionForLayer(layer, key).kind, plat::ActionAnswer::Kind::NoAction) << key;
    }
    EXPECT_EQ(overlay.actionForLayer(layer, "hidden").kind, plat::ActionAnswer::Kind::Continue);
}

TEST_F(PortraitViewTest, ThePageDrawsTheBlurredCoverUnderItsShades) {
    const auto cover = std::make_shared<plat::Image>(plat::Size{480, 480}, 1.0);
    const std::uint32_t orange = 0xFFC86400u;  // (200, 100, 0)
    for (int y = 0; y < 480; ++y) {
        // Rows are addressed by stride, as they may be longer than 480 * 4 bytes. A cover of one
        // colour stays that colour when blurred, which makes exact pixel checks possible.
        for (int x = 0; x < 480; ++x) std::memcpy(cover->data() + y * cover->stride() + x * 4, &orange, 4);
    }
    cover->markDirty();
    hub().updateValue(valueOfImage(cover), "alumbImage", HubValueKind::PlayAttribute, false);
    shownPage();
    advance(1);
    // At scale 1 a pixel is a point, with rows counted from the top, so 690 - 10 lies 10 points
    // above the bottom edge.
    const plat::Image shot = plat::renderView(*mainForm->view(), 1);
    // Album mode's shades: black at 0.7 over the cover away from the
    // controls; the bar's white at 0.1 over that along the bottom 63 points.
    EXPECT_EQ(shot.pixel(60, 200), 0xFF3C1E00u);
    // White at 0.1 over that gives 60 * 0.9 + 25.5 = 79.5, stored as 79 (4F); likewise 52.5 gives
    // 34 and 25.5 gives 19.
    EXPECT_EQ(shot.pixel(300, 690 - 10), 0xFF4F3419u);
    // 70 points up is just above the 63-point bar, so the bar's white must not show.
    EXPECT_EQ(shot.pixel(300, 690 - 70), 0xFF3C1E00u);
}

}  // namespace
