/*
 * Drives the portrait page and checks what it shows: texts, button states, cover and background
 * pictures, page notices, layout and the slides in and out. A known song is put into the shared
 * playing info before the page is built, because the page takes its first texts from there; a test
 * that wants other data changes it before calling page(). Later changes are pushed through the
 * hub, the controller or the shared player, and advance() lets queued work and animations take
 * effect. Song info and player status outlive a single test, so teardown sets them again.
 */
#include "PortraitPageFixture.h"

#include "foundation/controls/PolymCheckBox.h"
#include "lyrics/view/LyricView.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/view/ViewRenderer.h"
#include "player/playback/ZQAudioPlayer.h"
#include "views/portrait/PortraitTitleLabel.h"
#include "views/portrait/SingerTextField.h"
#include "views/portrait/background/ImageAttribute.h"
#include "views/portrait/lyric/TransparentView.h"
#include "views/portrait/photos/PhotoImageHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace {

using plat::Rect;
using plat::Value;

/// Rows of a drawing that hold any ink.
int inkedRows(const plat::Image& image) {
    int rows = 0;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        // Steps by the stride, since a row may take more bytes than its pixels; the scan below
        // stops after four bytes a pixel, so padding never counts as ink.
        const std::uint8_t* row = image.data() + y * image.stride();
        // Ink is any non-zero byte, so this only works on a drawing whose blank ground is all zero
        // bytes. On an opaque ground each row would count.
        rows += std::any_of(row, row + image.pixelWidth() * 4, [](std::uint8_t byte) { return byte != 0; }) ? 1 : 0;
    }
    return rows;
}

// Puts a song with a name, a hash and an album in place before each test, so a test that changes
// nothing gets a page with real texts and its function buttons on.
class PortraitViewControllerTest : public test::PortraitPageTest {
protected:
    void SetUp() override {
        // The base fixture goes up first and comes down last, so the song is set and cleared while
        // the rest of the page's surroundings exist.
        PortraitPageTest::SetUp();
        setSong("Singer - Title", "A1B2", "Album");
    }
    void TearDown() override {
        // The player is shared, and a test here may leave it Stopped. Setting the status again
        // keeps that from being the next test's starting point.
        ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::SourceSet);
        setSong("", "", "");
        PortraitPageTest::TearDown();
    }

    // The singers are not a parameter: each call writes the same three, the emptying call in
    // TearDown included. A test that wants no singers has to clear them after this call.
    static void setSong(const std::string& name, const std::string& hash, const std::string& album) {
        const auto& info = PlayingInfo::shared();
        // The info object is its own lock. Holding it over all four writes keeps another thread
        // that takes it from seeing half of one song and half of the next.
        const std::lock_guard lock(*info);
        info->songName = name;
        info->remoteHash = hash;
        info->albumName = album;
        // The middle entry has no author_name on purpose: the expected text "歌手 : A B" shows that
        // such an entry is skipped and leaves no gap.
        info->singers = plat::Array{Value{{"author_name", "A"}}, Value{{"id", 3}}, Value{{"author_name", "B"}}};
    }

    // The controller hands out weak references to its labels, so the page must still be alive
    // here; an expired one would be dereferenced as null.
    static std::string text(const std::weak_ptr<PortraitTitleLabel>& label) { return label.lock()->stringValue(); }
    static std::string text(const std::weak_ptr<SingerTextField>& label) { return label.lock()->stringValue(); }
    static bool enabled(const std::weak_ptr<PolymButton>& button) { return button.lock()->isEnabled(); }

    // Returns a copy of the notices so far, oldest first, so a size or entry taken earlier does
    // not change when the page sends another.
    std::vector<Value> notices() const { return shell->lyricModes; }
};

TEST_F(PortraitViewControllerTest, SetsThePageUpFromTheCurrentSong) {
    const auto controller = page();
    EXPECT_EQ(WindowManager::shared().getViewController("PortraitView"), controller);
    EXPECT_EQ(controller->frameType(), FrameType::View);
    EXPECT_FALSE(controller->destroyWhenClose());
    EXPECT_TRUE(controller->useAnimation());
    // The song is named "Singer - Title"; the label keeps only what follows the dash.
    EXPECT_EQ(text(controller->labelOfSongName), "Title");
    EXPECT_EQ(controller->labelOfSongName.lock()->font().pointSize(), 20);
    EXPECT_EQ(text(controller->labelOfSingerName), "歌手 : A B");
    EXPECT_EQ(text(controller->labelOfAlbumName), "专辑 : Album");
    EXPECT_TRUE(controller->enableFunction());
    EXPECT_TRUE(enabled(controller->buttonOfShare));
    EXPECT_EQ(controller->buttonOfCommentImageName(), "comment");
    EXPECT_EQ(controller->buttonOfComment.lock()->image(), plat::Image::named("comment"));
    EXPECT_EQ(controller->defaultAlbumImage(), plat::Image::named("线框唱片"));
    // The comparison above would also hold if both images were null, so the picture itself is
    // checked too.
    EXPECT_TRUE(controller->defaultAlbumImage());
    EXPECT_EQ(controller->lyricType().get(), LyricDisplayMode::kWithPronunciation)
        << "an unset display mode shows pronunciation";
    EXPECT_TRUE(controller->buttonOfPronunciation.lock()->state() == plat::Button::kStateOn);
    EXPECT_FALSE(controller->buttonOfTranslate.lock()->state() == plat::Button::kStateOn);
}

TEST_F(PortraitViewControllerTest, WithoutSongDataTheTextsFallBackAndTheFunctionsAreOff) {
    setSong("", "", "");
    {
        const auto& info = PlayingInfo::shared();
        const std::lock_guard lock(*info);
        // setSong has just written its three singers, so they are emptied separately. The lock
        // ends with this block, before the page is built.
        info->singers = plat::Array{};
    }
    const auto controller = page();
    EXPECT_EQ(text(controller->labelOfSongName), "Plimo音乐");
    EXPECT_EQ(text(controller->labelOfSingerName), "歌手 : 未知歌手");
    EXPECT_EQ(text(controller->labelOfAlbumName), "专辑 : 未知专辑");
    EXPECT_FALSE(controller->enableFunction());
    for (const auto& button : {controller->buttonOfShare, controller->buttonOfComment, controller->buttonOfDownload}) {
        EXPECT_FALSE(enabled(button));
    }
}

// Each row sends one attribute to a new page and checks all the texts, so a change that spills
// into another label is caught as well. For the song name, singers and album a value of the wrong
// kind is ignored, while an empty one brings the fallback: the number 5 leaves "Title", "" gives
// "Plimo音乐". The hash is stricter: empty, null or a number each turn the functions off.
TEST_F(PortraitViewControllerTest, PlayAttributesOfTheRightKindReachTheTexts) {
    struct Case {
        const char* key;
        Value value;
        std::string song, singer, album;
        // Expected state of the function buttons; in the table it is false only for the hash rows
        // whose value is not a filled string.
        bool functions;
    };
    // These three are the texts the page has from the SetUp song. A row repeats them wherever its
    // attribute must change nothing, as for "Page - Name", which ends in the same "Title" only if
    // the row's own value is ignored.
    const std::string song = "Title";
    const std::string singer = "歌手 : A B";
    const std::string album = "专辑 : Album";
    const Case cases[] = {
        {"ZQPlaySongName", Value(""), "Plimo音乐", singer, album, true},
        {"ZQPlaySongName", Value("Page - Name"), song, singer, album, true},
        {"ZQPlaySongName", Value(5), song, singer, album, true},
        {"ZQPlaySinger", Value(plat::Array{Value{{"author_name", "C"}}}), song, "歌手 : C", album, true},
        {"ZQPlaySinger", Value(plat::Array{Value("C"), Value("D")}), song, "歌手 : C D", album, true},
        {"ZQPlaySinger", Value(plat::Array{Value("C"), Value{{"author_name", "D"}}}), song, "歌手 : C D", album, true},
        {"ZQPlaySinger", Value("C"), song, singer, album, true},
        {"ZQPlaySinger", Value(plat::Array{Value{{"id", 1}}}), song, "歌手 : 未知歌手", album, true},
        {"ZQPlayAlbumn", Value("Other"), song, singer, "专辑 : Other", true},
        {"ZQPlayAlbumn", Value(""), song, singer, "专辑 : 未知专辑", true},
        {"ZQPlaySongHash", Value(""), song, singer, album, false},
        {"ZQPlaySongHash", Value(), song, singer, album, false},
        {"ZQPlaySongHash", Value(12), song, singer, album, false},
        {"ZQPlaySongHash", Value("FFEE"), song, singer, album, true},
    };
    for (const auto& c : cases) {
        const auto controller = page();
        // The hub gets the value before the controller is told of it, so the two agree whichever
        // one the page reads.
        hub().updateValue(c.value, c.key, HubValueKind::PlayAttribute, true);
        controller->notifyPlay(c.key, c.value);
        const std::string label = std::string(c.key) + " " + c.value.description();
        EXPECT_EQ(text(controller->labelOfSongName), c.song) << label;
        EXPECT_EQ(text(controller->labelOfSingerName), c.singer) << label;
        EXPECT_EQ(text(controller->labelOfAlbumName), c.album) << label;
        EXPECT_EQ(controller->enableFunction(), c.functions) << label;
        EXPECT_EQ(enabled(controller->buttonOfDownload), c.functions) << label;
        // The window manager holds the page under its name. Releasing it makes the next row start
        // from the SetUp song again instead of this row's texts.
        WindowManager::shared().releaseAll();
    }
}

TEST_F(PortraitViewControllerTest, TheEndOfASongPutsTheDefaultCoverBackAndBlursItInAlbumMode) {
    const auto controller = page();
    const auto album = controller->albumImage.lock();
    // A picture that differs from the default cover, so that the switch back can be seen.
    const auto cover = std::make_shared<plat::Image>(plat::Size{40, 40}, 1.0);
    album->layer()->setContents(cover);
    const auto& background = controller->transparentView.lock()->layer();
    for (const PlayerStatus status : {PlayerStatus::Stopped, PlayerStatus::Ended, PlayerStatus::Failed}) {
        // Both pictures are set back in each round; otherwise the result of the first status would
        // make the later ones pass.
        album->layer()->setContents(cover);
        background->setContents(nullptr);
        // Goes through Playing first so that each of the three end states is a real change of
        // status.
        ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::Playing);
        ZQAudioPlayer::shared()->setPlayerStatus(status);
        // No time passes, but work queued by the status change gets its turn; the pictures are
        // checked only after that.
        advance(0);
        EXPECT_EQ(album->layer()->contents(), controller->defaultAlbumImage());
        ASSERT_TRUE(background->contents()) << "album mode shows the blurred cover";
        // The blurred picture has twice the pixels of its source each way, which also tells it
        // from the plain cover.
        EXPECT_EQ(background->contents()->pixelWidth(), 2 * controller->defaultAlbumImage()->pixelWidth());
        EXPECT_FALSE(controller->hasSingerPhoto());
        EXPECT_EQ(controller->currentImage(), nullptr);
        EXPECT_EQ(controller->photoImageHandler()->currentSingerIndex(), -1);
    }
    // Background type 0 is the singer photo mode. Here the end of a song must leave the background
    // alone, so it is emptied first and must still be empty afterwards.
    storeBackgroundType(0);
    background->setContents(nullptr);
    ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::Playing);
    ZQAudioPlayer::shared()->setPlayerStatus(PlayerStatus::Stopped);
    advance(0);
    EXPECT_EQ(background->contents(), nullptr) << "singer photos keep their picture";
}

TEST_F(PortraitViewControllerTest, TheBackgroundStartsAsTheBlurredAlbumPicture) {
    const auto picture = std::make_shared<plat::Image>(plat::Size{30, 20}, 1.0);
    // Stored before page() is called, so the page has to find the picture while it is set up; no
    // notice follows.
    hub().updateValue(valueOfImage(picture), "alumbImage", HubValueKind::PlayAttribute, false);
    const auto controller = page();
    const auto& contents = controller->transparentView.lock()->layer()->contents();
    ASSERT_TRUE(contents);
    // Double the source each way: 30 by 20 becomes 60 by 40, as with the default cover at the end
    // of a song.
    EXPECT_EQ(contents->pixelWidth(), 60);
    EXPECT_EQ(contents->pixelHeight(), 40);
}

TEST_F(PortraitViewControllerTest, TheLyricTypeSetsTheSwitches) {
    const auto controller = page();
    using enum LyricDisplayMode;
    struct Case {
        LyricDisplayMode type;
        bool translation, pronunciation;
    };
    for (const auto& [type, translation, pronunciation] :
         {Case{kLyricOnly, false, false}, Case{kWithTranslation, true, false}, Case{kWithPronunciation, false, true}}) {
        // Setting the type is enough to move both buttons. They exclude each other: each type
        // turns on one at most, and the one left on by the round before has to go off.
        controller->lyricType().set(type);
        const int number = static_cast<int>(type);
        EXPECT_EQ(controller->buttonOfTranslate.lock()->state() == plat::Button::kStateOn, translation) << number;
        EXPECT_EQ(controller->buttonOfPronunciation.lock()->state() == plat::Button::kStateOn, pronunciation) << number;
    }
}

TEST_F(PortraitViewControllerTest, ThePageNoticeCarriesTheModes) {
    const auto controller = page();
    ASSERT_EQ(notices().size(), 1u) << "once at load";
    EXPECT_EQ(notices()[0],
              (Value{{"name", "lyric-cover"}, {"status", 1}, {"type", "album"}, {"isShownPhotoSelector", false}}));
    // This and the next two steps add one notice between them. It reports the selector as shown,
    // so it comes with the unhiding and carries both settings stored before it. Only the singer
    // photo mode adds subType, here the lyric type 2; the album notice above has none.
    storeBackgroundType(0);
    hub().updateValue(Value{{"PortraitBackgroundType", 0}, {"PortraitLyricType", 2}}, "PortraitView",
                      HubValueKind::Settings, false);
    controller->singerPhotoContainer.lock()->setHidden(false);
    ASSERT_EQ(notices().size(), 2u);
    EXPECT_EQ(notices()[1], (Value{{"name", "lyric-cover"},
                                   {"status", 1},
                                   {"type", "portray"},
                                   {"subType", 2},
                                   {"isShownPhotoSelector", true}}));
}

TEST_F(PortraitViewControllerTest, TheTitleAndButtonsAreCentredOnThePage) {
    const auto controller = page();
    controller->functionButtonAlignmentCenter();
    // Frames are worked out in the layout pass, so it is forced before any of them is read.
    controller->view()->layoutSubtreeIfNeeded();
    const auto title = controller->viewOfTitleView.lock();
    // Centred on a page 1000 wide: (1000 - 337) / 2 = 331.5 for the title, and (1000 - 300) / 2 =
    // 350 for the buttons below.
    EXPECT_EQ(title->frame(), (Rect{331.5, 554, 337, 63}));
    EXPECT_EQ(controller->viewOfButtonsView.lock()->frame(), (Rect{350, 96, 300, 40}));
    const auto song = controller->labelOfSongName.lock();
    // y grows upwards, so the song name is the top line: 37 + 26 = 63, the full height of the
    // title view.
    EXPECT_EQ(song->frame(), (Rect{0, 37, 337, 26}));
    EXPECT_EQ(song->alignment(), plat::TextAlignment::center);
    // The title's glyphs whole, descenders too: as tall drawn in its line as with room to spare.
    song->setStringValue("Ramp Steps");
    // At 200 high this label has room for the whole text. If the 26-high line cut off the tail of
    // the p, its drawing would have fewer inked rows than this one.
    const auto roomy = PortraitTitleLabel::create({0, 0, 337, 200});
    roomy->setFont(song->font());
    roomy->setStringValue("Ramp Steps");
    EXPECT_EQ(inkedRows(plat::renderView(*song, 1)), inkedRows(plat::renderView(*roomy, 1)));
    const auto sub = controller->subViewOfTitleView.lock();
    // A gap of 8 under the song name: the lower line ends at 37 - 8 = 29 and starts at 0.
    EXPECT_EQ(sub->frame().maxY(), song->frame().minY() - 8);
    EXPECT_EQ(sub->frame().minY(), 0);
    const auto singer = controller->labelOfSingerName.lock();
    const auto album = controller->labelOfAlbumName.lock();
    // The singer label has a type of its own, and a braced list needs a single type, hence the
    // cast.
    for (const auto& label : {std::static_pointer_cast<PortraitTitleLabel>(singer), album}) {
        EXPECT_EQ(label->frame().height(), 24);
        EXPECT_EQ(label->frame().maxY(), sub->bounds().height());
        // Each of the two texts may take at most half the title's width, 168.5, so a long singer
        // name cannot push the album out.
        EXPECT_LE(label->frame().width(), 337 * 0.5);
        EXPECT_EQ(label->alignment(), plat::TextAlignment::left);
    }
    EXPECT_EQ(singer->frame().minX(), 0);
    EXPECT_EQ(album->frame().minX() - singer->frame().maxX(), 10);
    // With the singer at 0 and a gap of 10, this makes the line exactly as wide as its two labels,
    // with no slack at the right.
    EXPECT_EQ(album->frame().maxX(), sub->bounds().width());
}

TEST_F(PortraitViewControllerTest, TheLyricSettingsReachTheColourAndSize) {
    const auto controller = page();
    controller->notifyConfig("Lyric", Value{{"color", "ff9933"}, {"fontSize", 22}});
    EXPECT_EQ(controller->getLyricFontSize(), 22);
    controller->notifyConfig("Lyric", Value{{"fontSize", "30"}});
    EXPECT_EQ(controller->getLyricFontSize(), 22) << "a size that is no number is ignored";
    // The same key under another group name must not touch the lyric size, even though 40 is a
    // proper number.
    controller->notifyConfig("Base", Value{{"fontSize", 40}});
    EXPECT_EQ(controller->getLyricFontSize(), 22);
}

}  // namespace

namespace {

// Adds the two parents a sliding page moves between. During a slide it sits in a clip that is a
// child of host(); once settled it is a child of mainView().
class PortraitSlideTest : public PortraitViewControllerTest {
protected:
    std::shared_ptr<plat::View> mainView() const { return mainForm->mainView(); }
    std::shared_ptr<plat::View> host() const { return mainForm->view(); }
};

TEST_F(PortraitSlideTest, ShowRisesFromBelowInsideAClipThenFillsTheMainView) {
    const auto controller = page();
    const auto view = controller->portraitView();
    bool finished = false;
    controller->showWithHandler([&] { finished = true; });
    ASSERT_TRUE(view->animating());
    // Both are refused during the slide, so a second call cannot move the page out of the clip
    // halfway.
    EXPECT_FALSE(controller->canShow());
    EXPECT_FALSE(controller->canHide());
    const auto clip = view->superview();
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->superview(), host()) << "the clip sits beside the main view";
    // The clip leaves the lowest 63 of the 690 uncovered, 690 - 63 = 627, so the page never passes
    // over that strip while it moves.
    EXPECT_EQ(clip->frame(), (Rect{0, 63, 1000, 627}));
    ASSERT_EQ(notices().size(), 2u) << "the page is told right after the slide starts";

    // From below the clip to its top in 0.5 s, eased, inside the clip throughout.
    struct Step {
        double at;
        double lowest, highest;
    };
    double now = 0;
    // At -690 the page's top edge is level with the clip's bottom, so nothing shows. The middle
    // step only asks that it has left and not arrived, which leaves the easing curve free. At -63
    // its bottom is at 63 - 63 = 0 in the host, so filling the main view afterwards causes no
    // jump.
    for (const auto& [at, lowest, highest] : {Step{0, -690, -690}, Step{0.25, -689, -64}, Step{0.5, -63, -63}}) {
        // Steps hold times since the start, while advance() takes the time to add.
        advance(at - now);
        now = at;
        EXPECT_GE(view->frame().minY(), lowest) << at;
        EXPECT_LE(view->frame().minY(), highest) << at;
        EXPECT_EQ(view->frame().size, (plat::Size{1000, 690})) << at;
        EXPECT_EQ(view->superview(), clip) << at;
    }
    EXPECT_TRUE(finished) << "the completion runs when the slide ends";
    EXPECT_TRUE(view->animating()) << "it settles 0.1 s later";
    ASSERT_TRUE(controller->barView()) << "a still copy of the bar stands in while it slides";
    EXPECT_EQ(controller->barView()->superview(), mainView());
    advance(0.1);
    EXPECT_FALSE(view->animating());
    EXPECT_FALSE(controller->barView()) << "the copy goes as the page settles";
    EXPECT_EQ(view->superview(), mainView());
    EXPECT_EQ(view->frame(), (Rect{0, 0, 1000, 690}));
    EXPECT_FALSE(clip->superview());
    EXPECT_TRUE(controller->canHide());
}

TEST_F(PortraitSlideTest, AMainLoopBusyThroughTheSlideLeavesNoCopyOfTheBarOverThePage) {
    const auto controller = page();
    const auto view = controller->portraitView();
    // Work queued on every turn: the loop is never idle until it stops.
    bool busy = true;
    // The function names itself, so it is captured by reference and queues itself again each time
    // it runs.
    std::function<void()> work = [&] {
        if (busy) plat::RunLoop::main().perform(work);
    };
    work();
    controller->showWithHandler(nullptr);
    // Two steps, as in the test above: the slide ends after 0.5 s and the page settles 0.1 s
    // later. The loop has had no idle moment in between.
    advance(0.5);
    advance(0.1);
    ASSERT_FALSE(view->animating());
    EXPECT_FALSE(controller->barView());
    busy = false;
    // With the loop idle at last, these turns let any task that was waiting for it run. A copy of
    // the bar made that late would have nothing left to remove it.
    for (int turn = 0; turn < 5; ++turn) advance(0);
    EXPECT_FALSE(controller->barView()) << "the copy came after the page had settled";
    // The page is the last subview, so nothing was added after it.
    EXPECT_EQ(mainView()->subviews().back(), view);
}

TEST_F(PortraitSlideTest, HideAlwaysSlidesDownAndRefusesAShowUntilItEnds) {
    const auto controller = shownPage();
    const auto view = controller->portraitView();
    // Turned off to show that hiding slides regardless. It stays off, which is why the show at the
    // end of the test is immediate.
    controller->setUseAnimation(false);
    bool hidden = false;
    controller->hideWithHandler([&] { hidden = true; });
    ASSERT_TRUE(view->animating());
    const auto clip = view->superview();
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->frame(), (Rect{0, 63, 1000, 627}));
    // Inside the clip at y 63, -63 puts the page where it was in the main view, so the hide starts
    // without a jump.
    EXPECT_EQ(view->frame(), (Rect{0, -63, 1000, 690}));
    // With animation off, an accepted show would put the page straight into the main view, so
    // still being in the clip proves the refusal.
    controller->showWithHandler(nullptr);
    EXPECT_EQ(view->superview(), clip) << "a show during the hide slide is refused";

    advance(0.1);
    EXPECT_EQ(view->frame().minY(), -63) << "the slide waits 0.1 s";
    // Half of the 0.5 s slide: 0.35 s since the call, of which 0.1 s was the wait. The next 0.25 s
    // completes it.
    advance(0.25);
    EXPECT_LT(view->frame().minY(), -63);
    EXPECT_GT(view->frame().minY(), -690);
    advance(0.25);
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(view->animating());
    EXPECT_FALSE(view->superview());
    EXPECT_FALSE(clip->superview());

    controller->showWithHandler(nullptr);
    EXPECT_EQ(view->superview(), mainView()) << "shown again, without the slide";
    EXPECT_FALSE(view->animating());
}

TEST_F(PortraitSlideTest, WithoutAnimationThereIsNoSlideAndNoPageNotice) {
    const auto controller = page();
    const auto view = controller->portraitView();
    const auto before = notices().size();
    controller->setUseAnimation(false);
    bool finished = false;
    controller->showWithHandler([&] { finished = true; });
    // No time has been advanced, so the handler ran before showWithHandler returned.
    EXPECT_TRUE(finished);
    EXPECT_FALSE(view->animating());
    EXPECT_EQ(view->superview(), mainView());
    EXPECT_EQ(notices().size(), before);
}

TEST_F(PortraitSlideTest, InAlbumModeTheLyricIsRebuiltOnAFrameChangeButNotWhileTheHideSlides) {
    const auto controller = shownPage();
    const auto view = controller->portraitView();
    const auto lyric = view->lyricView();
    // Kept so that a rebuilt layout can be told from the old one.
    const auto before = lyric->layout();
    ASSERT_TRUE(before);
    // Only the height changes, from 690 to 700, and that is enough for a rebuild.
    view->setFrame({0, 0, 1000, 700});
    EXPECT_NE(lyric->layout(), before) << "a frame change while shown rebuilds the album lyric";

    // What the page left for idle moments, one task a moment.
    for (int turn = 0; turn < 10; ++turn) advance(0);
    // Taken after the idle tasks have run, so that a rebuild still waiting from the frame change
    // above is not blamed on the slide.
    const auto shown = lyric->layout();
    controller->hideWithHandler(nullptr);
    advance(0.1);
    // Past the 0.1 s wait and halfway through the slide, so the page has moved by now and a
    // rebuild would have had its cause.
    advance(0.25);
    ASSERT_TRUE(view->animating()) << "the slide runs";
    EXPECT_EQ(lyric->layout(), shown) << "no rebuild while the page slides away";
}

}  // namespace
