// The lyric search window on a virtual X display with a window manager,
// driven by xdotool: typing and clicking its controls, reading its previews
// back from the window's pixels.

#include "LyricSearchFixture.h"

#include "foundation/controls/LeftViewTextField.h"
#include "foundation/controls/PolymButton.h"
#include "foundation/controls/ZQButton.h"
#include "lyrics/desktop/DesktopViewController.h"
#include "lyrics/search/LyricContainerView.h"
#include "lyrics/view/LyricView.h"
#include "platform/controls/ScrollView.h"
#include "platform/controls/TextField.h"
#include "platform/desktop/DesktopFixture.h"
#include "platform/view/Screen.h"
#include "support/OpenedByName.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace lyric_search_test {
namespace {

bool mapped(const plat::Window& window) {
    GtkWindow* gtk = desktoptest::gtkWindowOf(window);
    return gtk && gtk_widget_get_mapped(GTK_WIDGET(gtk));
}

/// A view's rectangle in window pixels from the window's top left.
plat::Rect inWindowPixels(const plat::View& view) {
    const plat::Rect inWindow = view.convertRectToView(view.bounds(), nullptr);
    return {inWindow.minX(), view.window()->frame().height() - inWindow.maxY(), inWindow.width(), inWindow.height()};
}

/// Moves the X pointer to the middle of the view and clicks there. The
/// window manager places windows where it likes: the point is taken
/// within the X window itself.
void click(const plat::View& view) {
    const plat::Rect rect = inWindowPixels(view);
    const auto clicked =
        test::runProcess({"xdotool", "mousemove", "--window", std::to_string(desktoptest::xidOf(*view.window())),
                          "--sync", std::to_string(std::lround(rect.midX())), std::to_string(std::lround(rect.midY())),
                          "sleep", "0.1", "click", "1"});
    EXPECT_EQ(clicked.exitCode, 0);
}

/// Types `keys` at the end of the field as a user does: a click into it
/// and, once its window holds the X focus and the field the keyboard, the
/// keys. While a loaded window manager still moves the focus, keys can go
/// to the window that had it: whatever did arrive is then rubbed out with
/// BackSpace and the keys typed again. True once the field holds its old
/// text followed by exactly `keys`.
bool typeInto(const plat::TextField& field, const std::string& keys) {
    const std::string before = field.stringValue();
    const std::string wanted = before + keys;
    const plat::Window& window = *field.window();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::size_t extra = field.stringValue().size() - std::min(field.stringValue().size(), before.size());
        if (extra > 0) {
            test::runProcess(
                {"xdotool", "key", "--repeat-delay", "30", "--repeat", std::to_string(extra), "BackSpace"});
            desktoptest::runUntil([&] { return field.stringValue() == before; }, test::scaled(std::chrono::seconds(5)));
        }
        if (field.stringValue() != before) continue;
        click(field);
        const bool focused = desktoptest::runUntil(
            [&] {
                return window.isKeyWindow() && gtk_window_is_active(desktoptest::gtkWindowOf(window)) &&
                       window.firstResponder().get() == &field;
            },
            test::scaled(std::chrono::seconds(5)));
        if (!focused) continue;
        if (test::runProcess({"xdotool", "type", "--delay", "30", keys}).exitCode != 0) return false;
        if (desktoptest::runUntil([&] { return field.stringValue() == wanted; },
                                  test::scaled(std::chrono::seconds(5)))) {
            return true;
        }
    }
    return field.stringValue() == wanted;
}

/// The columns that hold dark ink in the preview area: the width of the
/// lines a preview draws.
struct Ink {
    int pixels = 0;
    int left = -1;
    int right = -1;
};

/// The pixels of `area` that `isInk` takes for ink, and how far they reach.
template <class IsInk>
Ink inkWhere(const plat::View& area, IsInk isInk) {
    const plat::Rect rect = inWindowPixels(area);
    const int x0 = static_cast<int>(rect.minX());
    const int y0 = static_cast<int>(rect.minY());
    const int width = static_cast<int>(rect.width());
    const int height = static_cast<int>(rect.height());
    const desktoptest::Shot shot(*area.window(), x0, y0, width, height);
    Ink ink;
    if (!shot.valid()) return ink;
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            if (!isInk(shot.at(x, y))) continue;
            ++ink.pixels;
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
        }
    }
    return ink;
}

/// The ink of light text on the desktop lyric window's dark backdrop: white
/// unplayed text or the cyan of the played part.
Ink lightInkOf(const plat::View& area) {
    return inkWhere(area, [](const std::array<int, 3>& p) { return p[1] > 120 || p[2] > 120; });
}

/// Black unplayed text or the cyan of the playing line, on white.
Ink inkOf(const plat::View& area) {
    return inkWhere(area, [](const std::array<int, 3>& p) { return p[0] >= 0 && p[0] <= 160; });
}

/// Keeps the desktop lyric window, which floats above the others, off the
/// search window, where it would take the clicks meant for its buttons: it
/// moves just below the search window, or above when there is no room.
void keepApart(plat::Window& floating, const plat::Window& search) {
    const plat::Rect kept = search.frame();
    const plat::Rect moved = floating.frame();
    if (!kept.intersects(moved)) return;
    const double screenBottom = plat::Screen::mainScreen()->frame().minY();
    const double y = kept.minY() - moved.height() >= screenBottom ? kept.minY() - moved.height() : kept.maxY();
    floating.setFrameOrigin({moved.minX(), y});
}

class LyricSearchDesktop : public LyricSearchFixture {
protected:
    static void SetUpTestSuite() {
        desktoptest::backend();
        // One window manager for the suite: a new one for each test takes
        // over from the last while its windows go.
        windowManager_ = std::make_unique<desktoptest::WindowManagerSession>();
        LyricSearchFixture::SetUpTestSuite();
    }
    static void TearDownTestSuite() { windowManager_.reset(); }

    void SetUp() override {
        if (!windowManager_->running()) GTEST_SKIP() << "no window manager could start";
    }

    bool showMainForm() const {
        WindowManager::shared().showViewController(mainForm_, "", ShowType::Child);
        // The main form holds the focus before the search window takes it,
        // as when the portrait page opens it.
        const auto form = mainForm_->window();
        return desktoptest::runUntil([&] {
            return mapped(*form) && form->isKeyWindow() && gtk_window_is_active(desktoptest::gtkWindowOf(*form));
        });
    }
    std::shared_ptr<LyricSearchViewController> openShown() {
        auto controller = open();
        if (!controller) return nullptr;
        EXPECT_TRUE(desktoptest::runUntil([&] { return mapped(*controller->window()); }));
        return controller;
    }

    static std::unique_ptr<desktoptest::WindowManagerSession> windowManager_;
};

std::unique_ptr<desktoptest::WindowManagerSession> LyricSearchDesktop::windowManager_;

TEST_F(LyricSearchDesktop, TypedTermsSearchPagesShowTheirLinesAndUseChoosesTheShownOne) {
    ASSERT_TRUE(showMainForm());
    server_.setRoutes(plat::Value{{"search", searchRoute({})}});
    playSong("DESKHASH", "Singer - Title");
    const auto controller = openShown();
    ASSERT_TRUE(controller);
    const auto window = controller->window();
    EXPECT_EQ(window->parentWindow(), mainForm_->window());
    EXPECT_EQ(gtk_window_get_transient_for(desktoptest::gtkWindowOf(*window)),
              desktoptest::gtkWindowOf(*mainForm_->window()));
    const auto& outlets = controller->outlets();
    ASSERT_TRUE(desktoptest::runUntil([&] { return !outlets.viewOfNotFound->isHidden(); }));

    // A short and a long lyric, and one whose download fails.
    server_.setRoutes(plat::Value{
        {"search", searchRoute({candidate("short", 90), candidate("broken", 50), candidate("long", 10)})},
        {"download:short", downloadRoute(lrcLyric("Hi"))},
        {"download:long", downloadRoute(lrcLyric("A much longer line of this lyric"))},
    });
    ASSERT_TRUE(typeInto(*outlets.textFieldOfSinger, "Two")) << outlets.textFieldOfSinger->stringValue();
    ASSERT_EQ(controller->singer(), "SingerTwo");
    ASSERT_EQ(controller->songName(), "Title");
    const std::size_t before = searches().size();
    click(*outlets.buttonOfSearch);
    ASSERT_TRUE(desktoptest::runUntil([&] { return controller->handlers().size() == 2; }));
    ASSERT_EQ(searches().size(), before + 1);
    EXPECT_NE(searches().back().find("keyword=SingerTwo%20-%20Title&"), std::string::npos) << searches().back();

    // Each page shows its lines; the next page shows the other candidate's.
    const auto& models = controller->lyricModels();
    std::vector<std::string> firstLines;
    for (const auto& model : models) {
        if (model->lyricDic()) firstLines.push_back(keyLines(*model).at(0));
    }
    ASSERT_EQ(firstLines.size(), 2u);
    Ink first;
    ASSERT_TRUE(desktoptest::runUntil([&] {
        first = inkOf(*outlets.scrollView);
        return first.pixels > 20;
    })) << "no ink on page 1";
    click(*outlets.buttonOfNext);
    ASSERT_TRUE(desktoptest::runUntil([&] { return controller->index() == 1; }));
    const double width = outlets.scrollView->frame().width();
    ASSERT_TRUE(desktoptest::runUntil([&] { return outlets.lyricContainerView->bounds().origin.x == width; }));
    Ink second;
    const bool longSecond = firstLines[1].starts_with("A much");
    ASSERT_TRUE(desktoptest::runUntil([&] {
        second = inkOf(*outlets.scrollView);
        const int firstWidth = first.right - first.left;
        const int secondWidth = second.right - second.left;
        return second.pixels > 20 && (longSecond ? secondWidth > firstWidth + 40 : firstWidth > secondWidth + 40);
    })) << "page 2 does not show \""
        << firstLines[1] << "\": ink " << first.left << ".." << first.right << " then " << second.left << ".."
        << second.right;

    // "使用" on page 2.
    std::shared_ptr<LyricModel> shown;
    for (const auto& model : models) {
        if (model->lyricDic() && keyLines(*model).at(0) == firstLines[1]) shown = model;
    }
    click(*outlets.buttonOfUse);
    ASSERT_TRUE(desktoptest::runUntil([&] { return !mapped(*window); })) << "the window stays";
    ASSERT_TRUE(desktoptest::runUntil([&] { return !posted.empty(); }));
    const plat::Value playLyric = test::lyricHub().dataForKey("playLyric", HubValueKind::PlayAttribute);
    EXPECT_EQ(playLyric["type"].toInt(), 4);
    EXPECT_EQ(playLyric["model"].objectAs<LyricModel>(), shown);
}

TEST_F(LyricSearchDesktop, UseChangesTheLineTheOpenDesktopLyricWindowDraws) {
    ASSERT_TRUE(showMainForm());
    DesktopViewController::registerClasses(test::lyricViewContext());
    const auto desktop = test::openedByName<DesktopViewController>(DesktopViewController::kClassName);
    ASSERT_TRUE(desktop);
    desktop->showWithHandler(nullptr);
    // The lyric window takes the focus as it shows; the search window takes
    // it after that, as when the user opens it later.
    ASSERT_TRUE(desktoptest::runUntil([&] {
        const auto& floating = *desktop->window();
        return mapped(floating) && desktop->lyricView() && floating.isKeyWindow() &&
               gtk_window_is_active(desktoptest::gtkWindowOf(floating));
    }));
    const auto lyric = desktop->lyricView();
    test::lyricHub().updateValue(1400, "playPosition", HubValueKind::PlayAttribute, true);

    server_.setRoutes(plat::Value{
        {"search", searchRoute({candidate("first", 90), candidate("second", 10)})},
        {"download:first", downloadRoute(lrcLyric("First"))},
        {"download:second", downloadRoute(lrcLyric("Second"))},
    });
    playSong("LINEHASH", "Singer - Title");
    const auto controller = openShown();
    ASSERT_TRUE(controller);
    // The lyric window takes the focus when the pointer enters it: the
    // pointer rests on the search window, which the lyric window then leaves.
    {
        const plat::Rect search = inWindowPixels(*controller->view());
        ASSERT_EQ(
            test::runProcess({"xdotool", "mousemove", "--window",
                              std::to_string(desktoptest::xidOf(*controller->window())), "--sync",
                              std::to_string(std::lround(search.midX())), std::to_string(std::lround(search.midY()))})
                .exitCode,
            0);
    }
    keepApart(*desktop->window(), *controller->window());
    ASSERT_FALSE(desktop->window()->frame().intersects(controller->window()->frame()));
    const auto& outlets = controller->outlets();
    ASSERT_TRUE(desktoptest::runUntil([&] { return controller->handlers().size() == 2; }));
    const std::string before = lyric->playingLineText();
    const Ink inkBefore = lightInkOf(*lyric);

    click(*outlets.buttonOfNext);
    ASSERT_TRUE(desktoptest::runUntil([&] { return controller->index() == 1; }));
    std::string chosen;
    for (const auto& model : controller->lyricModels()) {
        if (model->lyricDic()) chosen = keyLines(*model).at(0);
    }
    ASSERT_FALSE(chosen.empty());
    ASSERT_NE(before, chosen);
    click(*outlets.buttonOfUse);
    ASSERT_TRUE(desktoptest::runUntil([&] { return !mapped(*controller->window()); })) << "the window stays";
    // The desktop window now plays the chosen lyric's line at 1.4 s, drawn
    // anew; the position goes on being reported, as the player does.
    int reports = 0;
    EXPECT_TRUE(desktoptest::runUntil([&] {
        test::lyricHub().updateValue(1400 + ++reports % 2, "playPosition", HubValueKind::PlayAttribute, true);
        return lyric->playingLineText() == chosen;
    })) << "the desktop window plays \""
        << lyric->playingLineText() << "\"";
    Ink inkAfter;
    EXPECT_TRUE(desktoptest::runUntil([&] {
        inkAfter = lightInkOf(*lyric);
        return inkAfter.pixels > 0 && (inkAfter.left != inkBefore.left || inkAfter.right != inkBefore.right);
    })) << "the drawn line did not change: ink "
        << inkBefore.left << ".." << inkBefore.right;
    desktop->hideWithHandler(nullptr);
}

TEST_F(LyricSearchDesktop, AClickOnAnotherWindowClosesIt) {
    ASSERT_TRUE(showMainForm());
    server_.setRoutes(plat::Value{{"search", searchRoute({})}});
    playSong("CLICKHASH", "Singer - Title");
    const auto controller = openShown();
    ASSERT_TRUE(controller);
    const auto window = controller->window();
    ASSERT_TRUE(desktoptest::runUntil([&] { return window->isKeyWindow(); }));

    const auto other = desktoptest::mappedWindow(700, 500, 200, 150);
    click(*other->contentView());
    EXPECT_TRUE(desktoptest::runUntil([&] { return !mapped(*window); })) << "the search window stays open";
    EXPECT_FALSE(WindowManager::shared().getViewController(LyricSearchViewController::kName));
    other->close();
}

}  // namespace
}  // namespace lyric_search_test
