/*
 * Puts real windows on an X display and checks them from outside, by the pixels they show and by X
 * command line tools run as processes. The tests take a window from mappedWindow, change the
 * model, and then turn the loop with runUntil until the wanted state is there, since drawing and
 * events follow the call that causes them. The picture tests build on PictureWindow and probe
 * solid colours at chosen points. Probe points count from the window's top left with y down, while
 * frames in the model count from the bottom left with y up, so most numbers below convert from one
 * to the other.
 */
#include "DesktopFixture.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/layer/Layer.h"
#include "platform/layer/TextLayer.h"
#include "platform/layer/Transaction.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/view/View.h"
#include "support/Process.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace desktoptest;

TEST(DesktopWindow, CompositorDrawsTheTreeIntoTheWindow) {
    backend();
    const auto window = mappedWindow(40, 40, 200, 150);
    const auto content = window->contentView();
    // The rounded layer backs no view, so setting it up animates it from
    // nothing: the tree stands as set only once those animations have ended.
    bool animationsEnded = false;
    // The changes up to the commit form one transaction, and its completion block sets the flag
    // that the test waits on before it reads a pixel.
    plat::Transaction::begin();
    plat::Transaction::setCompletionBlock([&] { animationsEnded = true; });
    content->setWantsLayer(true);
    content->layer()->setBackgroundColor({1, 0, 0, 1});
    const auto rounded = std::make_shared<plat::Layer>();
    rounded->setFrame({50, 40, 100, 70});
    rounded->setBackgroundColor({0, 0, 1, 1});
    // The radius decides the probes: the corner's circle has its centre at (70, 60) from the top
    // left. The point (51, 41) is 19 away on both axes, about 27 in all and so beyond 20, which
    // leaves it to the red behind. At y = 75 the edge is straight, and x = 51 is already inside.
    rounded->setCornerRadius(20);
    content->layer()->addSublayer(rounded);
    plat::Transaction::commit();

    // Points from the top left of the window; the layer spans y 40..110 up
    // from the bottom, so 40..110 down from the top too (150 − 110 = 40).
    struct Case {
        const char* where;
        int x;
        int y;
        std::array<int, 3> rgb;
    };
    const Case cases[] = {
        {"inside the rounded layer", 100, 75, {0, 0, 255}},
        {"on its straight edge", 51, 75, {0, 0, 255}},
        {"in its cut-off corner", 51, 41, {255, 0, 0}},
        {"outside it", 10, 10, {255, 0, 0}},
    };
    ASSERT_TRUE(runUntil([&] { return animationsEnded; })) << "the animations of the set-up never ended";
    // All four probes have to hold in the same check, so a frame that is right in one place only
    // does not end the wait.
    const auto drawnAsSet = [&] {
        return std::all_of(std::begin(cases), std::end(cases),
                           [&](const Case& c) { return near(pixelAt(*window, c.x, c.y), c.rgb); });
    };
    // The frame after the animations' end shows the tree as set.
    EXPECT_TRUE(runUntil(drawnAsSet)) << [&] {
        // What is streamed into an expectation is evaluated only when it fails, so these pixels
        // are read after the wait has run out, and the message lists every probe, not just the one
        // that was off.
        std::string drawn;
        for (const auto& c : cases) drawn += std::string(c.where) + ": " + describe(pixelAt(*window, c.x, c.y)) + "; ";
        return drawn;
    }();

    // A change in the model draws again, to its end.
    rounded->setBackgroundColor({0, 1, 0, 1});
    // This change is not wrapped in withoutActions, so the pixel may pass through mixes of blue
    // and green; the wait accepts only the full green.
    EXPECT_TRUE(runUntil([&] {
        return near(pixelAt(*window, 100, 75), {0, 255, 0});
    })) << describe(pixelAt(*window, 100, 75));
    window->close();
}

namespace {

using RGB = std::array<int, 3>;
// Channels are 0 or 255 and nothing between, so two of these colours differ by 255 in at least one
// channel and a comparison by nearness can tell them apart.
constexpr RGB kRed{255, 0, 0};
constexpr RGB kGreen{0, 255, 0};
constexpr RGB kBlue{0, 0, 255};
constexpr RGB kYellow{255, 255, 0};
constexpr RGB kMagenta{255, 0, 255};
constexpr RGB kCyan{0, 255, 255};

// Dividing by 255.0 maps 255 to exactly 1 and 0 to 0, so the constants above reach the layers
// without rounding; alpha is fixed at 1.
plat::Color color(const RGB& rgb) { return {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, 1}; }

/// An opaque picture of one colour, as a video's are: the only kind a
/// window repaints no more than the box of.
std::shared_ptr<plat::Image> opaquePicture(int width, int height, const RGB& rgb) {
    // RGB24 has no alpha channel, which is what makes the picture opaque whatever is painted into
    // it; an ARGB32 surface could hold the same colour but would not be opaque by its format. The
    // surface goes to the image, and only the drawing context is destroyed here.
    auto image = std::make_shared<plat::Image>(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
                                               plat::Size{double(width), double(height)});
    cairo_t* cr = cairo_create(image->surface());
    const plat::Color c = color(rgb);
    cairo_set_source_rgb(cr, c.red, c.green, c.blue);
    cairo_paint(cr);
    cairo_destroy(cr);
    return image;
}

// Frame and colour are set without actions, so the layer has its final values before it enters a
// tree. Adding it is left to the caller, who has to suppress actions for that step too if it must
// show at once.
std::shared_ptr<plat::Layer> solidLayer(const plat::Rect& frame, const RGB& rgb) {
    auto layer = std::make_shared<plat::Layer>();
    plat::Transaction::withoutActions([&] {
        layer->setFrame(frame);
        layer->setBackgroundColor(color(rgb));
    });
    return layer;
}

/// A view that paints its bounds in a colour of its own.
class FilledView : public plat::View {
public:
    using View::View;
    // Paints the whole bounds and ignores the dirty rectangle, so one redraw replaces the old
    // colour everywhere.
    void draw(plat::GraphicsContext& context, const plat::Rect&) override {
        context.setFillColor(color(fill));
        context.fillRect(bounds());
    }
    // A plain field that tells the view nothing when it changes: whoever sets it has to call
    // setNeedsDisplay, or the old colour stays.
    RGB fill = kYellow;
};

/// A window of 300 × 200 on blue with a picture view at 20..100 across and
/// 60..140 down, and room on the right for other changes.
struct PictureWindow {
    // Both views are asked for a layer before layer() is used on them, here and later in show. The
    // destructor closes the window, so windows built one after another in a loop do not pile up on
    // the display.
    PictureWindow(int x, int y) : window(mappedWindow(x, y, 300, 200)) {
        const auto content = window->contentView();
        content->setWantsLayer(true);
        content->layer()->setBackgroundColor(color(kBlue));
        // In a window 200 high, 60..140 up from the bottom is also 60..140 down from the top (200
        // − 140 = 60), so the same numbers serve the frame and the probes.
        picture = std::make_shared<plat::View>(plat::Rect{20, 60, 80, 80});
        content->addSubview(picture);
        picture->setWantsLayer(true);
    }
    ~PictureWindow() { window->close(); }

    // Makes a new image on each call, so the layer gets a different object even when a colour
    // comes round again. At 80 × 80 it matches the view's box and needs no scaling.
    void show(const RGB& rgb) { picture->layer()->setContents(opaquePicture(80, 80, rgb)); }
    bool shows(int x, int y, const RGB& rgb) const { return near(pixelAt(*window, x, y), rgb); }
    // The centre of the picture, 20 + 40 across and 60 + 40 down, well away from its edges.
    bool showsPicture(const RGB& rgb) const { return shows(60, 100, rgb); }

    std::shared_ptr<plat::Window> window;
    std::shared_ptr<plat::View> picture;
};

/// Any bright pixel in the window's region from (x, y), `width` × `height`.
bool anyInk(const plat::Window& window, int x, int y, int width, int height) {
    // One shot covers the whole region, so all its pixels come from the same moment. It is indexed
    // with window coordinates, beginning at (x, y) and not at 0.
    const Shot shot(window, x, y, width, height);
    for (int row = y; row < y + height; ++row) {
        for (int column = x; column < x + width; ++column) {
            const RGB p = shot.at(column, row);
            // All three channels have to be above half. The blue ground has no red or green and so
            // is not ink, while white text is, together with those of its soft edge pixels that
            // are more than half covered.
            if (p[0] > 128 && p[1] > 128 && p[2] > 128) return true;
        }
    }
    return false;
}

}  // namespace

// A picture swapped alone may repaint just its own box. Were another change in the same turn
// overlooked, the right of the window would keep its old pixels, so each case is tried once
// together with a swap and once alone right after swaps.
TEST(DesktopWindow, EveryChangeBesideAPictureSwapIsDrawn) {
    backend();
    // Each case sets up something on the right of the picture, changes it
    // in the turn that swaps the picture, and changes it back in a turn of
    // its own; `changed` tells the window shows the change.
    struct Case {
        const char* what;
        std::function<void(PictureWindow&)> setUp;
        std::function<void(PictureWindow&)> change;
        std::function<void(PictureWindow&)> changeBack;
        std::function<bool(const PictureWindow&)> changed;
        std::function<bool(const PictureWindow&)> unchanged;
    };
    // These live outside the cases because the functions of one case share them by reference. Each
    // set-up makes the objects it needs anew, so nothing carries over from the case before.
    std::shared_ptr<plat::Layer> made;
    std::shared_ptr<plat::Layer> other;
    std::shared_ptr<FilledView> filled;
    std::shared_ptr<plat::TextLayer> text;
    const auto content = [](PictureWindow& w) { return w.window->contentView()->layer(); };
    // Near a corner of what the cases change, which a transform about the
    // centre moves too.
    const auto probeShows = [](const RGB& rgb) {
        // The layers made below span 160..220 across and 60..140 down, so (165, 70) is 5 points in
        // from the left and 10 from the top. Scaled to 0.2 about the centre (190, 100), such a
        // layer shrinks to 184..196 by 92..108 and uncovers the probe. The colour is captured by
        // value, so the returned function does not depend on the argument's life.
        return [rgb](const PictureWindow& w) { return w.shows(165, 70, rgb); };
    };
    // Makes a new layer on every call, also where it serves to undo a removal: the layer that
    // comes back is then another object than the one taken out.
    const auto addMade = [&](PictureWindow& w) {
        made = solidLayer({160, 60, 60, 80}, kYellow);
        content(w)->addSublayer(made);
    };
    const auto removeMade = [&](PictureWindow&) { made->removeFromSuperlayer(); };
    const Case cases[] = {
        {"a sublayer added", [](PictureWindow&) {}, addMade, removeMade, probeShows(kYellow), probeShows(kBlue)},
        {"a sublayer removed", addMade, removeMade, addMade, probeShows(kBlue), probeShows(kYellow)},
        {"sublayers reordered",
         [&](PictureWindow& w) {
             // Two layers on the same frame, the magenta one added last and so on top. Adding a
             // layer that is already a sublayer moves it to the top, which is how the next two
             // functions swap the order without removing anything.
             addMade(w);
             other = solidLayer({160, 60, 60, 80}, kMagenta);
             content(w)->addSublayer(other);
         },
         [&](PictureWindow& w) { content(w)->addSublayer(made); },
         [&](PictureWindow& w) { content(w)->addSublayer(other); }, probeShows(kYellow), probeShows(kMagenta)},
        {"a layer hidden", addMade, [&](PictureWindow&) { made->setHidden(true); },
         [&](PictureWindow&) { made->setHidden(false); }, probeShows(kBlue), probeShows(kYellow)},
        {"a layer moved", addMade,
         [&](PictureWindow&) {
             // From 160..220 to 230..290 across: the old and the new place do not overlap, so the
             // probe at 165 turns blue only if the place left behind is repainted too.
             made->setFrame({230, 60, 60, 80});
         },
         [&](PictureWindow&) {
             made->setFrame({160, 60, 60, 80});
         },
         probeShows(kBlue), probeShows(kYellow)},
        {"a layer faded out", addMade, [&](PictureWindow&) { made->setOpacity(0); },
         [&](PictureWindow&) { made->setOpacity(1); }, probeShows(kBlue), probeShows(kYellow)},
        {"a layer transformed", addMade, [&](PictureWindow&) { made->setTransform(plat::Transform::scale(0.2)); },
         [&](PictureWindow&) { made->setTransform({}); }, probeShows(kBlue), probeShows(kYellow)},
        {"a background colour", addMade, [&](PictureWindow&) { made->setBackgroundColor(color(kCyan)); },
         [&](PictureWindow&) { made->setBackgroundColor(color(kYellow)); }, probeShows(kCyan), probeShows(kYellow)},
        {"a view's own drawing",
         [&](PictureWindow& w) {
             filled = std::make_shared<FilledView>(plat::Rect{160, 60, 60, 80});
             w.window->contentView()->addSubview(filled);
         },
         [&](PictureWindow&) {
             // The colour is set before the redraw is asked for. No layer property changes in this
             // case, so setNeedsDisplay alone has to bring the new colour to the window.
             filled->fill = kCyan;
             filled->setNeedsDisplay();
         },
         [&](PictureWindow&) {
             filled->fill = kYellow;
             filled->setNeedsDisplay();
         },
         probeShows(kCyan), probeShows(kYellow)},
        {"a text",
         [&](PictureWindow& w) {
             // The layer covers 120..290 across and 40..160 down, the very region anyInk searches,
             // and clear of the picture, which ends at 100. It has no string yet, so the unchanged
             // state shows no ink. Where the glyphs fall depends on the font, hence a search of
             // the region and not a single probe.
             text = std::make_shared<plat::TextLayer>();
             text->setFrame({120, 40, 170, 120});
             text->setForegroundColor(plat::Color::white());
             text->setFontSize(60);
             content(w)->addSublayer(text);
         },
         [&](PictureWindow&) { text->setString(plat::AttributedString("HH")); },
         [&](PictureWindow&) { text->setString(plat::AttributedString("")); },
         [](const PictureWindow& w) { return anyInk(*w.window, 120, 40, 170, 120); },
         [](const PictureWindow& w) { return !anyInk(*w.window, 120, 40, 170, 120); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A window for each case, closed at the end of the round, so that the repaint state and
        // the layers of one case cannot help or spoil the next.
        PictureWindow w(40, 300);
        plat::Transaction::withoutActions([&] { c.setUp(w); });
        w.show(kRed);
        ASSERT_TRUE(runUntil([&] { return w.showsPicture(kRed) && c.unchanged(w); })) << "set up";
        // Swapped alone, the picture repaints its box only from here on.
        w.show(kGreen);
        // Green has to be on the screen before the next step, otherwise the red awaited there
        // could be the one left from the set-up.
        ASSERT_TRUE(runUntil([&] { return w.showsPicture(kGreen); }));
        // The change and the swap after it run without a turn of the loop between them, so both
        // fall to the same drawing. Without actions the change takes its end value at once and
        // cannot be rescued by the later frames of an animation.
        plat::Transaction::withoutActions([&] { c.change(w); });
        w.show(kRed);
        EXPECT_TRUE(runUntil([&] { return w.showsPicture(kRed) && c.changed(w); }))
            << "beside a swap: " << describe(pixelAt(*w.window, 165, 70));
        w.show(kGreen);
        // Another swap alone, so that the change back comes right after a repaint of the picture's
        // box, this time with no swap beside it.
        ASSERT_TRUE(runUntil([&] { return w.showsPicture(kGreen); }));
        plat::Transaction::withoutActions([&] { c.changeBack(w); });
        EXPECT_TRUE(runUntil([&] { return c.unchanged(w); }))
            << "alone after swaps: " << describe(pixelAt(*w.window, 165, 70));
    }
}

TEST(DesktopWindow, APictureSwappedAloneShowsWhereItsLayerIsDrawn) {
    backend();
    PictureWindow w(40, 300);
    // A sublayer's picture drawn at half size and 60 points to the left of
    // its frame (200..260 across, 70..130 down): 30 × 30 at 155..185 across
    // and 85..115 down, clear of the frame it would take untransformed.
    const auto moved = std::make_shared<plat::Layer>();
    plat::Transaction::withoutActions([&] {
        moved->setFrame({200, 70, 60, 60});
        // The scale works about the layer's centre, (230, 100), and leaves 215..245 across and
        // 85..115 down. The shift of −60 is in unscaled points and takes that to 155..185, with
        // its centre at the probe (170, 100).
        moved->setTransform({0.5, 0, 0, 0.5, -60, 0});
        moved->setContents(opaquePicture(60, 60, kRed));
        w.window->contentView()->layer()->addSublayer(moved);
    });
    w.show(kRed);
    ASSERT_TRUE(runUntil([&] { return w.showsPicture(kRed) && w.shows(170, 100, kRed); }));
    // Read without waiting, since the frame that showed the red above has to be right here as
    // well. The point (230, 100) is the centre of the untransformed frame, where a picture drawn
    // without its transform would land, and 150 is just left of the drawn box.
    ASSERT_TRUE(w.shows(150, 100, kBlue) && w.shows(230, 100, kBlue));

    // Swapped alone, each picture repaints its own box and nothing else:
    // the view's first, then the moved one.
    w.show(kGreen);
    // The first swap is awaited before the second is made, so the two do not fall into one turn
    // and each is drawn by itself.
    EXPECT_TRUE(runUntil([&] { return w.showsPicture(kGreen); }));
    moved->setContents(opaquePicture(60, 60, kGreen));
    EXPECT_TRUE(runUntil([&] { return w.shows(170, 100, kGreen); })) << describe(pixelAt(*w.window, 170, 100));
    // The box ends at (185, 115), so this point is 2 and 3 points inside its corner. A repaint
    // that falls short, or one placed by the frame, would leave it red.
    EXPECT_TRUE(w.shows(183, 112, kGreen)) << "its far corner: " << describe(pixelAt(*w.window, 183, 112));
    EXPECT_TRUE(w.shows(150, 100, kBlue) && w.shows(230, 100, kBlue));
}

TEST(DesktopWindow, APictureSwappedInPlaceShowsWhereverItReaches) {
    backend();
    const auto window = mappedWindow(300, 40, 200, 150);
    const auto content = window->contentView();
    content->setWantsLayer(true);
    content->layer()->setBackgroundColor(color(kBlue));
    // Side by side, 40 points square, 60 up from the bottom (so 50..90 down
    // from the top): one fitted into its box, one filling it with a picture
    // twice as wide, which then reaches 20 points past either side.
    const auto fitted = std::make_shared<plat::View>(plat::Rect{20, 60, 40, 40});
    const auto overflowing = std::make_shared<plat::View>(plat::Rect{120, 60, 40, 40});
    for (const auto& view : {fitted, overflowing}) {
        content->addSubview(view);
        view->setWantsLayer(true);
    }
    fitted->layer()->setContentsGravity("resizeAspect");
    // To fill 40 × 40 with 80 × 40 the scale is the larger of 40/80 and 40/40, so 1: the picture
    // stays 80 wide around the centre at 140 and covers 100..180.
    overflowing->layer()->setContentsGravity("resizeAspectFill");
    fitted->layer()->setContents(opaquePicture(40, 40, kRed));
    overflowing->layer()->setContents(opaquePicture(80, 40, kRed));
    // Probes the middle row of both views, 70 down from the top, so only x varies. It waits for
    // the colour, so a later swap can be checked with the same call.
    const auto shows = [&](int x, const RGB& rgb) {
        return runUntil([&] { return near(pixelAt(*window, x, 70), rgb); });
    };
    ASSERT_TRUE(shows(40, kRed)) << describe(pixelAt(*window, 40, 70));
    // 105 is outside the view's box of 120..160 but inside the picture's reach of 100..180. Seeing
    // red here first makes sure that there is an overflow to repaint later.
    ASSERT_TRUE(shows(105, kRed)) << describe(pixelAt(*window, 105, 70));

    fitted->layer()->setContents(opaquePicture(40, 40, kGreen));
    EXPECT_TRUE(shows(40, kGreen)) << describe(pixelAt(*window, 40, 70));
    // Left of the fitted view, which begins at 20: the ground must still be blue after the swap.
    EXPECT_TRUE(near(pixelAt(*window, 10, 70), kBlue)) << describe(pixelAt(*window, 10, 70));

    overflowing->layer()->setContents(opaquePicture(80, 40, kGreen));
    EXPECT_TRUE(shows(105, kGreen)) << "left of its box: " << describe(pixelAt(*window, 105, 70));
    EXPECT_TRUE(shows(175, kGreen)) << "right of its box: " << describe(pixelAt(*window, 175, 70));

    // Swapped while the window is out, shown once it is back.
    window->orderOut();
    // Green was the last colour shown, so green after the return would mean that the swap made
    // meanwhile was lost.
    fitted->layer()->setContents(opaquePicture(40, 40, kRed));
    window->orderFront();
    EXPECT_TRUE(shows(40, kRed)) << "after showing again: " << describe(pixelAt(*window, 40, 70));
    window->close();
}

TEST(DesktopWindow, XPointerEventsReachTheViewAtKitPoints) {
    backend();
    const auto window = mappedWindow(300, 100, 200, 150);
    const auto target = std::make_shared<RecordingView>(plat::Rect{20, 20, 120, 100});
    window->contentView()->addSubview(target);
    window->makeKeyAndOrderFront();
    plat::Application::shared().becomeActive();

    // X point (300 + 50, 100 + 40) is (50, 40) from the window's top left:
    // (50, 110) in the window with y up, (30, 90) in the view.
    ASSERT_EQ(test::runProcess(
                  {"xdotool", "mousemove", "--sync", "350", "140", "click", "--repeat", "2", "--delay", "80", "1"})
                  .exitCode,
              0);
    // A double click is two presses and two releases. The assertion ends the test if fewer arrive,
    // which keeps the indexing below within range.
    ASSERT_TRUE(runUntil([&] { return target->events.size() >= 4; })) << "the double click did not reach the view";
    struct Case {
        plat::EventType type;
        int clickCount;
    };
    // A release carries the count of its own press, so the second pair has 2 in both events.
    const Case expected[] = {{plat::EventType::LeftMouseDown, 1},
                             {plat::EventType::LeftMouseUp, 1},
                             {plat::EventType::LeftMouseDown, 2},
                             {plat::EventType::LeftMouseUp, 2}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(target->events[i].type, expected[i].type) << i;
        EXPECT_EQ(target->events[i].clickCount, expected[i].clickCount) << i;
        // The location is in the window's coordinates and not the view's: 150 − 40 = 110 up from
        // the bottom, the same for all four events because the pointer does not move between them.
        EXPECT_EQ(target->events[i].locationInWindow, (plat::Point{50, 110})) << i;
    }

    // A press outside the view goes to the content view, not to it.
    target->events.clear();
    // X point (480, 240) is (180, 140) from the window's top left, so (180, 10) with y up. The
    // view covers 20..140 by 20..120, which leaves the point inside the window but outside the
    // view.
    ASSERT_EQ(test::runProcess({"xdotool", "mousemove", "--sync", "480", "240", "click", "1"}).exitCode, 0);
    // There is no event to wait for, so a condition that never holds lets the loop run its full
    // 200 ms, time enough for a stray event to be recorded.
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(target->events.empty());
    window->close();
}

TEST(DesktopWindow, KeysCarryVirtualKeyCodes) {
    backend();
    const auto window = mappedWindow(300, 400, 120, 80);
    const auto target = std::make_shared<RecordingView>(plat::Rect{0, 0, 120, 80});
    window->contentView()->addSubview(target);
    // Two kinds of focus are needed: the first responder decides which view in the window gets the
    // keys, and the X focus set below decides which window xdotool types into.
    ASSERT_TRUE(window->makeFirstResponder(target));
    const std::string xid = std::to_string(xidOf(*window));
    ASSERT_EQ(test::runProcess({"xdotool", "windowfocus", "--sync", xid}).exitCode, 0);

    struct Case {
        const char* key;
        int code;
        std::string characters;
    };
    // Arrows and function keys carry a code but no characters. The code 0 belongs to a real key,
    // the letter a, so it cannot stand for a missing code; the shift key below reports −1 instead.
    const Case cases[] = {{"space", 49, " "}, {"Left", 123, ""}, {"Up", 126, ""},
                          {"a", 0, "a"},      {"1", 18, "1"},    {"F1", 122, ""}};
    for (const auto& c : cases) {
        target->events.clear();
        ASSERT_EQ(test::runProcess({"xdotool", "key", c.key}).exitCode, 0);
        ASSERT_TRUE(runUntil([&] { return !target->events.empty(); })) << c.key << " never arrived";
        EXPECT_EQ(target->events[0].type, plat::EventType::KeyDown);
        EXPECT_EQ(target->events[0].keyCode, c.code) << c.key;
        EXPECT_EQ(target->events[0].characters, c.characters) << c.key;
    }
    target->events.clear();
    ASSERT_EQ(test::runProcess({"xdotool", "key", "shift+a"}).exitCode, 0);
    // The shift key's own press comes first, with a code of its own.
    ASSERT_TRUE(runUntil([&] { return !target->events.empty() && target->events.back().characters == "A"; }));
    EXPECT_EQ(target->events[0].keyCode, -1);
    EXPECT_EQ(target->events.back().keyCode, 0) << "shifted keys keep their code";
    // Only the shift bit is compared, so other modifiers that happen to be on do not fail the
    // test.
    EXPECT_EQ(target->events.back().modifierFlags & plat::kShiftKeyMask, plat::kShiftKeyMask);
    window->close();
}

TEST(DesktopWindow, FramesConvertBetweenTheModelAndX) {
    auto& system = backend().windowSystem();
    const auto window = mappedWindow(10, 10, 160, 90);
    const double bottom = system.coordinates().bottom;
    // The expected positions below are worked out from this height, so on another display the test
    // ends here and not in misleading mismatches.
    ASSERT_EQ(bottom, 800) << "the test display is 1280 × 800";

    // The model's bottom-left origin (100, 500) is X's top left (100, 800 − 500 − 90).
    window->setFrame({100, 500, 160, 90});
    const std::string xid = std::to_string(xidOf(*window));
    // Asks the X server and not the model, which would merely repeat what it was told. The lines
    // are matched with the spacing xwininfo prints, and the question is repeated because a window
    // is moved some time after the request.
    const auto landed = [&] {
        const auto info = test::runProcess({"xwininfo", "-id", xid}).output;
        return info.find("Absolute upper-left X:  100") != std::string::npos &&
               info.find("Absolute upper-left Y:  210") != std::string::npos &&
               info.find("Width: 160") != std::string::npos && info.find("Height: 90") != std::string::npos;
    };
    EXPECT_TRUE(runUntil(landed)) << test::runProcess({"xwininfo", "-id", xid}).output;

    // A move made by the window system comes back converted, as a notification.
    plat::Point movedTo{-1, -1};
    // The frame is read inside the observer, so the model must already hold the converted position
    // when the notification is posted, not only some time later.
    const auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kWindowDidMoveNotification, [&](const plat::Notification&) { movedTo = window->frame().origin; });
    gtk_window_move(gtkWindowOf(*window), 300, 200);
    // The move goes straight to GTK, whose coordinates count from the top left. The model should
    // report x = 300 and y = 800 − 200 − 90 = 510.
    EXPECT_TRUE(runUntil([&] { return movedTo == plat::Point{300, 800 - 200 - 90}; })) << movedTo.x << "," << movedTo.y;
    window->close();
}

TEST(DesktopWindow, OrderingShowsAndHidesAndCloseGoesThroughTheModel) {
    backend();
    struct Refusing : plat::WindowDelegate {
        int asked = 0;
        // Refuses the first request and grants the second, so one delegate covers both outcomes
        // and its count tells which request has been answered.
        bool windowShouldClose(plat::Window&) override { return ++asked > 1; }
    };
    const auto delegate = std::make_shared<Refusing>();
    const auto window = mappedWindow(600, 300, 100, 100);
    window->setDelegate(delegate);
    window->setTitle("Titled");
    GtkWindow* gtk = gtkWindowOf(*window);
    EXPECT_STREQ(gtk_window_get_title(gtk), "Titled");

    // The window system's close request asks the delegate; GTK destroys nothing.
    gtk_window_close(gtk);
    // The count is awaited because GTK handles the request from its main loop and not within the
    // call. Only after the delegate has been asked do the checks of visibility mean anything.
    ASSERT_TRUE(runUntil([&] { return delegate->asked == 1; }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(gtk)));
    gtk_window_close(gtk);
    ASSERT_TRUE(runUntil([&] { return delegate->asked == 2; }));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(gtk)));

    // A closed window can be ordered in again. The GTK window is looked up anew here, so the
    // checks do not rest on the pointer taken before the close.
    window->orderFront();
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(gtkWindowOf(*window))));
    window->orderOut();
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(gtkWindowOf(*window))));
}

TEST(DesktopWindow, AWindowBroughtForwardCarriesTheActivationTokenOnce) {
    const auto window = mappedWindow(200, 200, 100, 100);
    // Taken off the screen first, so that the call below really has to bring the window forward.
    window->orderOut();
    // Set before the window is ordered in, because that step takes the token and passes it on.
    plat::Application::shared().setActivationToken("banner-token");
    window->makeKeyAndOrderFront();
    const std::string xid = std::to_string(xidOf(*window));
    // Reads the property from the X server, where a window manager would find it. The search below
    // includes the quotes xprop prints, so a longer text that merely contains the token does not
    // match.
    const auto property = [&] { return test::runProcess({"xprop", "-id", xid, "_NET_STARTUP_ID"}).output; };
    EXPECT_TRUE(runUntil([&] { return property().find("\"banner-token\"") != std::string::npos; })) << property();
    // Taking empties the store. An empty answer shows that the window used the token up, so a
    // window brought forward later cannot carry it again.
    EXPECT_EQ(plat::Application::shared().takeActivationToken(), "") << "the token was not taken";
    window->close();
}
