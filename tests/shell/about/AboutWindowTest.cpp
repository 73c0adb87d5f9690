/*
 * Drives the About window through the menu item that opens it and checks its single instance,
 * fixed size, texts, links and destruction. The fixture builds a main menu of its own and puts a
 * recording workspace in place of the current one, so a clicked link ends up as an event in a log.
 * Tests choose About first, then reach the window and its content controller through the start
 * menu, which gives null once the window is closed. The last test installs a second menu in the
 * application and opens About by class name instead.
 */
#include "platform/view/WindowFixture.h"

#include "../ShellFakes.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/conveniences/ColorConveniences.h"
#include "foundation/identity/AppBundleInfo.h"
#include "platform/app/ClassRegistry.h"
#include "platform/controls/TextField.h"
#include "platform/layer/Layer.h"
#include "platform/system/SystemLog.h"
#include "platform/view/Application.h"
#include "platform/view/Menu.h"
#include "shell/MainMenu.h"
#include "shell/about/ZQAboutViewController.h"
#include "shell/about/ZQAboutWindow.h"
#include "shell/about/ZQStartMenu.h"
#include "support/RecordedCalls.h"
#include "windows/NativeControllerClass.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace {

// Local time, not UTC; tm_year counts from 1900, hence the addition.
int thisYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// The About window as the main menu's About item opens it, headless, with
// a workspace that records what it is asked to open.
class AboutWindowTest : public test::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ZQStartMenu::registerInterface();
        plat::Workspace::setCurrent(workspace_);
    }
    void TearDown() override {
        // A test may leave About open, so it is closed while the base fixture is still set up;
        // after a test that closed it there is nothing to do.
        if (const auto window = startMenu().aboutWin()) window->close();
        plat::Workspace::setCurrent(nullptr);
        WindowTest::TearDown();
    }

    // The cast is to a reference, so a first submenu of another type throws std::bad_cast rather
    // than giving null.
    ZQStartMenu& startMenu() const { return dynamic_cast<ZQStartMenu&>(*mainMenu_->menu()->items().at(0)->submenu()); }
    /// Chooses About as the menu would: its item's action to its target.
    void chooseAbout() const {
        const auto& item = startMenu().aboutItem();
        // A failed ASSERT leaves only this helper, not the test that called it, which is why
        // callers check the window or content for null afterwards.
        ASSERT_TRUE(plat::sendAction(item->action(), item->target(), item.get()));
    }
    // Null both when no About window is open and when its content is some other controller.
    std::shared_ptr<ZQAboutViewController> content() const {
        const auto window = startMenu().aboutWin();
        return window ? std::dynamic_pointer_cast<ZQAboutViewController>(window->contentViewController()) : nullptr;
    }
    std::vector<std::string> opened() const { return log_->events(); }

private:
    const std::shared_ptr<MainMenu> mainMenu_ = MainMenu::create();
    // Declared before workspace_, which is built from it: members are initialised in the order of
    // their declaration.
    const std::shared_ptr<test::EventLog> log_ = std::make_shared<test::EventLog>();
    const std::shared_ptr<test::RecordingWorkspace> workspace_ = std::make_shared<test::RecordingWorkspace>(log_);
};

TEST_F(AboutWindowTest, AboutStandsAboveQuitInTheApplicationMenu) {
    const auto& items = startMenu().items();
    ASSERT_EQ(items.size(), 3u) << "About, then Quit on Command-Q and on Control-Q";
    const std::string name(AppBundleInfo::main().name);
    EXPECT_EQ(items[0]->title(), "关于 " + name);
    EXPECT_EQ(items[0]->action(), "about:");
    EXPECT_EQ(items[1]->title(), "退出 " + name);
    EXPECT_EQ(items[2]->title(), "退出 " + name);
}

TEST_F(AboutWindowTest, OneFixedWindowWhileOpenAndANewOneOnceClosed) {
    chooseAbout();
    const auto window = startMenu().aboutWin();
    ASSERT_TRUE(window);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZQAboutWindow>(window));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(window->title(), "关于 " + std::string(AppBundleInfo::main().name));
    EXPECT_EQ(window->styleMask(), plat::kWindowStyleTitled | plat::kWindowStyleClosable);
    EXPECT_EQ(window->contentRect().size, (plat::Size{380, 280}));
    EXPECT_EQ(window->minSize(), window->frame().size);
    EXPECT_EQ(window->maxSize(), window->frame().size);
    // With minimum and maximum both equal to the frame, asking for 600 x 500 has to leave the
    // content at 380 x 280.
    window->setFrame({window->frame().origin, {600, 500}});
    EXPECT_EQ(window->contentRect().size, (plat::Size{380, 280})) << "the size is fixed";

    const auto visible = plat::Screen::mainScreen()->visibleFrame();
    EXPECT_NEAR(window->frame().midX(), visible.midX(), 1) << "centred";

    // Ordering out hides the window without closing it, so the menu still has it and choosing
    // About again must show the same one.
    window->orderOut();
    chooseAbout();
    EXPECT_EQ(startMenu().aboutWin(), window) << "the open window is reused";
    EXPECT_TRUE(window->isVisible()) << "and brought to the front";
    EXPECT_TRUE(window->isKeyWindow());

    const std::weak_ptr<plat::Window> first = window;
    window->performClose();
    EXPECT_EQ(startMenu().aboutWin(), nullptr);
    chooseAbout();
    ASSERT_TRUE(startMenu().aboutWin());
    // The test's own pointer keeps the closed window alive up to here, so the new window cannot
    // have been given the same address and the comparison is sound.
    EXPECT_NE(startMenu().aboutWin().get(), window.get()) << "closed, About opens a new window";
}

TEST_F(AboutWindowTest, BothAboutClassesLogTheirDestruction) {
    test::RecordedCalls<std::string> lines;
    // The callback refers to lines, which is declared first and so destroyed after sink.
    const auto sink = plat::addSystemLogSink([&](const std::string& line) { lines.add(line); });
    chooseAbout();
    // Held weakly: a shared pointer kept here would itself stop the window from being destroyed,
    // and neither destructor line would come.
    std::weak_ptr<plat::Window> closed = startMenu().aboutWin();
    startMenu().aboutWin()->performClose();
    ASSERT_TRUE(closed.expired()) << "the closed About window is still held";
    // Waits for a count only; which lines came is checked below, as other messages may be among
    // them.
    ASSERT_TRUE(test::waitUntil([&] { return lines.snapshot().size() >= 2; }, test::scaled(std::chrono::seconds(5))));
    const auto logged = lines.snapshot();
    // Looks for a line that starts with "<ZQAboutWindow.cpp:(", closes that prefix with ")> " and
    // names the method. The tilde in the method keeps the file name alone from matching.
    const auto has = [&](const std::string& file, const std::string& method) {
        return std::any_of(logged.begin(), logged.end(), [&](const std::string& line) {
            return line.starts_with("<" + file + ":(") && line.find(")> ") != std::string::npos &&
                   line.find(method) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("ZQAboutWindow.cpp", "~ZQAboutWindow")) << testing::PrintToString(logged);
    EXPECT_TRUE(has("ZQAboutViewController.cpp", "~ZQAboutViewController")) << testing::PrintToString(logged);
}

TEST_F(AboutWindowTest, ShowsNameVersionCopyrightAndTwoLinks) {
    chooseAbout();
    const auto about = content();
    ASSERT_TRUE(about);
    const auto& bundle = AppBundleInfo::main();
    EXPECT_EQ(about->appName()->stringValue(), "Plimo音乐");
    EXPECT_EQ(about->appName()->font(), plat::Font::boldSystemFont(16));
    EXPECT_EQ(about->version()->stringValue(),
              ZQAboutViewController::versionText(bundle.shortVersionString, bundle.version));
    const std::string year = std::to_string(thisYear());
    const std::string copyright = about->copyright()->stringValue();
    EXPECT_NE(copyright.find("-" + year + " "), std::string::npos) << copyright;
    EXPECT_EQ(about->view()->layer()->backgroundColor(), plat::Color::grey(236.0 / 255.0, 1));

    const auto blue = colorFromHexString("#0090FF");
    for (const auto& [button, title] :
         {std::pair{about->privacy(), "隐私协议"}, std::pair{about->user(), "用户协议"}}) {
        EXPECT_EQ(button->titleText(), title);
        EXPECT_EQ(button->image(), nullptr) << title << " shows its title only";
        EXPECT_EQ(button->normalTextColor, blue);
        EXPECT_EQ(button->downTextColor, colorFromHexString("#0090FF", 0.3));
        EXPECT_GT(button->frame().width(), 0) << title;
    }
    EXPECT_LT(about->privacy()->frame().maxX(), about->user()->frame().minX()) << "side by side";
}

TEST_F(AboutWindowTest, ClickedLinksOpenTheAgreementsInTheBrowser) {
    chooseAbout();
    const auto about = content();
    ASSERT_TRUE(about);
    const auto window = startMenu().aboutWin();
    // As after choosing About from a menu of the running program.
    plat::Application::shared().becomeActive();
    for (const auto& button : {about->privacy(), about->user()}) {
        // The injector is given screen points, so the button's centre goes from button to window
        // coordinates (the null view) and from there to the screen.
        const plat::Point centre = window->convertPointToScreen(
            button->convertPointToView({button->bounds().midX(), button->bounds().midY()}, nullptr));
        plat::EventInjector::mouseDown(centre);
        plat::EventInjector::mouseUp(centre);
    }
    // Compares the whole log, so a link opened twice, in the wrong order or along with something
    // else fails too.
    EXPECT_EQ(opened(), (std::vector<std::string>{"openURL http://m.plimo.com/html/privacy.html",
                                                  "openURL http://m.plimo.com/html/service.html"}));
}

// The build is the text after the last dot, read as a number and padded to two digits: "1.0.8"
// gives 08, and "123", without a dot, stays 123. Digits count up to the first other character, so
// "7b" gives 07; empty, non-numeric and negative parts give 00. A number too long stops at the
// largest signed 64-bit value.
TEST_F(AboutWindowTest, VersionTextTakesTheLastPartOfTheBundleVersion) {
    const struct {
        const char* shortVersion;
        const char* bundleVersion;
        const char* text;
    } cases[] = {
        {"3.2", "1.0.8", "版本 3.2 Build 08"},
        {"3.2", "123", "版本 3.2 Build 123"},
        {"3.2", "1.0.x", "版本 3.2 Build 00"},
        {"3.2", "", "版本 3.2 Build 00"},
        {"3.2", "1.0.", "版本 3.2 Build 00"},
        {"3.2", "2.0.7b", "版本 3.2 Build 07"},
        {"3.2", "1.-5", "版本 3.2 Build 00"},
        {"3.2", "1.99999999999999999999999", "版本 3.2 Build 9223372036854775807"},
        {"", "4.0.12", "版本  Build 12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZQAboutViewController::versionText(c.shortVersion, c.bundleVersion), c.text) << c.bundleVersion;
    }
}

// No desktop here draws the main menu: pages open About by its name, and
// get the menu's one window.
TEST_F(AboutWindowTest, APageOpensTheMenusAboutWindowByName) {
    // A menu apart from the fixture's, whose own start menu never opens a window in this test.
    const auto installed = MainMenu::create();
    plat::Application::shared().setMainMenu(installed->menu());
    const auto& menu = dynamic_cast<ZQStartMenu&>(*installed->menu()->items().at(0)->submenu());
    const auto road = plat::ClassRegistry<NativeControllerClass>::shared().create(ZQStartMenu::kPageRoadClass);
    ASSERT_TRUE(road);
    bool answered = false;
    road->getController()->showWithHandler([&] { answered = true; });
    // Checked straight after the call, so the handler has to run before showWithHandler returns.
    EXPECT_TRUE(answered) << "the page hears that it showed";
    const auto window = menu.aboutWin();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    // A page may pass no handler; showing again must then still work and keep the same window.
    road->getController()->showWithHandler(nullptr);
    EXPECT_EQ(menu.aboutWin(), window) << "one About at a time";
    // TearDown closes only the window of the fixture's menu, so this one is closed here, before
    // the application lets go of the installed menu.
    window->close();
    plat::Application::shared().setMainMenu(nullptr);
}

}  // namespace
