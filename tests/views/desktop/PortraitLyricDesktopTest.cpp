// The road a user takes through the now-playing page's lyric on a virtual
// display: the lyric served by a loopback lyric server and found by the
// lyric manager, the page in a window of the desktop back-end, its pixels
// read back, the pointer and clicks of xdotool on the layout menu and the
// lyric settings popover.

#include "ControlSettingsFixture.h"
#include "LyricFixtures.h"
#include "LyricServer.h"
#include "MainFormDouble.h"

#include "foundation/controls/FNHUD.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/controls/PolymCheckBox.h"
#include "foundation/user/UserManager.h"
#include "lyrics/float/FloatMainView.h"
#include "lyrics/float/FloatMenuHost.h"
#include "lyrics/float/LyricLayoutSettingView.h"
#include "lyrics/float/LyricModeSelectView.h"
#include "lyrics/lookup/LyricManager.h"
#include "lyrics/settings/LyricSettingPopover.h"
#include "lyrics/settings/LyricSettingView.h"
#include "lyrics/view/LyricView.h"
#include "platform/controls/Control.h"
#include "platform/controls/TextField.h"
#include "platform/desktop/DesktopFixture.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/Bundle.h"
#include "platform/value/Json.h"
#include "platform/view/Popover.h"
#include "platform/view/ViewController.h"
#include "support/ProgramViewContext.h"
#include "views/portrait/PortraitView.h"
#include "views/portrait/PortraitViewController.h"
#include "windows/WindowManager.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace portrait_lyric_desktop_test {
namespace {

using desktoptest::runUntil;

constexpr double kPageWidth = 1000;
constexpr double kPageHeight = 690;
// Where the program's main window opens on xvfb-run's 1280 x 800 screen:
// away from its left edge, the page's bottom bar near its bottom.
constexpr double kPageLeft = 140;
constexpr double kPageTop = 55;

bool mapped(const plat::Window& window) {
    GtkWindow* gtk = desktoptest::gtkWindowOf(window);
    return gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
}

/// Moves the X pointer to the middle of a view.
void pointAt(const plat::View& view) {
    const plat::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
    const plat::Point kit = view.window()->convertPointToScreen({inWindow.midX(), inWindow.midY()});
    const double bottom = desktoptest::backend().windowSystem().coordinates().bottom;
    ASSERT_EQ(test::runProcess({"xdotool", "mousemove", "--sync", std::to_string(std::lround(kit.x)),
                                std::to_string(std::lround(bottom - kit.y))})
                  .exitCode,
              0);
}

/// A rectangle on the X screen, y down.
struct ScreenBox {
    int left = 0, top = 0, right = 0, bottom = 0;

    bool overlaps(const ScreenBox& other, int grownBy) const {
        return left - grownBy < other.right && other.left < right + grownBy && top - grownBy < other.bottom &&
               other.top < bottom + grownBy;
    }
};

std::ostream& operator<<(std::ostream& out, const ScreenBox& box) {
    return out << "(" << box.left << ", " << box.top << ")-(" << box.right << ", " << box.bottom << ")";
}

/// Where the X server shows a window.
ScreenBox shownBox(const plat::Window& window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(desktoptest::gtkWindowOf(window)));
    if (!gdk) return {};
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    return {x, y, x + gdk_window_get_width(gdk), y + gdk_window_get_height(gdk)};
}

/// Where a view of a shown window lies on the X screen.
ScreenBox shownBox(const plat::View& view) {
    const ScreenBox window = shownBox(*view.window());
    const plat::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
    const double height = window.bottom - window.top;
    return {window.left + static_cast<int>(std::lround(inWindow.minX())),
            window.top + static_cast<int>(std::lround(height - inWindow.maxY())),
            window.left + static_cast<int>(std::lround(inWindow.maxX())),
            window.top + static_cast<int>(std::lround(height - inWindow.minY()))};
}

void clickAt(const plat::View& view) {
    pointAt(view);
    ASSERT_EQ(test::runProcess({"xdotool", "sleep", "0.1", "click", "1"}).exitCode, 0);
}

/// The columns, in the page window's pixels, that hold the played colour
/// "4cf0ff" at 0.9 over the darkened background, its edges smoothed;
/// unplayed text is white.
struct PlayedColumns {
    int pixels = 0;
    int left = -1;
    int right = -1;
};

PlayedColumns playedColumns(const plat::Window& window) {
    const desktoptest::Shot shot(window, 0, 0, static_cast<int>(kPageWidth), static_cast<int>(kPageHeight));
    PlayedColumns found;
    if (!shot.valid()) return found;
    for (int y = 0; y < static_cast<int>(kPageHeight); ++y) {
        for (int x = 0; x < static_cast<int>(kPageWidth); ++x) {
            const auto p = shot.at(x, y);
            if (p[0] > 130 || p[1] < 150 || p[2] < 160 || p[2] - p[0] < 80) continue;
            ++found.pixels;
            found.left = found.left < 0 ? x : std::min(found.left, x);
            found.right = std::max(found.right, x);
        }
    }
    return found;
}

/// The control of the view's tree that sends `action`.
std::shared_ptr<plat::Control> controlSending(const std::shared_ptr<plat::View>& root, const std::string& action) {
    std::vector<std::shared_ptr<plat::View>> open{root};
    while (!open.empty()) {
        const auto view = open.back();
        open.pop_back();
        if (const auto control = std::dynamic_pointer_cast<plat::Control>(view); control && control->action() == action)
            return control;
        for (const auto& sub : view->subviews()) open.push_back(sub);
    }
    return nullptr;
}

std::string hudText() {
    std::vector<std::shared_ptr<plat::View>> open(FNHUD::shownPanels().begin(), FNHUD::shownPanels().end());
    while (!open.empty()) {
        const auto view = open.back();
        open.pop_back();
        if (const auto label = std::dynamic_pointer_cast<plat::TextField>(view)) return label->stringValue();
        for (const auto& sub : view->subviews()) open.push_back(sub);
    }
    return "";
}

class PortraitLyricDesktop : public test::ControlSettingsTest {
protected:
    static void SetUpTestSuite() {
        desktoptest::backend();
        UserManager::shared();
    }

    void SetUp() override {
        ControlSettingsTest::SetUp();
        // The hub follows lyric answers from its first turn of the main queue;
        // in the program it does so long before the page exists, and takes
        // each answer before the page reads it.
        plat::RunLoop::main().runOnce();
        savedResources_ = plat::resourceFolder();
        plat::setResourceFolder(std::filesystem::path(PLIMO_SOURCE_DIR) / "app" / "resources");
        PortraitViewController::registerClasses(test::programViewContext());
        LyricModeSelectView::registerInterface(WindowManager::shared());
        LyricLayoutSettingView::registerInterface(WindowManager::shared());
        LyricSettingView::registerInterfaces(hub(), WindowManager::shared());
        std::filesystem::create_directories(lyricFolder_);
        LyricManager::installServices({lyricFolder_, test::requesterFileDownload(5), 5});
        PlayingInfo::installServices({LyricManager::shared(), nullptr});
        hub().updateValue(plat::Value{{"color", "4cf0ff"}, {"fontSize", 16}}, "Lyric", HubValueKind::Settings, false);
        hub().updateValue(plat::Value{{"PortraitBackgroundType", 0}, {"PortraitLyricType", 1}}, "PortraitView",
                          HubValueKind::Settings, false);
        const plat::Rect frame =
            desktoptest::backend().windowSystem().coordinates().kitRect(kPageLeft, kPageTop, {kPageWidth, kPageHeight});
        window = plat::Window::create(frame, plat::kWindowStyleBorderless);
        window->setContentView(mainForm->view());
        WindowManager::shared().adoptViewController("MainForm", mainForm, FrameType::View);
        window->makeKeyAndOrderFront();
        ASSERT_TRUE(runUntil([&] { return mapped(*window); }));
    }
    void TearDown() override {
        FNHUD::hide();
        WindowManager::shared().releaseAll();
        if (window) window->close();
        {
            const auto& record = PlayingInfo::shared();
            std::lock_guard lock(*record);
            record->songHash.clear();
            record->songName.clear();
            record->UID4Lyric.clear();
        }
        hub().updateValue(plat::Value::null(), "playLyric", HubValueKind::PlayAttribute, false);
        PlayingInfo::installServices({});
        plat::setResourceFolder(savedResources_);
        ControlSettingsTest::TearDown();
    }

    /// The fixture script's "Rain" record, served and found for its song:
    /// "Ra" from 1000 ms for 300 ms, then "in" for 200 ms.
    void playRain() const {
        const auto body = [](const plat::Value& reply) { return plat::Value{{"body", plat::json::serialize(reply)}}; };
        server_.setRoutes(plat::Value{
            {"search", body(plat::Value{{"status", 200},
                                        {"info", "OK"},
                                        {"candidates", plat::Array{plat::Value{
                                                           {"accesskey", "AK"}, {"id", "1"}, {"contenttype", 0}}}}})},
            {"download:AK", body(plat::Value{{"status", 200},
                                             {"info", "OK"},
                                             {"content", LyricFixtures::shared().text("zlib.b64")},
                                             {"charset", "utf8"}})},
        });
        {
            const auto& record = PlayingInfo::shared();
            std::lock_guard lock(*record);
            record->songHash = "ROADHASH";
            record->songName = "Rain";
            record->duration = 215000;
            record->UID4Lyric = "ROADHASH.zql";
        }
        LyricManager::shared()->getLyricWithKeyword(std::optional<std::string>("Rain"), 215000,
                                                    std::optional<std::string>("ROADHASH"), false, nullptr);
    }

    /// Runs until `condition` holds while the player reports 1.4 s, half-way
    /// through "in", as it reports its position many times a second.
    bool whilePlaying(const std::function<bool()>& condition) {
        return runUntil([&] {
            hub().updateValue(1400 + ++reports_ % 2, "playPosition", HubValueKind::PlayAttribute, true);
            return condition();
        });
    }

    std::optional<std::int64_t> savedOffset() const {
        const auto text = plat::readWholeFile(songRecord());
        if (!text) return std::nullopt;
        const plat::Value saved = plat::json::parse(*text).value_or(plat::Value());
        if (!saved.isDictionary() || !saved["offset"].isNumber()) return std::nullopt;
        return saved["offset"].toInt();
    }

    std::filesystem::path songRecord() const { return lyricFolder_ / "ROADHASH.zql"; }

    const std::shared_ptr<test::MainFormDouble> mainForm = std::make_shared<test::MainFormDouble>();
    std::shared_ptr<plat::Window> window;

private:
    std::filesystem::path savedResources_;
    test::TempDir lyricHome_;
    const std::filesystem::path lyricFolder_ = lyricHome_ / "Lyric";
    test::LyricServer server_;
    test::ScopedLyricAddresses addresses_{server_.url("/search"), server_.url("/download")};
    test::ScopedLyricReachability reachable_{plat::Reachability::kReachableViaLocalNetwork};
    int reports_ = 0;
};

TEST_F(PortraitLyricDesktop, TheCentredLyricGoesToTheSideAndTheSettingsMoveItEarlier) {
    const auto controller = PortraitViewController::getController();
    ASSERT_TRUE(controller);
    controller->setUseAnimation(false);
    controller->showWithHandler(nullptr);
    controller->setUseAnimation(true);
    playRain();
    const auto lyric = controller->portraitView()->lyricView();
    ASSERT_TRUE(runUntil(
        [&] {
            // Until then the view shows its driver's tip.
            const plat::Value& shown = lyric->lyricTexts()["0"];
            return shown.isArray() && !shown.array().empty() && shown[0][2].toString() == "Rain" &&
                   std::filesystem::exists(songRecord());
        },
        test::scaled(std::chrono::seconds(20))))
        << "the lyric never reached the page";

    // 1. The playing line's played part lies in the centre column.
    PlayedColumns centred;
    ASSERT_TRUE(whilePlaying([&] {
        centred = playedColumns(*window);
        return centred.pixels > 20;
    })) << "no played colour on the page";
    EXPECT_GE(centred.left, 331);
    EXPECT_LE(centred.right, 669);

    // 2. The layout menu from its button, and "side".
    const auto page = controller->portraitView();
    pointAt(*page->lyricModeButton.lock());
    const auto host = page->floatMainView.lock()->host();
    ASSERT_TRUE(runUntil([&] { return host->isWindowShowing(); })) << "the layout menu never opened";
    const auto menu = std::dynamic_pointer_cast<LyricLayoutSettingView>(host->getShowWindow());
    ASSERT_TRUE(menu);
    const auto side = menu->buttonOfRightLyric.lock();
    ASSERT_TRUE(runUntil([&] { return side->isEnabled(); })) << "the layout menu is off in singer mode";
    clickAt(*side);
    ASSERT_TRUE(runUntil([&] { return controller->lyricLayoutType() == PortraitLyricLayout::kSide; }))
        << "the click chose no layout";
    PlayedColumns atTheSide;
    EXPECT_TRUE(whilePlaying([&] {
        atTheSide = playedColumns(*window);
        return atTheSide.pixels > 20 && atTheSide.left >= 623 && atTheSide.right <= 960;
    })) << "the played colour lies in "
        << atTheSide.left << ".." << atTheSide.right;

    // 3. The settings popover, and "earlier".
    const auto settings = controller->buttonOfShowLyricSetting.lock();
    clickAt(*settings);
    ASSERT_TRUE(runUntil([&] {
        const auto& open = controller->settingPopover();
        return open && open->popoverController() && open->popoverController()->window() &&
               mapped(*open->popoverController()->window());
    })) << "the settings popover never showed";
    const auto popover = controller->settingPopover()->popoverController();
    // It opens against its button, whole on the screen: not over the button,
    // nor pushed into a corner of the screen away from it.
    GdkWindow* root = gdk_get_default_root_window();
    const ScreenBox screenBox{0, 0, gdk_window_get_width(root), gdk_window_get_height(root)};
    const ScreenBox buttonBox = shownBox(*settings);
    ScreenBox panelBox;
    EXPECT_TRUE(runUntil([&] {
        panelBox = shownBox(*popover->window());
        return !panelBox.overlaps(buttonBox, 0) && panelBox.overlaps(buttonBox, 2) && panelBox.left >= 0 &&
               panelBox.top >= 0 && panelBox.right <= screenBox.right && panelBox.bottom <= screenBox.bottom;
    })) << "the panel at "
        << panelBox << ", its button at " << buttonBox << ", the screen " << screenBox;
    const auto earlier = controlSending(popover->contentViewController()->view(), "lyricProgressIncrease:");
    ASSERT_TRUE(earlier);
    clickAt(*earlier);
    EXPECT_TRUE(runUntil([&] { return hudText() == "已提前0.5"; })) << hudText();
    EXPECT_TRUE(runUntil([&] { return savedOffset() == 500; })) << savedOffset().value_or(-1);

    // 4. The pointer leaves: the popover goes a moment later.
    const auto shownIn = popover->window();
    ASSERT_EQ(test::runProcess({"xdotool", "mousemove", "--sync", "1270", "790"}).exitCode, 0);
    EXPECT_TRUE(runUntil([&] { return !mapped(*shownIn); })) << "the popover stays";
    EXPECT_TRUE(runUntil([&] { return settings->isEnabled(); }));
}

}  // namespace
}  // namespace portrait_lyric_desktop_test
