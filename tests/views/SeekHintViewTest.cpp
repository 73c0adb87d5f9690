/*
 * Drives the seek hint mostly as a user would: a press on the overlay inside the lyric brings the
 * hint up, posted preview notifications give it positions, and a click on a half goes through the
 * window to the lyric view. The tests read back the label, the frames and the ink of the pictures.
 * One test builds a hint on its own, with a recorder as its delegate, to check the buttons alone.
 * Cases within a test may share one hint, so a later case can depend on what an earlier one left.
 */
#include "PortraitOverlayFixture.h"

#include "lyrics/view/VerScrollLayerLayout.h"
#include "platform/controls/ImageView.h"
#include "platform/controls/TextField.h"
#include "platform/graphics/Image.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/view/Application.h"
#include "views/portrait/seekhint/SeekHintLeftView.h"
#include "views/portrait/seekhint/SeekHintRightView.h"
#include "views/portrait/seekhint/SeekHintView.h"

#include <gtest/gtest.h>

#include <string>

// The seek hint on the now-playing page: the previewed time, where its
// halves sit by the lyric, their colour, and a click that plays from the
// previewed line.

namespace {

using plat::EventType;
using plat::Value;

class SeekHintViewTest : public test::PortraitOverlayTest {
protected:
    // Presses the overlay directly, not through the window, and returns whatever hint the overlay
    // then holds. That may be null, so callers assert it before use.
    std::shared_ptr<SeekHintView> showHint(PortraitViewController& controller) {
        const auto overlay = overlayOf(controller);
        overlay->mouseDown(mouse(EventType::LeftMouseDown, inLyric(controller)));
        return overlay->seekHintView();
    }
    static std::string timeText(const SeekHintView& hint) { return hint.leftView()->label.lock()->stringValue(); }
    /// The colour of the opaque middle of an image view's picture.
    static plat::Color inkOf(const plat::ImageView& view) {
        const auto& image = *view.image();
        // Pixels are packed as alpha, red, green, blue from the top byte down. Alpha is ignored
        // and 1 is reported, so the result is right only where the picture is opaque.
        const unsigned argb = image.pixel(image.pixelWidth() / 2, image.pixelHeight() / 2);
        return plat::Color(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0, 1);
    }
    static bool near(const plat::Color& a, const plat::Color& b) {
        // 0.02 is about 5 steps of 255, enough for 8-bit rounding: 0x80 / 255 is 0.502, not 0.5.
        return std::abs(a.red - b.red) < 0.02 && std::abs(a.green - b.green) < 0.02 && std::abs(a.blue - b.blue) < 0.02;
    }
};

TEST_F(SeekHintViewTest, TheLeftHalfShowsThePreviewedTimeInWholeSteps) {
    const auto hint = showHint(*playingPage());
    ASSERT_TRUE(hint && hint->leftView());
    const auto& left = *hint->leftView();
    EXPECT_EQ(left.position(), 0);
    struct Case {
        Value userInfo;
        const char* text;
        std::int64_t position;
    };
    // The order matters, as all cases run on one hint. A missing or string position is ignored, so
    // both of those keep the -500 of the case before. A floating-point number is accepted. Times
    // are cut to whole seconds, and hours are dropped: 3725000 ms is 62 minutes 5 seconds, shown
    // as "02:05". A negative position shows "00:00" but is kept as it came.
    const Case cases[] = {
        {Value{{"position", 61000}}, "01:01", 61000},
        {Value{{"position", 61050}}, "01:01", 61050},
        {Value{{"position", 61120}}, "01:01", 61120},
        {Value{{"position", 62000}}, "01:02", 62000},
        {Value{{"position", 3725000}}, "02:05", 3725000},
        {Value{{"position", -500}}, "00:00", -500},
        {Value{}, "00:00", -500},
        {Value{{"position", "61000"}}, "00:00", -500},
        {Value{{"position", 59900.0}}, "00:59", 59900},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("now ") + c.text);
        plat::NotificationCenter::defaultCenter().post(kVerScrollPreviewNotification, {}, c.userInfo);
        // Read straight after the post, with no advance(), so the label has to change within the
        // notification itself.
        EXPECT_EQ(timeText(*hint), c.text);
        EXPECT_EQ(left.position(), c.position);
    }
    EXPECT_EQ(SeekHintLeftView::getStringFromSeconds(3599), "59:59");
    // The minutes wrap at the hour, so 3600 looks the same as 0.
    EXPECT_EQ(SeekHintLeftView::getStringFromSeconds(3600), "00:00");
}

TEST_F(SeekHintViewTest, TheHalvesSitByTheLyricsEdgesCentredInTheHint) {
    struct Case {
        int background;
        int layout;
        double right;
        double gap;
    };
    for (const Case c : {Case{1, 3, -38, -15}, Case{0, 1, 0, -13}}) {
        SCOPED_TRACE("background " + std::to_string(c.background));
        WindowManager::shared().releaseAll();
        // Clearing the registry drops the main form too, so it is registered again before the next
        // page is made.
        WindowManager::shared().adoptViewController("MainForm", mainForm, FrameType::View);
        // The layout type is set before the page is made, so the page starts with it.
        hub().updateValue(Value{{"PortraitLyricType", c.layout}}, "PortraitView", HubValueKind::Settings, false);
        const auto controller = playingPage(c.background);
        const auto hint = showHint(*controller);
        ASSERT_TRUE(hint);
        const auto lyric = controller->portraitView()->lyricView();
        // The lyric's edges are brought into the coordinates of the hint's superview before they
        // are compared with the halves.
        const plat::Rect edges = lyric->convertRectToView(lyric->bounds(), hint->superview().get());
        const auto left = hint->leftView();
        const auto right = hint->rightView();
        // A negative offset moves the right half inwards over the lyric: -38 starts it 38 points
        // before the lyric's right edge, and 0 starts it exactly there.
        EXPECT_EQ(right->frame().minX(), edges.maxX() + c.right);
        // The gap is subtracted, so a negative one makes the left half overlap: with -15 it ends
        // 15 points inside the lyric's left edge.
        EXPECT_EQ(left->frame().minX(), edges.minX() - left->frame().width() - c.gap);
        EXPECT_EQ(left->frame().minY(), (hint->frame().height() - left->frame().height()) * 0.5);
        EXPECT_EQ(right->frame().minY(), (hint->frame().height() - right->frame().height()) * 0.5);
    }
}

TEST_F(SeekHintViewTest, TheHalvesTakeTheLyricColourAndFollowIt) {
    const auto controller = playingPage();
    const auto hint = showHint(*controller);
    ASSERT_TRUE(hint);
    // The label must carry the exact colour, while the pictures are compared loosely because their
    // colour is read back from 8-bit pixels.
    const auto check = [&](const plat::Color& colour) {
        EXPECT_EQ(hint->leftView()->label.lock()->textColor(), colour);
        EXPECT_TRUE(near(inkOf(*hint->leftView()->imageViewOfLine.lock()), colour));
        EXPECT_TRUE(near(inkOf(*hint->rightView()->imageViewOfLine.lock()), colour));
        EXPECT_TRUE(near(inkOf(*hint->rightView()->imageViewOfPlay.lock()), colour));
    };
    check(controller->fontColor());
    // The hint is already up, so the change has to repaint the existing pictures; the check then
    // runs against the controller's new colour.
    controller->setColorHexString("ff8000");
    EXPECT_TRUE(near(controller->fontColor(), plat::Color(1, 0.5, 0, 1)));
    check(controller->fontColor());
}

TEST_F(SeekHintViewTest, AClickOnAHalfPlaysFromThePreviewedLine) {
    const auto controller = playingPage();
    const auto lyric = controller->portraitView()->lyricView();
    const auto hint = showHint(*controller);
    ASSERT_TRUE(hint);
    // The user holds the column two lines on, as a drag in the lyric does.
    plat::Event drag = mouse(EventType::LeftMouseDragged, inLyric(*controller));
    drag.deltaY = -40;
    // Three drags of -40 add up to 120 points, enough to leave the playing line.
    for (int step = 0; step < 3; ++step) lyric->mouseDragged(drag);
    advance(0);
    const auto layout = std::dynamic_pointer_cast<VerScrollLayerLayout>(lyric->layout());
    ASSERT_TRUE(layout && layout->getScrolling());
    // Must be read before the click, which ends the scrolling that the preview belongs to.
    const std::string previewed = timeText(*hint);
    // If the preview were still the playing line, the final check could pass without any seek.
    ASSERT_NE(previewed, "00:02") << "the column moved off the playing line";

    // Only the halves take the mouse: the middle of the hint is the lyric's.
    EXPECT_EQ(window->contentView()->hitTest(inLyric(*controller)), lyric);
    const auto right = hint->rightView();
    // A null target view means window coordinates, which the hit test and the events below use.
    const plat::Point onRight = right->convertPointToView({right->bounds().midX(), right->bounds().midY()}, nullptr);
    EXPECT_EQ(window->contentView()->hitTest(onRight), right) << "the half, not its rule";
    // The user works in the window already, so the press is no activating one.
    window->makeKeyAndOrderFront();
    plat::Application::shared().becomeActive();
    window->sendEvent(mouse(EventType::LeftMouseDown, onRight));
    window->sendEvent(mouse(EventType::LeftMouseUp, onRight));
    // The click also releases the column, so the lyric follows playback again.
    EXPECT_FALSE(layout->getScrolling());
    const std::int64_t seconds = std::stoi(previewed.substr(0, 2)) * 60 + std::stoi(previewed.substr(3));
    // The label holds only whole seconds, so this equality needs lyric lines that start on a full
    // second: "00:12" would give 12 and then 12000.
    EXPECT_EQ(lyric->playingTick(), seconds * 1000) << "the lyric asked its owner to play from " << previewed;
}

TEST_F(SeekHintViewTest, TheButtonsAskTheSeekDelegate) {
    struct Recorder : LyricSeekViewDelegate {
        void seek() override { ++seeks; }
        int seeks = 0;
    };
    const auto hint = SeekHintView::create({0, 0, 1000, 35}, hub(), nullptr);
    const auto recorder = std::make_shared<Recorder>();
    hint->seekDelegate = recorder;
    hint->leftButtonDidClicked();
    hint->rightButtonDidClicked();
    EXPECT_EQ(recorder->seeks, 2);
    hint->seekDelegate.reset();
    // With the delegate gone the button must do nothing, so the count stays at 2.
    hint->rightButtonDidClicked();
    EXPECT_EQ(recorder->seeks, 2);
}

}  // namespace
