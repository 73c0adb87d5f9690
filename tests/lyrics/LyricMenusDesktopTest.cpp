// The lyric settings panel and a float menu in windows of the desktop
// back-end on a virtual X display, driven by xdotool: what a click, a hover
// and the pointer's leaving do, read back from the settings and the pixels.

#include "LyricMenusFixture.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/conveniences/ColorConveniences.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/float/FloatMainView.h"
#include "lyrics/float/FloatMenuHost.h"
#include "lyrics/float/LyricModeSelectView.h"
#include "lyrics/settings/FontCellView.h"
#include "lyrics/settings/FontFamilies.h"
#include "lyrics/settings/FontSelectingView.h"
#include "platform/desktop/DesktopFixture.h"
#include "platform/view/Popover.h"
#include "platform/view/ViewController.h"

#include <algorithm>

namespace lyric_menus_test {
namespace {

using desktoptest::runUntil;
using Rgb = std::array<int, 3>;

const Rgb kGrey{128, 128, 128};

/// Moves the X pointer to a point of a kit window (y up from its bottom).
void pointTo(const plat::Window& window, const plat::Point& inWindow) {
    const plat::Point kit = window.convertPointToScreen(inWindow);
    const double bottom = desktoptest::backend().windowSystem().coordinates().bottom;
    const std::pair<int, int> target{int(kit.x), int(bottom - kit.y)};
    // xdotool waits for a move that never comes when the pointer is there already.
    static std::pair<int, int> last{-1, -1};
    if (target == last) return;
    last = target;
    const auto moved = test::runProcess(
        {"xdotool", "mousemove", "--sync", std::to_string(target.first), std::to_string(target.second)});
    ASSERT_EQ(moved.exitCode, 0);
}

void pointAtCentre(const plat::View& view) {
    const plat::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
    pointTo(*view.window(), {inWindow.midX(), inWindow.midY()});
}

void clickAtCentre(const plat::View& view) {
    pointAtCentre(view);
    ASSERT_EQ(test::runProcess({"xdotool", "click", "1"}).exitCode, 0);
}

/// The window's pixel at a point given with y up from its bottom.
Rgb pixelAtKitPoint(const plat::Window& window, const plat::Point& inWindow) {
    return desktoptest::pixelAt(window, int(inWindow.x), int(window.frame().height() - inWindow.y - 1));
}

bool isMapped(const std::shared_ptr<plat::Window>& window) {
    GtkWindow* gtk = window ? desktoptest::gtkWindowOf(*window) : nullptr;
    return gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
}

/// Lets the main loop run for a while with nothing expected to change.
void idleFor(std::chrono::milliseconds span) {
    runUntil([] { return false; }, span);
}

class LyricMenusDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktoptest::backend(); }
    void SetUp() override {
        storeDefaults();
        listener = std::make_shared<SettingsListener>();
        page = std::make_shared<SettingsListener>(true);
        AppNotifyCenter::shared().addNotifyWithDelegate(listener);
        AppNotifyCenter::shared().addNotifyWithDelegate(page);
    }
    static void storeDefaults() {
        AppNotifyCenter::shared().updateValue(
            plat::Dictionary{{"color", "4cf0ff"}, {"fontSize", 16}, {"fontFamily", "苹方-简"}}, "Lyric",
            HubValueKind::Settings, false);
    }

    std::shared_ptr<SettingsListener> listener;
    std::shared_ptr<SettingsListener> page;
};

TEST_F(LyricMenusDesktop, ThePanelInAPopoverStoresWhatTheUserPicks) {
    const auto window = desktoptest::mappedWindow(200, 120, 400, 300);
    const auto settings = std::make_shared<plat::View>(plat::Rect{20, 250, 30, 30});
    window->contentView()->addSubview(settings);

    // As the desktop lyric window holds it: with the font row, in a popover.
    const auto controller = plat::instantiateFromInterface<plat::ViewController>(LyricSettingView::kInterfaceName);
    ASSERT_TRUE(controller);
    const auto panel = std::dynamic_pointer_cast<LyricSettingView>(controller->view());
    ASSERT_TRUE(panel);
    panel->setShouldShowFontFamilySetting(true);
    const auto popover = std::make_shared<plat::Popover>();
    popover->setContentViewController(controller);
    popover->setClosesWhenPopoverResignsKey(false);
    popover->setClosesWhenEscapePressed(false);
    popover->setAnimationType(1);
    popover->setColor(plat::Color::black().withAlpha(0.73));
    popover->show(settings->bounds(), settings, plat::PopoverDirection::None);
    ASSERT_TRUE(runUntil([&] { return isMapped(popover->window()) && panel->buttonOfBlue.lock()->isSelected(); }));
    EXPECT_EQ(panel->frame().height(), 169);

    // A swatch: stored for the lyric views, not told to the page.
    clickAtCentre(*panel->buttonOfGreen.lock());
    ASSERT_TRUE(runUntil([] { return LyricSettingView::hexColorOfSelected(AppNotifyCenter::shared()) == "43df91"; }));
    EXPECT_EQ(LyricSettingView::colorOfSelected(AppNotifyCenter::shared()), colorFromHexString("43df91", 0.9));
    EXPECT_TRUE(panel->buttonOfGreen.lock()->isSelected());
    EXPECT_FALSE(panel->buttonOfBlue.lock()->isSelected());
    EXPECT_FALSE(listener->heard.empty());
    EXPECT_TRUE(page->heard.empty());

    // The size.
    std::shared_ptr<PolymButton> larger;
    for (const auto& sub : panel->subviews()) {
        if (const auto button = std::dynamic_pointer_cast<PolymButton>(sub);
            button && button->action() == "fontUpper:") {
            larger = button;
        }
    }
    ASSERT_TRUE(larger);
    clickAtCentre(*larger);
    ASSERT_TRUE(runUntil([] { return LyricSettingView::fontSizeOfSelected(AppNotifyCenter::shared()) == 17; }));
    EXPECT_TRUE(page->heard.empty());

    // The font list opens on the hover, with the installed families.
    pointAtCentre(*panel->buttonOfFontSetting.lock());
    ASSERT_TRUE(runUntil([&] { return panel->popoverController() && isMapped(panel->popoverController()->window()); }));
    const auto list =
        std::dynamic_pointer_cast<FontSelectingView>(panel->popoverController()->contentViewController()->view());
    ASSERT_TRUE(list);
    const std::string installed = test::runProcess({"fc-list", ":", "family"}).output;
    std::vector<std::string> expected;
    for (const auto& family : offeredFontFamilies()) {
        if (installedPerFcList(installed, family)) expected.push_back(family);
    }
    ASSERT_EQ(list->families(), expected);
    ASSERT_FALSE(expected.empty()) << "scripts/setup installs the CJK families";

    // Choosing one stores its full name; the button shows it.
    const auto first = std::dynamic_pointer_cast<FontCellView>(list->tableView()->viewAtRow(0));
    ASSERT_TRUE(first);
    clickAtCentre(*first);
    ASSERT_TRUE(runUntil(
        [&] { return LyricSettingView::fontFamilyOfSelected(AppNotifyCenter::shared()) == expected.front(); }));
    EXPECT_TRUE(first->isSelected());
    EXPECT_TRUE(runUntil(
        [&] { return panel->buttonOfFontSetting.lock()->titleText() == displayNameOfFamily(expected.front()); }));
    EXPECT_TRUE(page->heard.empty());

    // Moving away closes the list.
    pointTo(*window, {390, 10});
    EXPECT_TRUE(runUntil([&] { return !panel->popoverController(); }, test::scaled(std::chrono::seconds(5))));
    popover->close();
    window->close();
}

TEST_F(LyricMenusDesktop, AFloatMenuShowsAtItsPointAndGoesOnceThePointerLeaves) {
    const auto window = desktoptest::mappedWindow(100, 100, 500, 300);
    window->setBackgroundColor(plat::Color::grey(128 / 255.0, 1));
    const auto content = window->contentView();
    const auto bar = std::make_shared<FloatMainView>(plat::Rect{440, 40, 40, 220});
    content->addSubview(bar);
    const auto attach = std::make_shared<plat::View>(plat::Rect{0, 100, 40, 40});
    bar->addSubview(attach);  // x 440–480, y 140–180 of the window

    // The bar: the left corners clear, the right ones black at 0.7.
    const Rgb barGrey{38, 38, 38};  // black at 0.7 over the grey
    EXPECT_TRUE(runUntil([&] { return desktoptest::near(pixelAtKitPoint(*window, {479, 259}), barGrey); }));
    EXPECT_TRUE(desktoptest::near(pixelAtKitPoint(*window, {479, 40}), barGrey));
    EXPECT_TRUE(desktoptest::near(pixelAtKitPoint(*window, {440, 259}), kGrey))
        << desktoptest::describe(pixelAtKitPoint(*window, {440, 259}));
    EXPECT_TRUE(desktoptest::near(pixelAtKitPoint(*window, {440, 40}), kGrey));

    // The settings panel as a float menu: its dark background shows where
    // its top-right corner was asked for.
    const plat::Point onPanel{430 - 200 + 25, 260 - 128 + 80};
    pointTo(*window, {460, 160});
    EXPECT_TRUE(desktoptest::near(pixelAtKitPoint(*window, onPanel), kGrey));
    bar->showFloatWindow(LyricSettingView::kInterfaceName, attach, {430, 260});
    ASSERT_TRUE(bar->isPopWindowShowing());
    EXPECT_TRUE(runUntil([&] {
        return desktoptest::near(pixelAtKitPoint(*window, onPanel), {35, 35, 35});
    })) << desktoptest::describe(pixelAtKitPoint(*window, onPanel));

    // Its own check acts on its font list only, so the pointer test runs on
    // the mode menu, which takes the panel's place.
    bar->showFloatWindow(LyricModeSelectView::kInterfaceName, attach, {430, 260});
    EXPECT_TRUE(runUntil([&] { return desktoptest::near(pixelAtKitPoint(*window, onPanel), kGrey); }));
    const auto menu = bar->host()->getShowWindow();
    ASSERT_TRUE(menu);
    const auto inkInMenu = [&] {
        int ink = 0;
        for (int y = 190; y < 258; y += 2) {
            for (int x = 312; x < 428; x += 2) {
                if (!desktoptest::near(pixelAtKitPoint(*window, {double(x), double(y)}), kGrey)) ++ink;
            }
        }
        return ink;
    };
    EXPECT_TRUE(runUntil([&] { return inkInMenu() > 0; })) << "the menu's titles show";

    pointTo(*window, {485, 160});  // 5 points right of the attach view
    idleFor(test::scaled(std::chrono::milliseconds(500)));
    EXPECT_TRUE(bar->isPopWindowShowing());
    pointTo(*window, {488, 160});  // 8 points right
    EXPECT_TRUE(runUntil([&] { return !bar->isPopWindowShowing(); }, test::scaled(std::chrono::seconds(5))));
    EXPECT_TRUE(runUntil([&] { return inkInMenu() == 0; })) << "its pixels are gone";
    window->close();
}

}  // namespace
}  // namespace lyric_menus_test
