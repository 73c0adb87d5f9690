#include "foundation/hub/AppNotifyCenter.h"
#include "platform/app/ClassRegistry.h"
#include "platform/files/Bundle.h"
#include "platform/graphics/Image.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "player/controls/PlayerShell.h"
#include "service/offline/ADZipURLProtocol.h"
#include "shell/RegistryPlayerShell.h"
#include "shell/mainform/MainFormController.h"
#include "shell/web/TransparentWebView.h"
#include "shell/web/WebViewController.h"
#include "views/full/FullView.h"
#include "views/full/FullViewController.h"
#include "views/portrait/PortraitView.h"
#include "views/portrait/PortraitViewController.h"
#include "views/portrait/background/ImageAttribute.h"
#include "views/portrait/lyric/TransparentView.h"
#include "windows/ContentWindow.h"
#include "windows/WindowManager.h"

#include "platform/desktop/DesktopFixture.h"
#include "shell/support/QuietMainForm.h"
#include "support/Process.h"
#include "support/ProgramViewContext.h"
#include "support/Wait.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

// The road into full screen and out on a virtual display with a window
// manager that honours full screen: the main form as start-up opens it,
// full screen asked for by the program and left through the window
// manager, the now-playing page and its short bar read back as pixels.

namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

std::string gtkSizeOf(GtkWindow* gtk) {
    int width = 0;
    int height = 0;
    gtk_window_get_size(gtk, &width, &height);
    return std::to_string(width) + "x" + std::to_string(height);
}

/// A view's rectangle in the window's drawing (top-left origin).
plat::Rect drawnRectOf(const plat::View& view) {
    const plat::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
    return {inWindow.minX(), view.window()->frame().height() - inWindow.maxY(), inWindow.width(), inWindow.height()};
}

/// Pixels of the bar's light glyphs inside `rect` of the window's drawing.
int lightInk(const plat::Window& window, const plat::Rect& rect) {
    const desktoptest::Shot shot(window, static_cast<int>(rect.minX()), static_cast<int>(rect.minY()),
                                 static_cast<int>(rect.width()), static_cast<int>(rect.height()));
    if (!shot.valid()) return -1;
    int ink = 0;
    for (int y = static_cast<int>(rect.minY()); y < static_cast<int>(rect.maxY()); ++y) {
        for (int x = static_cast<int>(rect.minX()); x < static_cast<int>(rect.maxX()); ++x) {
            const auto rgb = shot.at(x, y);
            if (rgb[0] > 200 && rgb[1] > 200 && rgb[2] > 200) ++ink;
        }
    }
    return ink;
}

/// A cover of one colour, (200, 100, 0): its blur is the same colour.
std::shared_ptr<plat::Image> orangeCover() {
    auto image = std::make_shared<plat::Image>(plat::Size{480, 480}, 1.0);
    std::uint8_t* data = image->data();
    const std::uint32_t pixel = 0xFFC86400u;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 480; ++x) std::memcpy(data + y * image->stride() + x * 4, &pixel, 4);
    }
    image->markDirty();
    return image;
}

class MaxModeDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        desktoptest::backend();
        // As on a desktop, the window manager takes the window on as it first maps.
        windowManager_.emplace();
        if (!windowManager_->running()) GTEST_SKIP() << "no window manager could start";
        savedResources_ = plat::resourceFolder();
        plat::setResourceFolder(PLIMO_RESOURCES);
        PortraitViewController::registerClasses(test::programViewContext());
        FullViewController::registerClasses(WindowManager::shared());
        PlayerShell::install(std::make_shared<RegistryPlayerShell>());
        AppNotifyCenter::shared().updateValue(valueOfImage(orangeCover()), "alumbImage", HubValueKind::PlayAttribute,
                                              false);
        form = test::openQuietMainForm();
    }
    void TearDown() override {
        if (!windowManager_ || !windowManager_->running()) return;
        WindowManager::shared().releaseAll();
        PlayerShell::install(nullptr);
        plat::UrlProtocolRegistry::shared().unregisterClass(ADZipURLProtocol::kClassName);
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(MainFormController::kClassName);
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(WebViewController::kBuilderName);
        plat::ClassRegistry<plat::InterfaceBuilder>::shared().unregisterClass(FullViewController::kName);
        plat::setResourceFolder(savedResources_);
    }

    bool formShown() const {
        return desktoptest::runUntil(
            [&] {
                GtkWindow* gtk = desktoptest::gtkWindowOf(*form->window());
                return form->loadFinish() && gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
            },
            test::scaled(std::chrono::seconds(30)));
    }
    std::string xid() const { return std::to_string(desktoptest::xidOf(*form->window())); }
    bool managed() const {
        return desktoptest::runUntil([&] {
            return test::runProcess({"xprop", "-id", xid(), "_NET_WM_ALLOWED_ACTIONS"}).output.find("FULLSCREEN") !=
                   std::string::npos;
        });
    }
    static std::shared_ptr<PortraitViewController> portrait() { return PortraitViewController::registered(); }
    static std::shared_ptr<FullViewController> bar() {
        return std::dynamic_pointer_cast<FullViewController>(
            WindowManager::shared().getViewController(FullViewController::kName));
    }

    static inline const std::chrono::milliseconds kSettle = test::scaled(std::chrono::seconds(20));
    std::shared_ptr<MainFormController> form;

private:
    std::optional<desktoptest::WindowManagerSession> windowManager_;
    std::filesystem::path savedResources_;
};

TEST_F(MaxModeDesktop, FullScreenShowsThePageWithTheShortBarAndLeavingTakesItAway) {
    ASSERT_TRUE(form);
    ASSERT_TRUE(formShown());
    ASSERT_TRUE(managed()) << "the window manager never took the window on";
    const auto window = form->window();
    GtkWindow* gtk = desktoptest::gtkWindowOf(*window);

    // The command the page's double click gives: the window toggles full screen.
    form->contentWindow()->toggleFullScreen();
    ASSERT_TRUE(desktoptest::runUntil([&] { return form->isFullScreen() && bar() != nullptr; }, kSettle))
        << "never in full screen with the bar";
    const std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight);
    EXPECT_TRUE(desktoptest::runUntil([&] { return gtkSizeOf(gtk) == screen; }, kSettle)) << gtkSizeOf(gtk);
    EXPECT_TRUE(form->webView()->isHidden());
    const auto page = portrait();
    ASSERT_TRUE(page);
    const auto view = page->portraitView();
    EXPECT_EQ(view->superview(), form->mainView());
    EXPECT_FALSE(view->animating()) << "no slide into full screen";

    // The bar at the bottom centre of the full-screen page, its glyphs
    // light on the page's shade; none on the bottom strip beside it.
    const auto barView = bar()->view();
    ASSERT_TRUE(desktoptest::runUntil(
        [&] { return view->bounds().width() == kScreenWidth && window->frame().height() == kScreenHeight; }, kSettle))
        << "the page never filled the screen";
    const plat::Rect drawn = drawnRectOf(*barView);
    EXPECT_DOUBLE_EQ(drawn.midX(), kScreenWidth / 2.0);
    EXPECT_DOUBLE_EQ(drawn.maxY(), kScreenHeight);
    EXPECT_TRUE(desktoptest::runUntil([&] { return lightInk(*window, drawn) > 200; }, kSettle))
        << "no glyphs in the bar: " << lightInk(*window, drawn);
    // The drawing may still show the bar where the page had it before it filled the screen.
    const plat::Rect beside{drawn.minX() - 200, drawn.minY(), 180, drawn.height()};
    EXPECT_TRUE(desktoptest::runUntil([&] { return lightInk(*window, beside) == 0; }, kSettle))
        << "ink beside the bar: " << lightInk(*window, beside);
    // The short blur darkens the page behind the bar, and only there: the
    // page's shade over the orange cover beside it and above it.
    const int bottom = kScreenHeight - 3;
    const int left = static_cast<int>(drawn.minX());
    const int top = static_cast<int>(drawn.minY());
    // Black at 0.7 over the cover, then black at 0.2 and 0.3 over that.
    const std::array<int, 3> pageShade{60, 30, 0};
    const std::array<int, 3> shaded{34, 17, 0};
    EXPECT_TRUE(desktoptest::runUntil(
        [&] {
            return desktoptest::near(desktoptest::pixelAt(*window, left + 3, bottom), shaded) &&
                   desktoptest::near(desktoptest::pixelAt(*window, left - 3, bottom), pageShade) &&
                   desktoptest::near(desktoptest::pixelAt(*window, left + 3, top - 3), pageShade);
        },
        kSettle))
        << desktoptest::describe(desktoptest::pixelAt(*window, left + 3, bottom)) << " behind, "
        << desktoptest::describe(desktoptest::pixelAt(*window, left - 3, bottom)) << " beside, "
        << desktoptest::describe(desktoptest::pixelAt(*window, left + 3, top - 3)) << " above";

    // Left through the window manager, as its own key would.
    ASSERT_EQ(test::runProcess({"wmctrl", "-i", "-r", xid(), "-b", "remove,fullscreen"}).exitCode, 0);
    EXPECT_TRUE(desktoptest::runUntil([&] { return !form->isFullScreen(); }, kSettle)) << "still in full screen";
    EXPECT_TRUE(desktoptest::runUntil([&] { return gtkSizeOf(gtk) == "1000x690"; }, kSettle)) << gtkSizeOf(gtk);
    EXPECT_FALSE(form->webView()->isHidden());
    EXPECT_FALSE(bar());
    EXPECT_TRUE(desktoptest::runUntil([&] { return !view->superview() && !view->animating(); }, kSettle))
        << "the page opened for full screen never slid away";
    EXPECT_TRUE(page->useAnimation());
}

}  // namespace
