// The menu-bar item in a desktop tray: the desktop back-end on a virtual
// display publishes it on a private session bus, where the test serves the
// tray's watcher and, as the tray's host, reads the icon's pixels, the
// label and the menu, and clicks. On Linux the desktop shows the item only
// as these pixels.
#include "StatusBarFixture.h"

#include "DesktopFixture.h"
#include "PrivateSessionBus.h"
#include "support/FakeStatusNotifierWatcher.h"

#include "platform/desktop/StatusNotifierItem.h"
#include "platform/desktop/StatusNotifierItems.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/view/StatusBar.h"
#include "support/Process.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using desktoptest::backend;
using plat::Value;

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";

using Pixel = std::array<int, 4>;  // A, R, G, B

// What scripts/draw-status-bar draws: the logo's strokes by appearance and
// the played blue of the ring.
constexpr std::array<int, 3> kDarkStroke{0xF2, 0xF2, 0xF2};
constexpr std::array<int, 3> kLightStroke{0x2B, 0x2B, 0x2B};
constexpr std::array<int, 3> kPlayed{67, 160, 255};

bool near(const Pixel& pixel, int alpha, const std::array<int, 3>& rgb) {
    if (std::abs(pixel[0] - alpha) > 2) return false;
    for (int i = 0; i < 3; ++i) {
        if (std::abs(pixel[i + 1] - rgb[i]) > 2) return false;
    }
    return true;
}

std::string describe(const Pixel& p) {
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
}

std::string text(GVariant* value) {
    if (!value) return "<none>";
    std::string out;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        out = g_variant_get_string(value, nullptr);
    } else {
        gchar* printed = g_variant_print(value, false);
        out = printed;
        g_free(printed);
    }
    g_variant_unref(value);
    return out;
}

class StatusBarTray : public test::StatusBarFixture {
protected:
    StatusBarTray() : StatusBarFixture(false) {}

    // The settings store would otherwise reach the desktop's settings over a
    // session bus connection that ends the process when the test's bus goes.
    static void SetUpTestSuite() { ::setenv("GSETTINGS_BACKEND", "memory", 1); }

    void SetUp() override {
        ASSERT_TRUE(bus_.started());
        backend();
        StatusBarFixture::SetUp();
    }

    /// The wrapper made, its item on the bus and registered with the tray.
    void show() {
        wrapper = StatusBarWrapper::create();
        ASSERT_TRUE(wrapper->statusItem());
        ASSERT_TRUE(desktoptest::runUntil([&] { return backend().tray().published(*wrapper->statusItem()); }));
        service_ = backend().tray().published(*wrapper->statusItem())->busName();
        ASSERT_TRUE(desktoptest::runUntil([&] { return watcher_.registrations().size() == 1; }));
    }

    /// The scale-1 icon's pixel at (x, y) from the top left.
    Pixel iconPixel(int x, int y) {
        GVariant* value =
            watcher_.property(service_, plat::StatusNotifierItem::kObjectPath, kItemInterface, "IconPixmap");
        Pixel pixel{-1, -1, -1, -1};
        if (!value) return pixel;
        GVariant* first = g_variant_n_children(value) ? g_variant_get_child_value(value, 0) : nullptr;
        if (first) {
            gint32 width = 0;
            gint32 height = 0;
            GVariant* bytes = nullptr;
            g_variant_get(first, "(ii@ay)", &width, &height, &bytes);
            gsize size = 0;
            const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
            if (width == 22 && height == 22 && at + 3 < size)
                pixel = {data[at], data[at + 1], data[at + 2], data[at + 3]};
            g_variant_unref(bytes);
            g_variant_unref(first);
        }
        g_variant_unref(value);
        return pixel;
    }
    /// Waits until the tray's icon shows `alpha` and `rgb` at (x, y).
    bool iconShows(int x, int y, int alpha, const std::array<int, 3>& rgb) {
        return desktoptest::runUntil([&] { return near(iconPixel(x, y), alpha, rgb); },
                                     test::scaled(std::chrono::seconds(10)));
    }

    /// The labels of the menu's items, as GetLayout gives them, with their ids.
    std::vector<std::pair<std::string, std::int32_t>> layout() {
        std::vector<std::pair<std::string, std::int32_t>> items;
        for (const auto& item : watcher_.menuItems(service_)) items.emplace_back(item.title(), item.id);
        return items;
    }
    void click(std::int32_t id) {
        GVariant* reply = watcher_.call(service_, "/MenuBar", kMenuInterface, "Event",
                                        g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
        EXPECT_NE(reply, nullptr);
        if (reply) g_variant_unref(reply);
    }
    std::string label() {
        return text(
            watcher_.property(service_, plat::StatusNotifierItem::kObjectPath, kItemInterface, "XAyatanaLabel"));
    }

    test::PrivateSessionBus bus_;
    test::FakeStatusNotifierWatcher watcher_;
    std::string service_;
};

TEST_F(StatusBarTray, TheIconIsTheLogoWhoseRingFillsFromTheBottomAsTheSongPlays) {
    show();
    // The disc inside the ring is half transparent: a premultiplied pixel
    // would show its colour at half strength, one in native order would
    // swap alpha and blue.
    EXPECT_TRUE(iconShows(6, 11, 128, kLightStroke)) << describe(iconPixel(6, 11));
    EXPECT_TRUE(iconShows(11, 1, 255, kLightStroke)) << "the ring's top " << describe(iconPixel(11, 1));
    EXPECT_TRUE(iconShows(6, 20 - 5, 128, kLightStroke)) << "the ring is empty " << describe(iconPixel(6, 15));

    // 61 of 200 seconds: the bottom 7 of 22 points show the ring image.
    position(200000, 61500);
    EXPECT_TRUE(iconShows(6, 15, 128, kPlayed)) << describe(iconPixel(6, 15));
    EXPECT_TRUE(iconShows(6, 14, 128, kLightStroke)) << "above the band " << describe(iconPixel(6, 14));
    EXPECT_TRUE(iconShows(11, 20, 255, kPlayed)) << describe(iconPixel(11, 20));

    play("playStatus", Value{{"status", 8}});
    EXPECT_TRUE(iconShows(6, 15, 128, kLightStroke)) << "a stop empties the ring " << describe(iconPixel(6, 15));
    EXPECT_TRUE(iconShows(11, 20, 255, kLightStroke)) << describe(iconPixel(11, 20));
}

TEST_F(StatusBarTray, TheIconFollowsTheAppearance) {
    show();
    struct Case {
        Value style;
        std::array<int, 3> stroke;
    };
    for (const auto& c : {Case{Value("Dark"), kDarkStroke}, Case{Value(), kLightStroke}}) {
        setAppearance(c.style);
        EXPECT_TRUE(iconShows(11, 1, 255, c.stroke)) << c.style.description() << " " << describe(iconPixel(11, 1));
        EXPECT_TRUE(iconShows(6, 11, 128, c.stroke)) << c.style.description() << " " << describe(iconPixel(6, 11));
    }
}

TEST_F(StatusBarTray, TheTraysMenuSwitchesTheModeAndItsClickBringsTheMainWindowBack) {
    show();
    ASSERT_TRUE(desktoptest::runUntil([&] { return label() == StatusBarController::kIdleTitle; })) << label();
    auto items = layout();
    std::vector<std::string> labels;
    for (const auto& [title, id] : items) labels.push_back(title);
    EXPECT_EQ(labels, (std::vector<std::string>{"喜欢", "删除歌曲", "separator", "收起任务栏", "退出"}));

    click(items[3].second);
    ASSERT_TRUE(desktoptest::runUntil([&] { return controller()->simpleMode(); }));
    EXPECT_EQ(controller()->view()->frame().width(), 37);
    EXPECT_TRUE(desktoptest::runUntil([&] { return label().empty(); })) << label();
    // A host asks before it opens the menu again: the menu is built anew.
    GVariant* changed = watcher_.call(service_, "/MenuBar", kMenuInterface, "AboutToShow", g_variant_new("(i)", 0));
    EXPECT_EQ(text(changed), "(true,)");
    items = layout();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].first, "展开任务栏");

    // The tray's token comes before its click; the main window comes back
    // presenting itself with it.
    for (const auto& [method, parameters] : std::vector<std::pair<const char*, GVariant*>>{
             {"ProvideXdgActivationToken", g_variant_new("(s)", "tray-token")},
             {"Activate", g_variant_new("(ii)", 5, 5)}}) {
        GVariant* reply =
            watcher_.call(service_, plat::StatusNotifierItem::kObjectPath, kItemInterface, method, parameters);
        EXPECT_NE(reply, nullptr) << method;
        if (reply) g_variant_unref(reply);
    }
    ASSERT_TRUE(desktoptest::runUntil([&] { return !shell->calls.empty(); }));
    EXPECT_EQ(shell->calls, std::vector<std::string>{"resetoreShow NO"});
    EXPECT_EQ(plat::Application::shared().takeActivationToken(), "tray-token");
}

// The tray's own right click asks the item to pop its menu up: the logo's
// right action shows the same menu at the pointer, and a pick runs.
TEST_F(StatusBarTray, ContextMenuPopsTheMenuUpAtThePointerAndAPickRuns) {
    show();
    ASSERT_EQ(test::runProcess({"xdotool", "mousemove", "--sync", "600", "300"}).exitCode, 0);
    std::vector<std::string> shown;
    bool clicked = false;
    // The menu tracks in the event-tracking mode: the click comes from a timer of that mode.
    const auto clicker =
        plat::RunLoopTimer::create(std::chrono::milliseconds(50), true, [&](plat::RunLoopTimer& timer) {
            const auto items = desktoptest::shownMenuItems();
            if (items.empty()) return;
            timer.invalidate();
            for (const auto& item : items) shown.push_back(item.label);
            const auto at = desktoptest::shownMenuItem("收起任务栏");
            clicked = at && test::runProcess({"xdotool", "mousemove", "--sync", std::to_string(at->first),
                                              std::to_string(at->second), "click", "1"})
                                    .exitCode == 0;
        });
    plat::RunLoop::main().addTimer(clicker, plat::RunLoopMode::EventTracking);

    GVariant* reply = watcher_.call(service_, plat::StatusNotifierItem::kObjectPath, kItemInterface, "ContextMenu",
                                    g_variant_new("(ii)", 600, 0));
    EXPECT_NE(reply, nullptr);
    if (reply) g_variant_unref(reply);
    EXPECT_TRUE(
        desktoptest::runUntil([&] { return controller()->simpleMode(); }, test::scaled(std::chrono::seconds(10))))
        << "no pick from the menu";
    clicker->invalidate();
    EXPECT_EQ(shown, (std::vector<std::string>{"喜欢", "删除歌曲", "-", "收起任务栏", "退出"}));
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(desktoptest::shownMenuItems().empty()) << "the menu stayed up";
}

TEST_F(StatusBarTray, TurnedOffTheItemLeavesTheBus) {
    show();
    hub().updateValue(Value{{"ShowStatusBar", false}}, "Base", HubValueKind::Settings, true);
    EXPECT_TRUE(desktoptest::runUntil([&] { return !watcher_.hasOwner(service_); })) << service_;
    hub().updateValue(Value{{"ShowStatusBar", true}}, "Base", HubValueKind::Settings, true);
    ASSERT_TRUE(wrapper->statusItem());
    EXPECT_TRUE(desktoptest::runUntil([&] { return watcher_.registrations().size() == 2; }));
}

}  // namespace
