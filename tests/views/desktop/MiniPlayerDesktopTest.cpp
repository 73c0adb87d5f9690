#include "foundation/controls/PolymButton.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/ImageView.h"
#include "platform/files/Bundle.h"
#include "platform/web/UrlProtocolRegistry.h"
#include "player/controls/PlayControllerHandler.h"
#include "player/controls/PlayerShell.h"
#include "service/offline/ADZipURLProtocol.h"
#include "shell/RegistryPlayerShell.h"
#include "shell/mainform/MainFormController.h"
#include "shell/web/WebViewController.h"
#include "views/mini/MiniView.h"
#include "views/mini/MiniViewController.h"
#include "views/mini/Slider.h"
#include "windows/WindowManager.h"

#include "platform/desktop/DesktopFixture.h"
#include "shell/support/QuietMainForm.h"
#include "support/ManualClockScope.h"
#include "support/ProgramViewContext.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// The road a user takes to the mini player and back, on a virtual display
// with a window manager: the main form as start-up opens it, the
// window-mode action through the shell's player shell, real pointer clicks.

namespace {

bool mapped(const plat::Window& window) {
    GtkWindow* gtk = desktoptest::gtkWindowOf(window);
    return gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
}

/// A view's rectangle in X screen coordinates (top-left origin).
plat::Rect onScreen(const plat::View& view) {
    const auto window = view.window();
    const plat::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
    const plat::Rect screen{window->convertPointToScreen(inWindow.origin), inWindow.size};
    const plat::Point top = desktoptest::backend().windowSystem().coordinates().gdkTopLeft(screen);
    return {top, screen.size};
}

/// A point of a view, from its top-left corner, in the window's drawing.
std::array<int, 3> pixelOf(const plat::View& view, double x, double yFromTop) {
    const auto window = view.window();
    const plat::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
    const double windowHeight = window->frame().height();
    return desktoptest::pixelAt(*window, static_cast<int>(inWindow.minX() + x),
                                static_cast<int>(windowHeight - inWindow.maxY() + yFromTop));
}

std::string property(unsigned long xid, const char* name) {
    gdk_display_sync(gdk_display_get_default());  // what GDK has asked of the X server, done
    return test::runProcess({"xprop", "-id", std::to_string(xid), name}).output;
}

/// Where X shows the window's top-left corner, in the model's coordinates;
/// nothing until the window manager has mapped it.
std::optional<plat::Point> shownOrigin(const plat::Window& window) {
    const std::string info = test::runProcess({"xwininfo", "-id", std::to_string(desktoptest::xidOf(window))}).output;
    const auto number = [&](const std::string& label) -> std::optional<int> {
        const auto at = info.find(label);
        if (at == std::string::npos) return std::nullopt;
        return std::atoi(info.c_str() + at + label.size());
    };
    const auto x = number("Absolute upper-left X:");
    const auto y = number("Absolute upper-left Y:");
    const auto height = number("Height:");
    if (info.find("IsViewable") == std::string::npos || !x || !y || !height) return std::nullopt;
    const auto& coordinates = desktoptest::backend().windowSystem().coordinates();
    return coordinates.kitRect(*x, *y, {0, static_cast<double>(*height)}).origin;
}

/// The model's origin is where X shows the window, to the pixel.
bool agrees(const plat::Window& window, const plat::Point& shown) {
    const plat::Point origin = window.frame().origin;
    return std::abs(origin.x - shown.x) < 1 && std::abs(origin.y - shown.y) < 1;
}

/// The window manager shows the window, and the model has taken where it
/// put it: the configure events on the way have arrived.
bool settled(const plat::Window& window) {
    const auto shown = shownOrigin(window);
    return shown && agrees(window, *shown);
}

std::string describe(const plat::Point& point) { return std::to_string(point.x) + "," + std::to_string(point.y); }

class MiniPlayerDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        desktoptest::backend();
        savedResources_ = plat::resourceFolder();
        plat::setResourceFolder(PLIMO_RESOURCES);
        MiniViewController::registerClasses(test::programViewContext());
        PlayerShell::install(std::make_shared<RegistryPlayerShell>());
        form = test::openQuietMainForm();
    }
    void TearDown() override {
        if (const auto mini = WindowManager::shared().getViewController(MiniViewController::kName)) {
            WindowManager::shared().closeViewController(mini);
        }
        if (form) {
            form->setDestroyWhenClose(true);
            WindowManager::shared().closeViewController(form);
        }
        PlayerShell::install(nullptr);
        plat::UrlProtocolRegistry::shared().unregisterClass(ADZipURLProtocol::kClassName);
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(MainFormController::kClassName);
        plat::ClassRegistry<plat::Responder>::shared().unregisterClass(WebViewController::kBuilderName);
        plat::setResourceFolder(savedResources_);
    }

    static std::shared_ptr<MiniViewController> mini() {
        return std::dynamic_pointer_cast<MiniViewController>(
            WindowManager::shared().getViewController(MiniViewController::kName));
    }
    bool formShown() const {
        return desktoptest::runUntil([&] { return form->loadFinish() && mapped(*form->window()); },
                                     test::scaled(std::chrono::seconds(30)));
    }

    std::shared_ptr<MainFormController> form;

private:
    std::filesystem::path savedResources_;
};

TEST_F(MiniPlayerDesktop, WindowModeShowsAFloatingMiniPlayerAndRestoreBringsTheMainWindowBack) {
    desktoptest::WindowManagerSession windowManager;
    if (!windowManager.running()) GTEST_SKIP() << "no window manager could start";
    ASSERT_TRUE(form);
    ASSERT_TRUE(formShown());
    test::runProcess({"xdotool", "mousemove", "0", "0"});  // away from the slider's knob

    unsigned long xid = 0;
    {
        // The fade, step by step on a clock of the test's own.
        test::ManualClockScope clock;
        PlayControllerHandler::windowModeClick();
        ASSERT_TRUE(mini());
        const auto window = mini()->window();
        EXPECT_TRUE(desktoptest::runUntil([&] { return !mapped(*form->window()); })) << "the main window stays";
        clock.advance(0.1);
        // The fade steps on the next tick of the advanced clock.
        ASSERT_TRUE(desktoptest::runUntil([&] { return mapped(*window) && window->alphaValue() > 0; }))
            << "the mini window never mapped or never began to show, at alpha " << window->alphaValue();
        xid = desktoptest::xidOf(*window);
        const std::string halfway = property(xid, "_NET_WM_WINDOW_OPACITY");
        const auto at = halfway.find("= ");
        ASSERT_NE(at, std::string::npos) << halfway << " at alpha " << window->alphaValue();
        const double opacity = std::stod(halfway.substr(at + 2)) / 4294967295.0;
        EXPECT_GT(opacity, 0.05);
        EXPECT_LT(opacity, 0.95);
        clock.advance(1);
        EXPECT_TRUE(desktoptest::runUntil([&] {
            const std::string now = property(xid, "_NET_WM_WINDOW_OPACITY");
            return now.find("not found") != std::string::npos || now.find("4294967295") != std::string::npos;
        })) << "never fully opaque";
        EXPECT_EQ(window->alphaValue(), 1);
    }

    std::string state;
    EXPECT_TRUE(desktoptest::runUntil([&] {
        state = property(xid, "_NET_WM_STATE");
        return state.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
               state.find("_NET_WM_STATE_SKIP_TASKBAR") != std::string::npos;
    })) << state;

    // Before any song: "userpic" where the picture is.
    const auto& view = *mini()->miniView();
    const auto picture = view.singerView.lock();
    EXPECT_TRUE(desktoptest::runUntil([&] {
        return desktoptest::near(pixelOf(*picture, 35, 35), {0x9A, 0xA3, 0xAD});
    })) << desktoptest::describe(pixelOf(*picture, 35, 35));

    // 50 s into a 200 s song: the played colour ends a quarter along.
    auto& hub = AppNotifyCenter::shared();
    hub.updateValue(200'000, "playDuration", HubValueKind::PlayAttribute, false);
    hub.updateValue(50'000, "playPosition", HubValueKind::PlayAttribute, true);
    const auto slider = view.progress.lock();
    const double quarter = slider->frame().width() / 4;
    const double row = slider->frame().height() / 2;
    const std::array<int, 3> played{41, 135, 245};
    const std::array<int, 3> track{217, 217, 217};
    EXPECT_TRUE(desktoptest::runUntil([&] {
        return desktoptest::near(pixelOf(*slider, quarter - 3, row), played) &&
               desktoptest::near(pixelOf(*slider, quarter + 3, row), track);
    })) << desktoptest::describe(pixelOf(*slider, quarter - 3, row))
        << " / " << desktoptest::describe(pixelOf(*slider, quarter + 3, row));
    EXPECT_TRUE(desktoptest::near(pixelOf(*slider, 2, row), played));
    EXPECT_TRUE(desktoptest::near(pixelOf(*slider, slider->frame().width() - 2, row), track));

    // A real click on restore, where the window manager shows it.
    const auto restoreWindow = mini()->window();
    ASSERT_TRUE(desktoptest::runUntil([&] { return settled(*restoreWindow); }));
    const auto restoreButton = view.restoreButton.lock();
    const plat::Rect restore = onScreen(*restoreButton);
    const std::string x = std::to_string(std::lround(restore.midX()));
    const std::string y = std::to_string(std::lround(restore.midY()));
    ASSERT_EQ(test::runProcess({"xdotool", "mousemove", "--sync", x, y}).exitCode, 0);
    // The press goes where the player has seen the pointer come.
    ASSERT_TRUE(desktoptest::runUntil([&] { return restoreButton->hover(); })) << "the pointer at " << x << " " << y;
    ASSERT_EQ(test::runProcess({"xdotool", "click", "1"}).exitCode, 0);
    EXPECT_TRUE(desktoptest::runUntil([&] { return !mini() && mapped(*form->window()); }))
        << "clicked at " << x << " " << y;
    EXPECT_TRUE(desktoptest::runUntil([&] { return !mapped(*restoreWindow); }));
}

TEST_F(MiniPlayerDesktop, TheMiniPlayerComesBackWhereItWasMoved) {
    desktoptest::WindowManagerSession windowManager;
    if (!windowManager.running()) GTEST_SKIP() << "no window manager could start";
    ASSERT_TRUE(form);
    ASSERT_TRUE(formShown());
    PlayControllerHandler::windowModeClick();
    ASSERT_TRUE(mini());
    auto window = mini()->window();
    ASSERT_TRUE(desktoptest::runUntil([&] { return window->alphaValue() == 1 && settled(*window); }));

    // The window manager's move comes back to the model as a configure
    // event, which also saves the frame by the window's name.
    const std::string xid = std::to_string(desktoptest::xidOf(*window));
    const auto before = shownOrigin(*window);
    ASSERT_TRUE(before);
    test::runProcess({"xdotool", "windowmove", "--sync", xid, "200", "150"});
    ASSERT_TRUE(desktoptest::runUntil([&] {
        const auto shown = shownOrigin(*window);
        return shown && *shown != *before && agrees(*window, *shown);
    })) << "never moved: "
        << describe(window->frame().origin);
    const plat::Point moved = window->frame().origin;

    mini()->closeClick();
    ASSERT_TRUE(desktoptest::runUntil([&] { return !mapped(*window); }));
    EXPECT_FALSE(mapped(*form->window())) << "close leaves the main window closed";

    PlayControllerHandler::windowModeClick();
    ASSERT_TRUE(mini());
    window = mini()->window();
    // Where the window comes back is where the window manager puts it.
    ASSERT_TRUE(desktoptest::runUntil([&] { return mapped(*window) && settled(*window); }))
        << describe(window->frame().origin);
    EXPECT_EQ(window->frame().origin, moved) << describe(window->frame().origin) << " for " << describe(moved);
}

}  // namespace
