/*
 * Checks the video view on three levels: the helpers for time text and volume, the bar shading as
 * rendered pixels, and the whole view driven by a controller that loads a generated clip. The
 * fixture builds the view with its controls, a settings hub and a recording page shell. A playback
 * test adds a rig, gives its controller to the view, starts a load, then hands over the
 * controller's player. From there it moves time with advance or waits with runUntil, and reads the
 * outcome from controls, layers and recorded notices.
 */
#include "MvRig.h"

#include "foundation/config/DefaultConfig.h"
#include "foundation/controls/AnimationImageView.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/controls/StatusButton.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "mv/MVView.h"
#include "mv/MVViewShell.h"
#include "mv/MvVolume.h"
#include "mv/look/MvBlurLayerWrapper.h"
#include "platform/controls/TextField.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/layer/GradientLayer.h"
#include "platform/layer/TextLayer.h"
#include "platform/video/VideoPlayerLayer.h"
#include "platform/view/ViewRenderer.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"
#include "views/mini/Slider.h"
#include "windows/WindowManager.h"

#include "support/GeneratedMedia.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using mvtest::MvRig;
using plat::Value;

/// Notes the notices the view sends to the main page.
class RecordingMVViewShell final : public MVViewShell {
public:
    // The status is only a view of the caller's text, so a string of its own is stored for checks
    // made after the call.
    void notifyMainPage(std::string_view status) override { notices.emplace_back(status); }
    // The follower is dropped and an empty subscription returned, so this shell never reports
    // child views.
    plat::Subscription followPageChildViews(ChildViewFollower) override { return {}; }
    void playOrPauseRegisteredPage() override {}
    void changeQualityOfRegisteredPage(MvQuality) override {}
    // Counted apart from the notices, so that a test can check both the message and a single
    // leave.
    void leaveFailedRegisteredPage() override { ++leaves; }
    std::vector<std::string> notices;
    int leaves = 0;
};

/// The view with every control of its interface, each placed in it as the
/// interface places them, over a settings hub of the test's own, and the
/// page notices recorded.
class MVViewTest : public testing::Test {
protected:
    // The shell is installed and the hub has read its settings before the view exists, so the view
    // can find both while it is created and woken.
    void SetUp() override {
        MVViewShell::install(shell);
        const auto settings = home_.path() / "config.plist";
        // Path and hub belong to this one test, so a volume set here does not carry over to the
        // next.
        hub.readConfigFile(settings, DefaultConfig::defaultConfig(settings));
        view = MVView::create({hub, PlayingInfo::shared(), WindowManager::shared(), ZQAudioPlayer::shared()},
                              {0, 0, 400, 300});
        MVView::Outlets o;
        o.beginLoadingView = std::make_shared<plat::View>(plat::Rect{0, 0, 400, 300});
        o.beginLoadingImage = std::make_shared<AnimationImageView>(plat::Rect{180, 130, 40, 40});
        // The image sits inside the loading view and not in the video view, which is why it is
        // missing from the list of children added further down.
        o.beginLoadingView->addSubview(o.beginLoadingImage);
        o.progressLoadingView = std::make_shared<AnimationImageView>(plat::Rect{180, 130, 40, 40});
        o.progressLoadingView->setHidden(true);
        // The list holds copies of the shared pointers, so the setters still reach the views kept
        // in the outlets. Both must have the same type for the element type to be deduced.
        for (const auto& strip : {o.beginLoadingImage, o.progressLoadingView}) {
            strip->setImageCount(8);
            strip->setDuration(0.8);
        }
        o.playingPauseButton = PolymButton::create({160, 110, 80, 80});
        o.playingPauseButton->setHidden(true);
        o.replayButton = PolymButton::create({160, 110, 80, 80});
        o.replayButton->setHidden(true);
        o.topBar = std::make_shared<plat::View>(plat::Rect{0, 0, 400, 60});
        o.titleButton = PolymButton::create({20, 16, 200, 28});
        o.topBar->addSubview(o.titleButton);
        o.bottomBar = std::make_shared<plat::View>(plat::Rect{0, 230, 400, 70});
        o.progressSlide = Slider::create({0, 0, 400, 14});
        o.playPauseButton = PolymCheckBox::create({20, 30, 28, 28});
        o.timeLabel = std::make_shared<plat::TextField>(plat::Rect{64, 34, 140, 20});
        o.qualityButton = PolymButton::create({220, 30, 50, 28});
        o.volumeButton = StatusButton::create({280, 30, 28, 28});
        // Three statuses for the three icon indexes, 0 to 2, that mvVolumeIconIndex gives for
        // silent, low and louder volumes.
        o.volumeButton->setStatusCount(3);
        o.fullButton = PolymCheckBox::create({340, 30, 28, 28});
        // The element type is spelled out because the controls have different classes, and a bare
        // braced list could not deduce a common one.
        for (const std::shared_ptr<plat::View>& control : std::initializer_list<std::shared_ptr<plat::View>>{
                 o.progressSlide, o.playPauseButton, o.timeLabel, o.qualityButton, o.volumeButton, o.fullButton}) {
            o.bottomBar->addSubview(control);
        }
        for (const std::shared_ptr<plat::View>& child : std::initializer_list<std::shared_ptr<plat::View>>{
                 o.beginLoadingView, o.progressLoadingView, o.playingPauseButton, o.replayButton, o.topBar,
                 o.bottomBar}) {
            view->addSubview(child);
        }
        // The outlets go in before awakeFromNib, the order in which a nib is loaded. The local
        // struct is spent after the move, so tests reach the controls through outlets().
        view->setOutlets(std::move(o));
        view->awakeFromNib();
    }
    void TearDown() override {
        // The view is released first, while the hub and the shell it was built with still exist.
        view = nullptr;
        // Animations of the views gone end at the next tick, and with them the
        // timer that runs on this test's clock.
        plat::AnimationTimer::shared().tick();
        hub.stop();
        MVViewShell::install(nullptr);
    }

    // The reference points into the view, so it must not be kept past TearDown.
    const MVView::Outlets& outlets() const { return view->outlets(); }
    Slider& slider() const { return *outlets().progressSlide; }
    // Reads the text layer that the view lays over the time label, not the text field itself.
    std::string timeText() const { return view->labelTextLayer()->string().string(); }
    bool maskShown() const { return !view->maskLayer()->isHidden(); }
    // Not the opposite of barsHidden: with one bar shown and the other hidden both return false,
    // so either check also proves that the two bars agree.
    bool barsShown() const { return !outlets().topBar->isHidden() && !outlets().bottomBar->isHidden(); }
    bool barsHidden() const { return outlets().topBar->isHidden() && outlets().bottomBar->isHidden(); }
    // Goes through the hub rather than the view, so a test that calls it covers the whole way from
    // a changed setting to the player and the icon.
    void setVolume(const Value& volume) {
        hub.updateValue(Value{{"PlayVolume", volume}}, "Base", HubValueKind::Settings, true);
    }
    /// Plays the three-second clip with the view as the player's screen
    /// until it plays.
    void play(MvRig& rig) {
        // The controller is set before the load so that the view can follow the load from its
        // first step; the player is fetched once the load has been started.
        view->setMvController(rig.controller);
        rig.load("file://" + test::generatedMedia("mv.mp4").string());
        view->setAvPlayer(rig.controller->avPlayer());
        // A failed ASSERT returns from this helper only, and it needs the helper to return void.
        ASSERT_TRUE(MvRig::runUntil([&] { return rig.controller->playBackStatus() == MvPlayBackStatus::Playing; }));
        ASSERT_TRUE(MvRig::runUntil([&] { return view->isStarted(); }));
        ASSERT_TRUE(MvRig::runUntil([&] { return readAhead(rig); }));
        MvRig::drain();
    }
    /// The whole clip is read ahead, so that the clock alone moves it.
    bool readAhead(const MvRig& rig) const {
        // The duration must be known first: while it is 0, an empty cache would already pass as 0
        // >= -1. The values are milliseconds, and the 1 taken off allows for rounding, so a 3000
        // ms clip counts as read from 2999 on.
        return rig.controller->duration() > 0 && slider().cacheCurrent() >= rig.controller->duration() - 1;
    }

    AppNotifyCenter hub{{}};
    std::shared_ptr<RecordingMVViewShell> shell = std::make_shared<RecordingMVViewShell>();
    // Declared after the hub and the shell, so it is destroyed before them even without the reset
    // in TearDown.
    std::shared_ptr<MVView> view;

private:
    test::TempDir home_;
};

TEST(MVViewTimeTextTest, MillisecondsShowAsMinutesAndSeconds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Minutes are not folded into hours: 3,725,000 ms are 3725 s, shown as 62:05, and 100 minutes
    // take three digits. Part seconds are cut off, not rounded, so 59,999 ms stay at 00:59.
    // Negative, non-finite and huge values give 00:00; converting such doubles straight to an
    // integer type too small for them would be undefined behaviour.
    const std::vector<std::pair<double, std::string>> cases{
        {3'725'000, "62:05"},  {59'999, "00:59"},    {0, "00:00"},     {999, "00:00"},
        {6'000'000, "100:00"}, {-1'000, "00:00"},    {-1, "00:00"},    {nan, "00:00"},
        {infinity, "00:00"},   {-infinity, "00:00"}, {1e300, "00:00"},
    };
    for (const auto& [ms, text] : cases) EXPECT_EQ(MVView::TimeIntervalToString(ms), text) << ms;
}

TEST(MVViewTimeTextTest, DigitsAreWhiteBeforeTheSlashAndDimmerFromIt) {
    plat::TextAttributes digits;
    digits.font = plat::Font::systemFont(14);
    digits.foreground = plat::Color::white();
    // Only a font and no colour: the style left on characters that neither the white nor the dim
    // range covers.
    plat::TextAttributes plain;
    plain.font = plat::Font::systemFont(14);
    plat::TextAttributes duration;
    duration.font = plat::Font::systemFont(13);
    duration.foreground = plat::Color{1, 1, 1, 0.5};

    // The white style covers the first five characters and the dim one runs from the slash, at
    // index 6, to the end. The space at index 5 lies between them and stays plain.
    plat::AttributedString timed("01:02", digits);
    timed.append(" ", plain);
    timed.append("/ 03:04", duration);
    EXPECT_EQ(MVView::timeLabelText("01:02 / 03:04"), timed);

    // With no slash the dim style starts right behind the five white characters and covers the
    // next eight, " - 03:04". What follows the thirteenth character stays plain.
    plat::AttributedString withoutSlash("01:02", digits);
    withoutSlash.append(" - 03:04", duration);
    withoutSlash.append("xyz", plain);
    EXPECT_EQ(MVView::timeLabelText("01:02 - 03:04xyz"), withoutSlash);
    // A text shorter than five characters is white to its end; the range must not run past it.
    EXPECT_EQ(MVView::timeLabelText("1:2"), plat::AttributedString("1:2", digits));
    // The slash is at index 0, inside the first five characters, and there the dim style wins over
    // the white one.
    EXPECT_EQ(MVView::timeLabelText("/5"), plat::AttributedString("/5", duration));
}

TEST(MvVolumeTest, TheSharedVolumeIsClampedAndPicksTheIcon) {
    struct Case {
        Value setting;
        float volume;
        std::size_t icon;
    };
    // Numbers are clamped to 0 to 1, so -3 gives 0 and 7 gives 1. NaN, text and a missing value
    // all fall back to full volume. The icon has its own limits: 0.0000005 is kept as the volume
    // yet shows the silent icon 0, 0.25 shows icon 1, and 0.3f already shows icon 2.
    const std::vector<Case> cases{
        {Value(0.3f), 0.3f, 2},  // a float 0.3 lies above the double 0.3
        {Value(0.25), 0.25f, 1},
        {Value(0), 0, 0},
        {Value(0.0000005), 0.0000005f, 0},
        {Value(1.0), 1, 2},
        {Value(-3), 0, 0},
        {Value(7), 1, 2},
        {Value(std::numeric_limits<double>::quiet_NaN()), 1, 2},
        {Value("text"), 1, 2},
        {Value(), 1, 2},
    };
    for (const auto& c : cases) {
        const float volume = mvVolumeFromSetting(c.setting);
        EXPECT_EQ(volume, c.volume) << c.setting.description();
        EXPECT_FALSE(std::isnan(volume));
        EXPECT_EQ(mvVolumeIconIndex(volume), c.icon) << c.setting.description();
    }
}

/// A flipped white view, as the video view is flipped, holding one bar.
class FlippedView final : public plat::View {
public:
    using View::View;
    // With y counted downwards, a bar at y 20 starts 20 rows below the top of the rendered image,
    // so view coordinates and pixel rows match.
    bool isFlipped() const override { return true; }
};

TEST(MvBlurLayerWrapperTest, EachBarDarkensTowardsTheWindowEdgeAndFollowsItsFrame) {
    // Stands before any layer is made, so that the animations started below run on this clock and
    // end when it is advanced.
    test::ManualClockScope clock;
    for (const std::int64_t type : {MvBlurLayerWrapper::kTopBar, MvBlurLayerWrapper::kBottomBar}) {
        const auto parent = std::make_shared<FlippedView>(plat::Rect{0, 0, 100, 100});
        // The layer has to be asked for before its background can be set on the next line.
        parent->setWantsLayer(true);
        // On a white ground any shading shows as a lower channel value, which the pixel checks
        // below rely on.
        parent->layer()->setBackgroundColor(plat::Color::white());
        const auto bar = std::make_shared<plat::View>(plat::Rect{0, 20, 100, 40});
        parent->addSubview(bar);
        MvBlurLayerWrapper wrapper(type);
        wrapper.attachToParent(bar);
        // The shading is placed in the bar's own coordinates, so its origin is 0, 0 although the
        // bar lies at y 20.
        EXPECT_EQ(wrapper.maskSubLayer()->frame(), (plat::Rect{0, 0, 100, 40}));
        // The gradient is a plain sublayer: it takes its frame through an implicit animation.
        clock.advance(1);
        MvRig::drain();

        const plat::Image image = plat::renderView(*parent, 1);
        // Shifting by 16 bits and masking leaves the red byte, and one channel is enough to
        // compare brightness on white. Column 50 is the middle of the bar.
        const auto red = [&](int y) { return (image.pixel(50, y) >> 16) & 0xFF; };
        // Rows 21 and 58 are the bar's top and bottom edges, 10 lies outside it.
        EXPECT_EQ(red(10), 0xFFu);
        if (type == MvBlurLayerWrapper::kTopBar) {
            EXPECT_LT(red(21), red(58)) << "the top bar is darker at its top edge";
            EXPECT_LT(red(21), 0x70u);
            EXPECT_GT(red(58), 0xF0u);
        } else {
            EXPECT_GT(red(21), red(58)) << "the bottom bar is darker at its bottom edge";
        }

        // Both origin and size change, but only the new size may show in the shading, whose origin
        // stays at 0, 0.
        bar->setFrame({0, 10, 80, 30});
        EXPECT_EQ(wrapper.maskSubLayer()->frame(), (plat::Rect{0, 0, 80, 30})) << "the shading follows the bar";
        // The animation ends on this test's clock, and with it the timer that runs it.
        clock.advance(1);
        MvRig::drain();
    }
}

TEST_F(MVViewTest, StartsBlackMaskedWithItsBarsHiddenAndAnEmptyTime) {
    const auto layer = view->avLayer();
    ASSERT_TRUE(layer) << "the backing layer shows the player";
    // The player layer is the view's own backing layer, not a sublayer that would have to be
    // resized along with it.
    EXPECT_EQ(layer.get(), view->layer().get());
    EXPECT_EQ(layer->backgroundColor(), plat::Color::black());
    EXPECT_TRUE(layer->isOpaque());
    EXPECT_TRUE(view->isFlipped());
    ASSERT_TRUE(view->maskLayer());
    EXPECT_EQ(view->maskLayer()->backgroundColor(), (plat::Color{0, 0, 0, 0.2}));
    EXPECT_EQ(view->maskLayer()->frame(), view->layer()->bounds());
    // There is no video and so no range to seek in; the slider becomes enabled once a clip has
    // started.
    EXPECT_FALSE(slider().isEnabled());
    EXPECT_EQ(timeText(), "00:00 / 00:00");
    EXPECT_TRUE(barsHidden());
    EXPECT_EQ(view->labelTextLayer()->frame(), outlets().timeLabel->bounds());

    view->setFrame({0, 0, 640, 360});
    EXPECT_EQ(view->maskLayer()->frame(), (plat::Rect{0, 0, 640, 360})) << "the mask follows the frame";
    // While this flag is set resizeFrame leaves the frame alone. The same rectangle is passed
    // again after the flag is cleared, and then it takes effect.
    view->setAnimating(true);
    view->resizeFrame({0, 0, 100, 100});
    EXPECT_EQ(view->frame(), (plat::Rect{0, 0, 640, 360})) << "no layout while the page slides";
    view->setAnimating(false);
    view->resizeFrame({0, 0, 100, 100});
    EXPECT_EQ(view->frame(), (plat::Rect{0, 0, 100, 100}));
}

TEST_F(MVViewTest, AQualityShowsItsTitleAndTheNameTheTitleControl) {
    // Ordered by the numeric values of MvQuality, which serve as indexes below. A quality added to
    // kMvQualities needs a title here too, or the index runs past the end.
    const std::vector<std::string> titles{"标准", "高清", "超清", "蓝光"};
    for (const MvQuality quality : kMvQualities) {
        // For the base quality the list names it twice, and the title and the playing quality must
        // still come out right.
        view->setMvQuality(quality, {MvQuality::kBase, quality});
        EXPECT_EQ(outlets().qualityButton->titleText(), titles[static_cast<std::size_t>(quality)]);
        EXPECT_EQ(view->playingQuality(), quality);
    }
    // The new list replaces the one left by the loop and is kept in the order given.
    view->setMvQuality(MvQuality::kHigh, {MvQuality::kHigh, MvQuality::kSuper});
    EXPECT_EQ(view->qualities(), (std::vector{MvQuality::kHigh, MvQuality::kSuper}));
    view->setMvTitle("Singer - Song");
    EXPECT_EQ(outlets().titleButton->titleText(), "Singer - Song");
}

TEST_F(MVViewTest, AVideoLoadsPlaysPausesAndEnds) {
    MvRig rig;
    // The steps of play() are written out here because the checks in between need the state before
    // the clip has started.
    view->setMvController(rig.controller);
    rig.load("file://" + test::generatedMedia("mv.mp4").string());
    view->setAvPlayer(rig.controller->avPlayer());
    EXPECT_EQ(view->avLayer()->player(), rig.controller->avPlayer()) << "the layer shows the player";
    // The notice may arrive later than the load call, so the test waits for it before it looks at
    // the loading state.
    ASSERT_TRUE(MvRig::runUntil([&] { return !shell->notices.empty(); }));
    EXPECT_EQ(shell->notices, std::vector<std::string>{"hide"}) << "a load tells the page";
    EXPECT_TRUE(view->isBuffering()) << "the begin-loading look";
    EXPECT_TRUE(maskShown());
    // The box shows 1 as soon as the clip is loading, before any picture plays; 0 stands for
    // paused or ended.
    EXPECT_EQ(outlets().playPauseButton->state(), 1);

    // Waiting for the read-ahead as well keeps a late buffer change from disturbing the checks
    // that follow.
    ASSERT_TRUE(MvRig::runUntil([&] { return view->isStarted() && slider().isEnabled() && readAhead(rig); }));
    MvRig::drain();
    EXPECT_NEAR(slider().max(), rig.controller->duration(), 1);
    // The slider counts in milliseconds, so the three-second clip gives a maximum near 3000.
    EXPECT_NEAR(slider().max(), 3000, 100);
    EXPECT_FALSE(view->isBuffering()) << "the first keep-up ends the begin-loading look";
    EXPECT_FALSE(maskShown());
    EXPECT_EQ(timeText(), "00:00 / 00:03");

    // 1.2 s put the slider near 1200, while the text cuts the part second off and shows 00:01.
    rig.advance(1.2);
    EXPECT_EQ(timeText(), "00:01 / 00:03");
    EXPECT_NEAR(slider().current(), 1200, 100);

    rig.controller->pause();
    MvRig::drain();
    EXPECT_EQ(outlets().playPauseButton->state(), 0);
    EXPECT_TRUE(maskShown()) << "paused dims the picture at once";
    // The mask was checked without any time passing; the large button is checked only after this
    // step.
    rig.advance(0.3);
    EXPECT_FALSE(outlets().playingPauseButton->isHidden());
    rig.controller->play();
    rig.advance(0.5);
    EXPECT_FALSE(maskShown());
    EXPECT_TRUE(outlets().playingPauseButton->isHidden());
    EXPECT_EQ(outlets().playPauseButton->state(), 1);

    // Together with the 1.2 s and 0.5 s played before, this makes 3.9 s, past the end of the clip.
    // The 0.3 s spent paused do not count.
    rig.advance(2.2);
    ASSERT_TRUE(view->isPlayEnd());
    // The list is compared as a whole, so it also proves that pausing and resuming sent no notice.
    EXPECT_EQ(shell->notices, (std::vector<std::string>{"hide", "mv-end"}));
    EXPECT_FALSE(outlets().replayButton->isHidden());
    EXPECT_FALSE(slider().isEnabled());
    EXPECT_TRUE(maskShown());
    EXPECT_EQ(outlets().playPauseButton->state(), 0);
    rig.advance(0.3);
    EXPECT_TRUE(barsShown());

    // Another load starts over with the loading look.
    rig.load("file://" + test::generatedMedia("mv.mp4").string());
    // Only queued work is run and the clock stays put, so the checks below see the new load before
    // it has played any time.
    MvRig::drain();
    EXPECT_FALSE(view->isPlayEnd());
    EXPECT_TRUE(outlets().replayButton->isHidden());
    // From the start; the same clip's length may be known again already,
    // when its reader is quicker than the main queue.
    EXPECT_TRUE(timeText() == "00:00 / 00:00" || timeText() == "00:00 / 00:03") << timeText();
    rig.advance(0.3);
    EXPECT_TRUE(barsHidden());
}

TEST_F(MVViewTest, ABufferEmptyAfterTheStartShowsTheSpinner) {
    MvRig rig;
    play(rig);
    // Called directly, because a clip that is fully read ahead would not run dry by itself. False
    // reports an empty buffer and true one that keeps up. As play() has already started the clip,
    // the spinner shows and not the begin-loading look.
    view->playBuffering(false);
    EXPECT_FALSE(outlets().progressLoadingView->isHidden());
    EXPECT_TRUE(outlets().progressLoadingView->animationTimer()) << "the spinner turns";
    EXPECT_TRUE(maskShown());
    EXPECT_TRUE(view->isBuffering());
    view->playBuffering(true);
    EXPECT_TRUE(outlets().progressLoadingView->isHidden());
    // The timer exists only while the strip turns, so an empty one proves that the animation was
    // stopped and not merely hidden.
    EXPECT_FALSE(outlets().progressLoadingView->animationTimer());
    EXPECT_FALSE(maskShown());
    EXPECT_FALSE(view->isBuffering());
}

TEST_F(MVViewTest, AFailedVideoLeavesItsLoadingLookForTheReplay) {
    MvRig rig;
    view->setMvController(rig.controller);
    // This hash cannot be played, so the load fails without a player ever being given to the view.
    rig.controller->playWithHash("not a hash", "mp4", "", "name", 0, false, MvQuality::kBase, nullptr);
    ASSERT_TRUE(MvRig::runUntil([&] { return !outlets().replayButton->isHidden(); }));
    rig.advance(0.3);
    EXPECT_FALSE(view->isBuffering());
    EXPECT_FALSE(outlets().beginLoadingImage->animationTimer());
    EXPECT_TRUE(maskShown());
    EXPECT_TRUE(barsShown());
    EXPECT_FALSE(view->isPlayEnd()) << "a failure is no end";
    // An exact comparison: neither the "hide" of a load that got going nor the "mv-end" of a
    // finished clip may appear.
    EXPECT_EQ(shell->notices, std::vector<std::string>{"mv-error"}) << "the page hears of the failure";
    EXPECT_EQ(shell->leaves, 1) << "the video page leaves";
}

TEST_F(MVViewTest, AQualitySwitchHoldsThePositionUntilTheNewItemIsReady) {
    MvRig rig;
    play(rig);
    rig.advance(1.5);
    const std::string heldText = timeText();
    view->switchQuality();
    ASSERT_TRUE(view->qualitySwitch().isSwitchQuality());
    EXPECT_NEAR(view->qualitySwitch().getPosition(), 1500, 100);
    // Plays the part of an early report from the new item. If it were taken, 200 ms would turn the
    // text back to 00:00.
    view->updatePosition(200, 3000);
    EXPECT_EQ(timeText(), heldText) << "positions wait for the new item";
    view->switchQuality();
    EXPECT_NEAR(view->qualitySwitch().getPosition(), 1500, 100) << "a pending switch keeps its position";

    // The same clip loaded under another quality stands in for the new item; the switch stays
    // pending until that item is ready.
    rig.load("file://" + test::generatedMedia("mv.mp4").string(), MvQuality::kHigh);
    ASSERT_TRUE(MvRig::runUntil([&] { return !view->qualitySwitch().isSwitchQuality(); }));
    rig.advance(0.2);
    // Whether the new item resumes at once after the seek is the player's
    // affair; it goes on from the position reached, not from the start.
    EXPECT_GE(rig.controller->getPosition(), 1450) << "the new quality goes on from there";
    EXPECT_LE(rig.controller->getPosition(), 1800);
    EXPECT_EQ(timeText(), "00:01 / 00:03");
}

TEST_F(MVViewTest, AfterTheEndASwitchRemembersNothing) {
    MvRig rig;
    play(rig);
    // Longer than the three-second clip, so the end is certainly reached.
    rig.advance(3.5);
    ASSERT_TRUE(view->isPlayEnd());
    // The position is now the end of the clip, and holding it would carry that end over to the new
    // item.
    view->switchQuality();
    EXPECT_FALSE(view->qualitySwitch().isSwitchQuality());
}

TEST_F(MVViewTest, TheVideoFollowsTheSharedVolume) {
    MvRig rig;
    play(rig);
    struct Case {
        Value setting;
        float gain;
        std::size_t icon;
    };
    const std::vector<Case> cases{
        {Value(0.25), 0.25f, 1}, {Value(0.3f), 0.3f, 2}, {Value(0), 0, 0},
        {Value(-3), 0, 0},       {Value(7), 1, 2},       {Value(std::numeric_limits<double>::quiet_NaN()), 1, 2},
    };
    // The checks follow each update without a wait, so the hub has to reach the view and the
    // player within the call.
    for (const auto& c : cases) {
        setVolume(c.setting);
        EXPECT_EQ(rig.controller->avPlayer()->volume(), c.gain) << c.setting.description();
        EXPECT_EQ(outlets().volumeButton->statusIndex(), c.icon) << c.setting.description();
    }
    setVolume(Value(0.5));
    view->setAvPlayer(rig.controller->avPlayer());
    EXPECT_EQ(rig.controller->avPlayer()->volume(), 0.5f) << "a new player takes the shared volume";
    // This update carries no PlayVolume. It must leave the volume at 0.5 and not be read as a
    // missing value, which would mean full volume.
    hub.updateValue(Value{{"Other", 1}}, "Base", HubValueKind::Settings, true);
    EXPECT_EQ(rig.controller->avPlayer()->volume(), 0.5f);
}

}  // namespace
