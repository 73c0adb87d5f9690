#include "foundation/controls/PolymCheckBox.h"
#include "mv/MVView.h"
#include "mv/MvQualityController.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/TextField.h"
#include "platform/graphics/Image.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/layer/Layer.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Popover.h"
#include "platform/view/ViewRenderer.h"
#include "platform/view/Window.h"
#include "shell/mv/MVViewController.h"
#include "windows/NativeControllerClass.h"
#include "windows/WindowManager.h"

#include "platform/desktop/DesktopFixture.h"
#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/ProgramViewContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

// The video page's view as the interface "MVView" makes it, in a window of
// the desktop back-end on a virtual display, its pixels read back.

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 360;

int brightness(const std::array<int, 3>& rgb) { return rgb[0] + rgb[1] + rgb[2]; }

class MVViewDesktopTest : public testing::Test {
protected:
    void SetUp() override {
        desktoptest::backend();
        MVViewController::registerClasses(test::programViewContext());
        page = MVViewController::getController();
        ASSERT_TRUE(page);
        window = desktoptest::mappedWindow(0, 0, kWidth, kHeight);
        const auto view = page->view();
        view->setFrame({0, 0, kWidth, kHeight});
        window->contentView()->addSubview(view);
    }
    void TearDown() override {
        if (page) page->view()->removeFromSuperview();
        if (window) {
            window->close();
            // Gone from the screen before the next test reads it.
            desktoptest::runUntil([&] {
                GtkWindow* gtk = desktoptest::gtkWindowOf(*window);
                return !gtk || !gtk_widget_get_mapped(GTK_WIDGET(gtk));
            });
        }
        if (page) {
            // The page slides out before the registry forgets it; the next
            // test makes its own.
            WindowManager::shared().closeViewController(page);
            EXPECT_TRUE(desktoptest::runUntil(
                [] { return !WindowManager::shared().getViewController(MVViewController::name()); }));
        }
        page = nullptr;
        plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(MVViewController::name());
        plat::ClassRegistry<NativeControllerClass>::shared().unregisterClass(MVViewController::kClassName);
    }

    /// Draws the window and waits until the pixel at (x, y) passes `test`.
    bool drawnUntil(int x, int y, const std::function<bool(const std::array<int, 3>&)>& test) const {
        window->contentView()->setNeedsDisplay();
        return desktoptest::runUntil([&] { return test(desktoptest::pixelAt(*window, x, y)); });
    }

    std::shared_ptr<MVViewController> page;
    std::shared_ptr<plat::Window> window;
};

TEST_F(MVViewDesktopTest, TheTopBarIsDarkerAtItsTopEdgeAndTheMaskDims) {
    const auto view = page->mvView();
    // A white picture stands for the video, so that the shading shows.
    view->layer()->setBackgroundColor(plat::Color::white());
    view->playbackStatus(MvPlayBackStatus::Playing);
    view->playBuffering(true);
    ASSERT_TRUE(view->maskLayer()->isHidden());
    ASSERT_TRUE(drawnUntil(kWidth / 2, kHeight / 2, [](const auto& rgb) { return brightness(rgb) > 740; }))
        << "the picture shows undimmed: "
        << desktoptest::describe(desktoptest::pixelAt(*window, kWidth / 2, kHeight / 2));

    view->playbackStatus(MvPlayBackStatus::Ended);  // shows the bars, and the mask
    const auto topBar = view->outlets().topBar->frame();
    const int bottomY = static_cast<int>(topBar.maxY()) - 2;
    // The bars and the mask fade in: judge the picture they settle on. Under
    // the mask white shows at 0.8 of its colour.
    const auto settled = [&] {
        const auto top = desktoptest::pixelAt(*window, kWidth / 2, 1);
        const auto bottom = desktoptest::pixelAt(*window, kWidth / 2, bottomY);
        const auto middle = desktoptest::pixelAt(*window, kWidth / 2, kHeight / 2);
        return brightness(top) < 400 && brightness(top) + 60 < brightness(bottom) && std::abs(middle[0] - 204) <= 10;
    };
    window->contentView()->setNeedsDisplay();
    EXPECT_TRUE(desktoptest::runUntil(settled))
        << "top " << desktoptest::describe(desktoptest::pixelAt(*window, kWidth / 2, 1)) << ", bottom "
        << desktoptest::describe(desktoptest::pixelAt(*window, kWidth / 2, bottomY)) << ", middle "
        << desktoptest::describe(desktoptest::pixelAt(*window, kWidth / 2, kHeight / 2));
}

TEST_F(MVViewDesktopTest, TheTimeDigitsAreWhiteBeforeTheSlashAndDimmerAfter) {
    const auto view = page->mvView();
    view->playbackStatus(MvPlayBackStatus::Ended);
    view->updatePosition(62'000, 185'000);
    const auto label = view->outlets().timeLabel;
    const plat::Rect inWindow = label->convertRectToView(label->bounds(), nullptr);
    // The window's coordinates count y upward from its bottom edge.
    const int top = kHeight - static_cast<int>(inWindow.maxY());
    const int left = static_cast<int>(inWindow.minX());
    const int height = static_cast<int>(inWindow.height());
    /// The brightest pixel of the label's columns [from, to).
    const auto brightest = [&](int from, int to) {
        int most = 0;
        for (int y = top; y < top + height; ++y) {
            for (int x = left + from; x < left + to; ++x)
                most = std::max(most, brightness(desktoptest::pixelAt(*window, x, y)));
        }
        return most;
    };
    window->contentView()->setNeedsDisplay();
    // Thin strokes are antialiased: the brightest pixels stand for the colours.
    int position = 0;
    int duration = 0;
    const bool drawn = desktoptest::runUntil([&] {
        position = brightest(0, 34);    // "01:02"
        duration = brightest(52, 100);  // "03:05"
        return position > 600 && duration > 150 && duration < position - 150;
    });
    EXPECT_TRUE(drawn) << "the position is white (" << position << ") and the duration dimmer (" << duration << ")";
}

/// Moves the display's pointer to (x, y) of the X screen, and clicks there
/// when asked.
bool pointerTo(int x, int y, bool click = false) {
    std::vector<std::string> argv{"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)};
    if (click) argv.insert(argv.end(), {"click", "1"});
    return test::runProcess(argv).exitCode == 0;
}

/// The centre of a control of the window at (0, 0), on the X screen.
std::array<int, 2> onDisplay(const plat::View& control) {
    const plat::Rect inWindow = control.convertRectToView(control.bounds(), nullptr);
    return {static_cast<int>(inWindow.midX()), kHeight - static_cast<int>(inWindow.midY())};
}

bool showsBlankCursor(const plat::Window& window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(desktoptest::gtkWindowOf(window)));
    GdkCursor* cursor = gdk ? gdk_window_get_cursor(gdk) : nullptr;
    return cursor && gdk_cursor_get_cursor_type(cursor) == GDK_BLANK_CURSOR;
}

TEST_F(MVViewDesktopTest, TheBarsComeWithThePointerAndGoWithItAfterASecondAtRest) {
    test::ManualClockScope clock;
    const auto view = page->mvView();
    view->layer()->setBackgroundColor(plat::Color::white());
    view->playbackStatus(MvPlayBackStatus::Playing);
    view->playBuffering(true);
    const auto ticked = [&](const std::function<bool()>& condition) {
        return desktoptest::runUntil([&] {
            plat::AnimationTimer::shared().tick();
            return condition();
        });
    };
    const auto barsShown = [&] { return !view->outlets().bottomBar->isHidden(); };
    // Over the bottom bar's shading, away from its controls: white, or darkened.
    const int x = kWidth / 2 - 20;
    const int y = kHeight - 4;
    const auto shadedUntil = [&](bool darkened) {
        window->contentView()->setNeedsDisplay();
        return desktoptest::runUntil([&] {
            const int light = brightness(desktoptest::pixelAt(*window, x, y));
            return darkened ? light < 560 : light > 740;
        });
    };
    ASSERT_TRUE(shadedUntil(false)) << desktoptest::describe(desktoptest::pixelAt(*window, x, y));

    ASSERT_TRUE(pointerTo(kWidth / 2, kHeight / 2 - 40));
    ASSERT_TRUE(pointerTo(kWidth / 2 + 10, kHeight / 2 - 30));
    ASSERT_TRUE(ticked(barsShown)) << "the movement shows the bars";
    clock.advance(0.3);  // they fade in
    ASSERT_TRUE(ticked([] { return true; }));
    EXPECT_TRUE(shadedUntil(true)) << "the gradient darkens the bar's area: "
                                   << desktoptest::describe(desktoptest::pixelAt(*window, x, y));

    // The exact second is the headless tests' affair: here late motion
    // events of the display may restart it, or come before the clock moves.
    bool blank = false;
    for (int step = 0; step < 25 && !blank; ++step) {
        clock.advance(0.1);
        blank = desktoptest::runUntil([&] { return showsBlankCursor(*window); },
                                      test::scaled(std::chrono::milliseconds(200)));
    }
    EXPECT_TRUE(blank) << "the pointer hides";
    // Time goes on until the bars go: a late motion event of a loaded
    // display restarts their second at rest.
    EXPECT_TRUE(ticked([&] {
        clock.advance(0.1);
        return !barsShown();
    }));
    EXPECT_TRUE(shadedUntil(false)) << "the frame's white is back: "
                                    << desktoptest::describe(desktoptest::pixelAt(*window, x, y));

    ASSERT_TRUE(pointerTo(kWidth / 2 - 30, kHeight / 2));
    EXPECT_TRUE(ticked(barsShown)) << "a movement brings the bars back";
    EXPECT_TRUE(desktoptest::runUntil([&] { return !showsBlankCursor(*window); })) << "and the pointer";
}

TEST_F(MVViewDesktopTest, TheQualityPopoverOpensAboveItsControlWithItsFillAndEscapeClosesIt) {
    const auto view = page->mvView();
    view->setMvQuality(MvQuality::kHigh, {kMvQualities.begin(), kMvQualities.end()});
    const auto& control = *view->outlets().qualityButton;
    const auto at = onDisplay(control);
    ASSERT_TRUE(pointerTo(at[0] - 5, at[1]));
    ASSERT_TRUE(desktoptest::runUntil([&] {
        plat::AnimationTimer::shared().tick();
        return !view->outlets().bottomBar->isHidden();
    }));
    ASSERT_TRUE(pointerTo(at[0], at[1], true));
    std::shared_ptr<plat::Popover> popover;
    ASSERT_TRUE(desktoptest::runUntil([&] {
        popover = view->qualityPopover();
        GtkWindow* gtk = popover && popover->window() ? desktoptest::gtkWindowOf(*popover->window()) : nullptr;
        return gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
    })) << "the click opens the popover's window";

    const auto picker = std::dynamic_pointer_cast<MvQualityController>(popover->contentViewController());
    ASSERT_TRUE(picker);
    const double h = picker->buttonOf(MvQuality::kBase)->frame().height();
    const plat::Rect frame = popover->window()->frame();
    EXPECT_EQ(frame.width(), picker->view()->frame().width());
    EXPECT_EQ(frame.height(), h * 4 + 18 * 4 + 22);
    const plat::Rect anchor = control.convertRectToView(control.bounds(), nullptr);
    EXPECT_EQ(frame.minY(), window->convertPointToScreen({0, anchor.maxY() + 10}).y) << "above the control";
    EXPECT_EQ(frame.midX(), window->convertPointToScreen({anchor.midX(), 0}).x);

    // The fill: black at 0.85 alpha, in a window that is itself clear.
    const plat::Image drawn = plat::renderView(*popover->window()->contentView(), 1);
    const std::uint32_t corner = drawn.pixel(2, 2);
    EXPECT_NEAR(static_cast<int>(corner >> 24), 217, 2);
    EXPECT_EQ(corner & 0xFFFFFF, 0u);
    EXPECT_TRUE(desktoptest::near(desktoptest::pixelAt(*popover->window(), 2, 2), {0, 0, 0}))
        << desktoptest::describe(desktoptest::pixelAt(*popover->window(), 2, 2));

    ASSERT_EQ(test::runProcess({"xdotool", "key", "Escape"}).exitCode, 0);
    EXPECT_TRUE(desktoptest::runUntil([&] { return !view->qualityPopover(); })) << "Escape closes it";
}

TEST_F(MVViewDesktopTest, ADoubleClickAsksForFullScreen) {
    window->setCollectionBehavior(plat::kWindowCollectionBehaviorFullScreenPrimary);
    int asked = 0;
    const auto observation = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kWindowWillEnterFullScreenNotification, [&](const plat::Notification& note) {
            if (note.object.object().get() == window.get()) ++asked;
        });
    ASSERT_TRUE(pointerTo(kWidth / 2, kHeight / 2));
    ASSERT_EQ(test::runProcess({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"}).exitCode, 0);
    // No window manager grants it under Xvfb: the request to the desktop is what shows.
    EXPECT_TRUE(desktoptest::runUntil([&] { return asked == 1; })) << "asked " << asked << " times";
}

}  // namespace
