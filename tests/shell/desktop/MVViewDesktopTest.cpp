#include "mv/MVView.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/TextField.h"
#include "platform/layer/Layer.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/Window.h"
#include "shell/mv/MVViewController.h"
#include "windows/NativeControllerClass.h"
#include "windows/WindowManager.h"

#include "platform/desktop/DesktopFixture.h"
#include "support/ManualClockScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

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
        MVViewController::registerClasses();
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
    ASSERT_TRUE(drawnUntil(kWidth / 2, 1, [](const auto& rgb) { return brightness(rgb) < 400; }))
        << desktoptest::describe(desktoptest::pixelAt(*window, kWidth / 2, 1));
    const auto top = desktoptest::pixelAt(*window, kWidth / 2, 1);
    const auto bottom = desktoptest::pixelAt(*window, kWidth / 2, static_cast<int>(topBar.maxY()) - 2);
    EXPECT_LT(brightness(top) + 60, brightness(bottom))
        << "top " << desktoptest::describe(top) << ", bottom " << desktoptest::describe(bottom);
    // Under the mask white shows at 0.8 of its colour.
    const auto middle = desktoptest::pixelAt(*window, kWidth / 2, kHeight / 2);
    EXPECT_NEAR(middle[0], 204, 10) << desktoptest::describe(middle);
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

}  // namespace
