/*
 * Drives the About window from outside its own process view: each test chooses the menu item, then
 * asks the X server through xprop, xwininfo and xdotool, or reads pixels back, to see what really
 * reached the display. The fixture installs the main menu and a recording workspace, so a click on
 * the link leaves a log entry to compare. Since window changes reach the server with a delay, the
 * checks poll with runUntil instead of reading once. The helpers at the top turn the tools' text
 * output into values that such polling can compare.
 */
#include "platform/desktop/DesktopFixture.h"

#include "../ShellFakes.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/identity/AppBundleInfo.h"
#include "platform/system/Workspace.h"
#include "platform/view/Menu.h"
#include "shell/MainMenu.h"
#include "shell/about/ZQAboutViewController.h"
#include "shell/about/ZQStartMenu.h"

#include <gdk/gdkx.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

// The About window on a real display: what the window system is told of
// its size and title bar, what it draws, and the click on a link.

namespace {

bool aboutMapped(const plat::Window& window) {
    GtkWindow* gtk = desktoptest::gtkWindowOf(window);
    return gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
}

/// The X windows of the display that are shown at the About window's size.
std::vector<std::string> viewableAboutWindows() {
    std::vector<std::string> ids;
    std::istringstream tree(test::runProcess({"xwininfo", "-root", "-children"}).output);
    // Takes the id from a line such as 0x1e00003 "title": ("a" "B") 380x280+10+20. The plus sign
    // after the size keeps 380x2800 from matching.
    const std::regex child(R"(^\s*(0x[0-9a-f]+) .*: \(.*\)\s+380x280\+)");
    for (std::string line; std::getline(tree, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, child)) continue;
        // The tree also lists windows that exist but are unmapped, so each candidate is asked for
        // its map state before it counts.
        if (test::runProcess({"xwininfo", "-id", match[1]}).output.find("IsViewable") != std::string::npos) {
            ids.push_back(match[1]);
        }
    }
    return ids;
}

/// The Motif functions field of the window's _MOTIF_WM_HINTS; -1 without one.
long motifFunctions(const plat::Window& window) {
    // xprop prints the property as a row of hex numbers, the flags first and the functions second;
    // the pattern below captures those two.
    const std::string hints =
        test::runProcess({"xprop", "-id", std::to_string(desktoptest::xidOf(window)), "_MOTIF_WM_HINTS"}).output;
    std::smatch match;
    const std::regex fields(R"(= (0x[0-9a-f]+), (0x[0-9a-f]+))");
    if (!std::regex_search(hints, match, fields)) return -1;
    // Without the functions flag the field says nothing.
    if ((std::stol(match[1], nullptr, 16) & 1) == 0) return -1;
    return std::stol(match[2], nullptr, 16);
}

/// The window type the window manager reads from the window.
std::string windowType(const plat::Window& window) {
    const std::string type =
        test::runProcess({"xprop", "-id", std::to_string(desktoptest::xidOf(window)), "-notype", "_NET_WM_WINDOW_TYPE"})
            .output;
    // The trailing underscore skips the property's own name, which xprop prints first followed by
    // " =", and lands on the first type listed. Without a type the whole output is returned, so
    // that a failed expectation shows it.
    const auto at = type.find("_NET_WM_WINDOW_TYPE_");
    return at == std::string::npos ? type : type.substr(at, type.find_first_of(",\n", at) - at);
}

// Fixture that gives each test a freshly installed menu and an empty log, and leaves neither an
// open About window nor its workspace behind for the next one.
class AboutDesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktoptest::backend();
        ZQStartMenu::registerInterface();
        MainMenu::install();
        plat::Workspace::setCurrent(workspace_);
    }
    void TearDown() override {
        if (const auto window = startMenu().aboutWin()) window->close();
        plat::Workspace::setCurrent(nullptr);
    }

    static ZQStartMenu& startMenu() {
        // Casting to a reference throws std::bad_cast if the first item's submenu is of another
        // class, so a changed menu order fails loudly here.
        return dynamic_cast<ZQStartMenu&>(*plat::Application::shared().mainMenu()->items().at(0)->submenu());
    }
    /// Chooses About in the installed main menu and waits for its window.
    static std::shared_ptr<plat::Window> chooseAbout() {
        const auto& item = startMenu().items().at(0);
        EXPECT_TRUE(plat::sendAction(item->action(), item->target(), item.get()));
        const auto window = startMenu().aboutWin();
        // A null window fails the expectation without being dereferenced and is still returned,
        // which is why callers assert on the result. With About already open the wait ends at
        // once.
        EXPECT_TRUE(window && desktoptest::runUntil([&] { return aboutMapped(*window); })) << "About was never mapped";
        return window;
    }
    std::vector<std::string> opened() const { return log_->events(); }

private:
    // Must stay declared before workspace_, whose initializer uses it: members are initialized in
    // declaration order.
    const std::shared_ptr<test::EventLog> log_ = std::make_shared<test::EventLog>();
    const std::shared_ptr<test::RecordingWorkspace> workspace_ = std::make_shared<test::RecordingWorkspace>(log_);
};

TEST_F(AboutDesktopTest, FixedDialogMovableAndClosableOnly) {
    const auto window = chooseAbout();
    ASSERT_TRUE(window);
    GtkWindow* gtk = desktoptest::gtkWindowOf(*window);
    ASSERT_TRUE(desktoptest::runUntil([&] {
        int width = 0;
        int height = 0;
        gtk_window_get_size(gtk, &width, &height);
        return width == 380 && height == 280;
    })) << "the content is not 380 x 280";
    EXPECT_FALSE(gtk_window_get_resizable(gtk));
    // Move is 4 and close is 32, so the field must read exactly 36 (0x24); an extra resize,
    // minimise or maximise bit fails the comparison.
    EXPECT_TRUE(desktoptest::runUntil([&] { return motifFunctions(*window) == (GDK_FUNC_MOVE | GDK_FUNC_CLOSE); }))
        << "_MOTIF_WM_HINTS does not name move and close only: " << motifFunctions(*window);
    // Window managers that pass over the Motif functions offer a dialog no
    // minimise button.
    EXPECT_TRUE(desktoptest::runUntil([&] { return windowType(*window) == "_NET_WM_WINDOW_TYPE_DIALOG"; }))
        << windowType(*window);

    // A window that can be resized is left to the window manager as before.
    window->setStyleMask(window->styleMask() | plat::kWindowStyleResizable | plat::kWindowStyleMiniaturizable);
    window->setMaxSize({2000, 2000});
    EXPECT_TRUE(gtk_window_get_resizable(gtk));
    // GDK_FUNC_ALL is a bit of its own, with value 1, and not the sum of the other functions.
    EXPECT_TRUE(desktoptest::runUntil([&] { return motifFunctions(*window) == GDK_FUNC_ALL; }))
        << motifFunctions(*window);
    EXPECT_TRUE(desktoptest::runUntil([&] { return windowType(*window) == "_NET_WM_WINDOW_TYPE_NORMAL"; }))
        << windowType(*window);
}

TEST_F(AboutDesktopTest, TheWindowManagerShowsTheWindowsOwnTitle) {
    // Started before About is chosen, so that it is already there when the window is mapped.
    desktoptest::WindowManagerSession windowManager;
    if (!windowManager.running()) GTEST_SKIP() << "no window manager could start";
    const auto window = chooseAbout();
    ASSERT_TRUE(window);
    EXPECT_NE(window->title().find(AppBundleInfo::main().name), std::string::npos) << window->title();
    // What the window manager draws in the title bar: the window's title
    // once it manages the window, rather than a placeholder of its own.
    const std::string xid = std::to_string(desktoptest::xidOf(*window));
    std::string shown;
    ASSERT_TRUE(desktoptest::runUntil([&] {
        // xprop is a separate client: the sync makes the server process this program's pending
        // requests before it looks.
        gdk_display_sync(gdk_display_get_default());
        shown = test::runProcess({"xprop", "-id", xid, "-notype", "_NET_WM_VISIBLE_NAME", "_NET_WM_NAME"}).output;
        // The " = " matters, because xprop also names a property that it did not find.
        return shown.find("_NET_WM_VISIBLE_NAME = ") != std::string::npos;
    })) << shown;
    const std::string visible = shown.substr(shown.find("_NET_WM_VISIBLE_NAME = "));
    // Cut at the line end, or the name in the _NET_WM_NAME line that follows could satisfy the
    // check.
    EXPECT_NE(visible.substr(0, visible.find('\n')).find(AppBundleInfo::main().name), std::string::npos) << shown;
}

TEST_F(AboutDesktopTest, DrawsTheGreyBackgroundAndTheBlueLinkThatOpensThePrivacyPage) {
    const auto window = chooseAbout();
    ASSERT_TRUE(window);
    const auto about = std::dynamic_pointer_cast<ZQAboutViewController>(window->contentViewController());
    ASSERT_TRUE(about);
    const std::array<int, 3> grey{236, 236, 236};
    ASSERT_TRUE(desktoptest::runUntil([&] { return desktoptest::near(desktoptest::pixelAt(*window, 10, 10), grey); }))
        << desktoptest::describe(desktoptest::pixelAt(*window, 10, 10));

    // The privacy link's rectangle, from the window's top left.
    const plat::Rect link = about->privacy()->convertRectToView(about->privacy()->bounds(), nullptr);
    const int left = static_cast<int>(link.minX());
    // Window coordinates count y up from the bottom, pixel rows down from the top: in a content
    // 280 high, a link with maxY 60 starts at row 220.
    const int top = static_cast<int>(window->contentRect().height() - link.maxY());
    bool blue = false;
    // Letters cover few pixels and their edges are blended, so the whole rectangle is searched and
    // one match ends both loops.
    for (int y = top; y < top + static_cast<int>(link.height()) && !blue; ++y) {
        for (int x = left; x < left + static_cast<int>(link.width()) && !blue; ++x) {
            blue = desktoptest::near(desktoptest::pixelAt(*window, x, y), {0x00, 0x90, 0xFF});
        }
    }
    EXPECT_TRUE(blue) << "no #0090FF in the privacy title";

    int originX = 0;
    int originY = 0;
    // xdotool moves the pointer in screen coordinates, so the window's origin is added to the
    // link's position.
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(desktoptest::gtkWindowOf(*window))), &originX, &originY);
    const int clickX = originX + static_cast<int>(link.midX());
    const int clickY = originY + top + static_cast<int>(link.height() / 2);
    ASSERT_EQ(test::runProcess(
                  {"xdotool", "mousemove", "--sync", std::to_string(clickX), std::to_string(clickY), "click", "1"})
                  .exitCode,
              0);
    EXPECT_TRUE(desktoptest::runUntil([&] { return !opened().empty(); })) << "the click opened nothing";
    // Compares the whole log, so an extra event recorded by now fails as well as a wrong address.
    EXPECT_EQ(opened(), std::vector<std::string>{"openURL " + ZQAboutViewController::privacyURL()});
}

TEST_F(AboutDesktopTest, OneWindowWhileOpenAndANewOneAfterClosing) {
    const auto first = chooseAbout();
    ASSERT_TRUE(first);
    const std::string firstId = std::to_string(desktoptest::xidOf(*first));
    ASSERT_TRUE(desktoptest::runUntil([] { return viewableAboutWindows().size() == 1; }));
    EXPECT_EQ(chooseAbout(), first);
    // The condition never holds: this just runs the main loop for 200 ms, giving a second window
    // time to appear before the count.
    desktoptest::runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(viewableAboutWindows().size(), 1u) << "a second About showed a second window";

    first->performClose();
    ASSERT_TRUE(desktoptest::runUntil([] { return viewableAboutWindows().empty(); })) << "the closed window stayed";
    const auto second = chooseAbout();
    ASSERT_TRUE(second);
    // first still holds the closed window, so its address cannot have been reused and unequal
    // pointers prove a new object.
    EXPECT_NE(second, first);
    ASSERT_TRUE(desktoptest::runUntil([] { return viewableAboutWindows().size() == 1; }));
    EXPECT_NE(viewableAboutWindows().front(), firstId);
}

}  // namespace
