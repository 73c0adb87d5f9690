/*
 * Mouse events built by hand go straight to the handlers of a shown page's overlay, and the
 * outcome is read from the hint's hidden state, the cursor, the window's origin and full-screen
 * state, and the strip's frame. The seek hint cases start from playingPage, while the strip and
 * tracking ones start from shownPage. Time is the fixture's manual clock, so slides and
 * count-downs move on only through advance or pass. The overlay keeps its state between steps, so
 * a case has to dismiss the hint or move the pointer itself before it checks the next one.
 */
#include "PortraitOverlayFixture.h"

#include "lyrics/float/FloatMainView.h"
#include "lyrics/view/VerScrollLayerLayout.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/view/Cursor.h"
#include "platform/view/Pointer.h"
#include "views/portrait/seekhint/SeekHintRightView.h"
#include "views/portrait/seekhint/SeekHintView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The overlay over the now-playing page: which presses show the seek hint
// and which drag the window, the hint's count-down and place, the double
// click, and the strip of lyric buttons sliding in and out.

namespace {

using plat::EventType;
using plat::Rect;

class TransparentViewTest : public test::PortraitOverlayTest {
protected:
    // A null hint counts as not shown, so this can be asked whether or not the overlay has a hint
    // view yet.
    bool hintShows(TransparentView& overlay) const {
        const auto hint = overlay.seekHintView();
        return hint && !hint->isHidden();
    }
    /// Whether the window followed a drag after the press.
    bool windowFollowsDrag(const plat::Point& from) {
        // The drag goes through the window's own sendEvent rather than to the overlay, so it moves
        // the window only if the preceding press gave it the drag. The origin is put back at the
        // end because later cases reuse window coordinates.
        const plat::Point before = window->frame().origin;
        window->sendEvent(mouse(EventType::LeftMouseDragged, {from.x + 40, from.y}));
        const bool moved = window->frame().origin != before;
        // The release ends the drag before the origin is restored, so that no half-finished drag
        // carries over into the next case.
        window->sendEvent(mouse(EventType::LeftMouseUp, {from.x + 40, from.y}));
        window->setFrameOrigin(before);
        return moved;
    }
};

// Runs a table of states against a press, a wheel turn and a drag. The hint is expected when a
// lyric is playing, a lyric view is set and the point lies in it, and the background is the album
// or the layout is centred.
TEST_F(TransparentViewTest, APressInTheLyricShowsTheHintOnlyWhereTheLyricIsSeekable) {
    const auto controller = playingPage();
    const auto overlay = overlayOf(*controller);
    const auto lyric = controller->portraitView()->lyricView();
    using enum PortraitLyricLayout;
    constexpr auto kPhotos = PortraitBackground::kSingerPhotos;
    constexpr auto kAlbum = PortraitBackground::kAlbum;
    struct Case {
        const char* name;
        PortraitBackground background;
        PortraitLyricLayout layout;
        bool hasLyric;
        bool stopped;
        bool lyricViewSet;
        bool inside;
        bool hint;
    };
    // The first three rows differ only in layout, and over the singer photos just the centred one
    // is seekable. The last four start from the seekable album row and change one condition at a
    // time, so a failure names the condition that broke.
    const Case cases[] = {
        {"singer photos, side layout", kPhotos, kSide, true, false, true, true, false},
        {"singer photos, two lines", kPhotos, kTwoLines, true, false, true, true, false},
        {"singer photos, centred", kPhotos, kCentred, true, false, true, true, true},
        {"album, side layout", kAlbum, kSide, true, false, true, true, true},
        {"album, two lines", kAlbum, kTwoLines, true, false, true, true, true},
        {"album, beside the cover", kAlbum, kBesideAlbum, true, false, true, true, true},
        {"no lyric", kAlbum, kBesideAlbum, false, false, true, true, false},
        {"stopped", kAlbum, kBesideAlbum, true, true, true, true, false},
        {"no lyric view", kAlbum, kBesideAlbum, true, false, false, true, false},
        {"outside the lyric", kAlbum, kBesideAlbum, true, false, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same overlay serves all rows, so background, layout, lyric view and play status are
        // set again for each; otherwise a row would inherit, say, the null lyric view of the one
        // before.
        overlay->setShowViewType(c.background);
        overlay->setLyricType(c.layout);
        overlay->setLyricView(c.lyricViewSet ? lyric : nullptr);
        if (!c.hasLyric) hub().updateValue(plat::Value::null(), "playLyric", HubValueKind::PlayAttribute, false);
        setPlayStatus(c.stopped ? PlayingInfo::kStatusStopped : PlayingInfo::kStatusPlaying);
        const plat::Point at = c.inside ? inLyric(*controller) : plat::Point{5, 5};
        for (const EventType type : {EventType::LeftMouseDown, EventType::ScrollWheel}) {
            // Hides a hint left by the previous event. Without this the wheel turn would seem to
            // show a hint that the press had already put up.
            overlay->dismissBlur(true);
            if (type == EventType::LeftMouseDown) {
                overlay->mouseDown(mouse(type, at));
                // A press the overlay does not take hands the window its drag.
                EXPECT_EQ(windowFollowsDrag(at), !c.hint);
            } else {
                overlay->scrollWheel(mouse(type, at));
            }
            EXPECT_EQ(hintShows(*overlay), c.hint);
            EXPECT_EQ(overlay->downInLyric(), c.hint);
        }
        overlay->dismissBlur(true);
        // Sent to the overlay with no press before it and the hint dismissed, so the drag alone
        // has to bring the hint up.
        overlay->mouseDragged(mouse(EventType::LeftMouseDragged, at));
        EXPECT_EQ(hintShows(*overlay), c.hint) << "a drag follows the same rule";
        // The lyric was taken from the hub for this row only; the rows after it need one again to
        // test their own condition.
        if (!c.hasLyric) givePlayingLyric(*controller, {0});
    }
}

TEST_F(TransparentViewTest, TheHintHidesAboutOneAndAHalfSecondsAfterTheLastPress) {
    const auto controller = playingPage();
    const auto overlay = overlayOf(*controller);
    const plat::Point at = inLyric(*controller);
    // The I-beam differs from both the pointing hand and the arrow, so finding it again later
    // shows that the earlier cursor was really restored.
    plat::Cursor::iBeam()->set();

    overlay->mouseDown(mouse(EventType::LeftMouseDown, at));
    EXPECT_TRUE(hintShows(*overlay));
    EXPECT_EQ(plat::Cursor::current(), plat::Cursor::pointingHand());
    pass(1.0);
    // The second press restarts the count and keeps the cursor of the first.
    overlay->mouseDown(mouse(EventType::LeftMouseDown, at));
    // Had the count run on from the first press, the hint would have gone at about 1.5 s; at 2.4 s
    // it still shows because the second press began a new count.
    pass(1.4);
    EXPECT_TRUE(hintShows(*overlay)) << "2.4 s after the first press, 1.4 s after the second";
    // A cursor update while the hint shows must not undo the pointing hand; after the hint has
    // gone, the same event leaves the restored I-beam alone.
    overlay->cursorUpdate(mouse(EventType::CursorUpdate, at));
    EXPECT_EQ(plat::Cursor::current(), plat::Cursor::pointingHand());
    // Now 1.7 s after the second press, past the limit of about 1.5 s.
    pass(0.3);
    EXPECT_FALSE(hintShows(*overlay));
    EXPECT_FALSE(overlay->downInLyric());
    EXPECT_EQ(plat::Cursor::current(), plat::Cursor::iBeam()) << "the cursor from before the presses";
    overlay->cursorUpdate(mouse(EventType::CursorUpdate, at));
    EXPECT_EQ(plat::Cursor::current(), plat::Cursor::iBeam());
    // The current cursor is not part of the fixture, so the arrow is set to keep the I-beam from
    // reaching later tests.
    plat::Cursor::arrow()->set();
}

// The hint's height is 35 per line plus 5 between lines, and its y is the truncated centring
// offset plus 30. On a page 690 high, one type gives trunc(327.5) + 30 = 357, and two types, 75
// high, give trunc(307.5) + 30 = 337.
TEST_F(TransparentViewTest, TheHintSpansTheLyricsTypesAboveTheMiddleBelowTheStrip) {
    const auto controller = playingPage();
    const auto overlay = overlayOf(*controller);
    const auto page = controller->portraitView();
    const double pageHeight = page->frame().height();
    overlay->mouseDown(mouse(EventType::LeftMouseDown, inLyric(*controller)));
    const auto hint = overlay->seekHintView();
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->superview(), page);
    const auto& siblings = page->subviews();
    const auto at = [&](const std::shared_ptr<plat::View>& view) {
        return std::find(siblings.begin(), siblings.end(), view) - siblings.begin();
    };
    EXPECT_EQ(at(hint) + 1, at(page->floatMainView.lock())) << "directly below the strip";
    EXPECT_EQ(hint->transparentView.lock(), overlay);
    EXPECT_EQ(hint->lyricView(), page->lyricView());
    // The cast turns the lyric view's pointer into the delegate interface's type, so that both
    // sides compare as the same kind of pointer.
    EXPECT_EQ(hint->seekDelegate.lock(), std::static_pointer_cast<LyricSeekViewDelegate>(page->lyricView()));
    // One type: one line of 35; the lyric's line space is 5.
    EXPECT_EQ(hint->frame(), (Rect{0, std::trunc((pageHeight - 35) * 0.5) + 30, overlay->bounds().width(), 35}));

    overlay->dismissBlur(false);
    givePlayingLyric(*controller, {0, 1});
    // The new press has to size the existing hint again for two types; a height fixed when the
    // hint was made would stay at 35.
    overlay->mouseDown(mouse(EventType::LeftMouseDown, inLyric(*controller)));
    EXPECT_EQ(overlay->seekHintView(), hint) << "made once";
    EXPECT_EQ(hint->frame(), (Rect{0, std::trunc((pageHeight - 75) * 0.5) + 30, overlay->bounds().width(), 75}))
        << "the second type adds a line and the space between";
    const auto half = hint->rightView();
    EXPECT_EQ(half->frame().midY(), 75 * 0.5) << "the halves stay centred";
}

TEST_F(TransparentViewTest, TheHintEndsWithTheModeFullScreenAndADoubleClick) {
    const auto controller = playingPage();
    const auto overlay = overlayOf(*controller);
    const plat::Point at = inLyric(*controller);
    // A failed ASSERT inside a lambda leaves only the lambda, so the test itself would go on to
    // its next step.
    const auto showHint = [&] {
        overlay->mouseDown(mouse(EventType::LeftMouseDown, at));
        ASSERT_TRUE(hintShows(*overlay));
    };

    showHint();
    overlay->setShowViewType(PortraitBackground::kAlbum);
    EXPECT_FALSE(hintShows(*overlay)) << "any mode set, the same one too";

    showHint();
    // The hint is checked with no turn of the main loop in between, so the overlay has to react
    // while the notification is being posted.
    plat::NotificationCenter::defaultCenter().post("ZQNotificationFullScreenDidExit");
    EXPECT_FALSE(hintShows(*overlay));

    showHint();
    controller->setHiding(true);
    // The point is outside the lyric, so the double click counts anywhere on the overlay, and only
    // the hiding flag holds it back here.
    overlay->mouseUp(mouse(EventType::LeftMouseUp, {5, 5}, 2));
    EXPECT_TRUE(hintShows(*overlay)) << "ignored while the page goes";
    EXPECT_FALSE(window->isFullScreen());
    controller->setHiding(false);

    overlay->mouseUp(mouse(EventType::LeftMouseUp, {5, 5}, 1));
    EXPECT_TRUE(hintShows(*overlay)) << "a single click leaves it";
    overlay->mouseUp(mouse(EventType::LeftMouseUp, {5, 5}, 2));
    EXPECT_FALSE(hintShows(*overlay));
    EXPECT_TRUE(window->isFullScreen());
    overlay->mouseUp(mouse(EventType::LeftMouseUp, {5, 5}, 2));
    EXPECT_FALSE(window->isFullScreen()) << "the next double click leaves full screen";
}

TEST_F(TransparentViewTest, TheStripSlidesInOnceThenFollowsThePointer) {
    const auto controller = shownPage();
    const auto page = controller->portraitView();
    const auto overlay = overlayOf(*controller);
    const auto strip = page->floatMainView.lock();
    const Rect own = overlay->frame();
    // Out means the strip's left edge sits on the overlay's right edge, centred in height; in is
    // one strip width further left. With an overlay 1000 by 690 at the origin and a strip 40 by
    // 200, out is {1000, 245} and in is {960, 245}.
    const Rect out{own.maxX(), std::round((own.height() - strip->frame().height()) * 0.5), strip->frame().width(),
                   strip->frame().height()};
    const Rect in{out.minX() - out.width(), out.minY(), out.width(), out.height()};
    EXPECT_EQ(overlay->stripFrame(true), out);
    EXPECT_EQ(overlay->stripFrame(false), in);

    // The first frame change puts the strip out and slides it in.
    plat::setPointerLocation(window->convertPointToScreen({in.midX(), in.midY()}));
    // Setting the same rectangle still counts as a frame change. The pointer was placed over the
    // shown strip beforehand, so the check that runs after the slide finds a reason to keep it in.
    overlay->setFrame(own);
    EXPECT_TRUE(overlay->animating());
    // Long enough for the slide to finish; the running check is what may later send the strip out
    // again.
    advance(0.6);
    EXPECT_EQ(strip->frame(), in);
    EXPECT_FALSE(overlay->animating());
    EXPECT_TRUE(overlay->isStripCheckRunning());
    // Later frame changes only put it out.
    overlay->setFrame(own);
    EXPECT_EQ(strip->frame(), out);
    EXPECT_FALSE(overlay->animating());

    // The pointer over where it shows brings it in; the check keeps it there.
    overlay->mouseMoved(mouse(EventType::MouseMoved, {in.midX(), in.midY()}));
    advance(0.6);
    EXPECT_EQ(strip->frame(), in);
    // Gives the check time to act, so that a strip staying in is its decision and not just a check
    // that has not run.
    advance(1.0);
    EXPECT_EQ(strip->frame(), in);

    // An open menu keeps it too, with the pointer gone from the strip to the menu.
    strip->showFloatWindow("LyricModeSelectView", nullptr, {in.minX(), in.maxY()});
    // Ten points left of the strip, so the pointer no longer holds it in and only the open menu
    // can.
    plat::setPointerLocation(window->convertPointToScreen({in.minX() - 10, in.maxY() - 10}));
    ASSERT_TRUE(strip->isPopWindowShowing());
    advance(1.0);
    EXPECT_EQ(strip->frame(), in);
    strip->resetWindow();
    plat::setPointerLocation(window->convertPointToScreen({10, 10}));
    // The first step lets the check notice that nothing holds the strip and start the slide; the
    // second lets that slide end. The check stops with it.
    advance(1.0);
    advance(0.6);
    EXPECT_EQ(strip->frame(), out) << "the menu closed and the pointer gone";
    EXPECT_FALSE(overlay->isStripCheckRunning());

    // The singer photos shown, or the pointer away, leave it out.
    const auto photos = page->singerPhotoContainer.lock();
    // The pointer is then put where the strip would show, so the visible photos are the only thing
    // keeping it out.
    photos->setHidden(false);
    plat::setPointerLocation(window->convertPointToScreen({in.midX(), in.midY()}));
    overlay->mouseMoved(mouse(EventType::MouseMoved, {in.midX(), in.midY()}));
    advance(0.6);
    EXPECT_EQ(strip->frame(), out);
    // Hidden again, so that in the next step the pointer's place is the only reason left.
    photos->setHidden(true);
    plat::setPointerLocation(window->convertPointToScreen({10, 10}));
    overlay->mouseMoved(mouse(EventType::MouseMoved, {10, 10}));
    advance(0.6);
    EXPECT_EQ(strip->frame(), out);

    // Placed in directly, without a slide, so that hideFloatMainView has something to move. Only x
    // is expected to change.
    strip->setFrame(in);
    overlay->hideFloatMainView();
    advance(0.6);
    EXPECT_EQ(strip->frame(), (Rect{own.maxX(), in.minY(), in.width(), in.height()}));
}

TEST_F(TransparentViewTest, TracksThePointerOverItsBounds) {
    const auto overlay = overlayOf(*shownPage());
    const auto area = overlay->trackingArea();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->options(), 0x83u);
    EXPECT_EQ(area->rect(), overlay->bounds());
    EXPECT_EQ(area->owner(), overlay);
    overlay->setFrame({0, 0, 800, 600});
    // The old area is still held here, so its address cannot be reused and a different pointer
    // really means a new object. The count below shows the old one was removed, not added to.
    EXPECT_NE(overlay->trackingArea(), area);
    EXPECT_EQ(overlay->trackingArea()->rect(), (Rect{0, 0, 800, 600}));
    EXPECT_EQ(overlay->trackingAreas().size(), 1u);
}

}  // namespace
