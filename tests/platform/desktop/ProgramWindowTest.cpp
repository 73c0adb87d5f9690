#include "DesktopFixture.h"
#include "platform/files/PropertyListFile.h"
#include "support/ChildProcess.h"
#include "support/Process.h"
#include "support/ProgramWindow.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

namespace {

bool programWindowListed() { return !test::programWindowId().empty(); }

/// How many of the X window's pixels are text ink, near white, and how many
/// are the dark backdrop a window without a compositor paints (#181818).
std::pair<int, int> inkAndBackdrop(const std::string& id) {
    // Raised first: the screen holds only what is not covered.
    test::runProcess({"xdotool", "windowraise", id});
    GdkPixbuf* shot = desktoptest::xWindowShot(std::stoul(id, nullptr, 16));
    if (!shot) return {0, 0};
    std::pair<int, int> counts{0, 0};
    const int channels = gdk_pixbuf_get_n_channels(shot);
    for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
        const guchar* row = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot);
        for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
            const std::array<int, 3> rgb{row[x * channels], row[x * channels + 1], row[x * channels + 2]};
            if (rgb[0] >= 0xE0 && rgb[1] >= 0xE0 && rgb[2] >= 0xE0) ++counts.first;
            if (desktoptest::near(rgb, {0x18, 0x18, 0x18})) ++counts.second;
        }
    }
    g_object_unref(shot);
    return counts;
}

/// Whether the window is mapped at full opacity: the desktop sets no
/// opacity property on a window whose alpha is 1.
bool shownOpaque(const std::string& id) {
    if (test::runProcess({"xwininfo", "-id", id}).output.find("IsViewable") == std::string::npos) return false;
    const std::string opacity = test::runProcess({"xprop", "-id", id, "_NET_WM_WINDOW_OPACITY"}).output;
    return opacity.find("not found") != std::string::npos || opacity.find("no such atom") != std::string::npos;
}

/// Polls the X window list, a tenth of a second apart, for at most `timeout`.
bool programWindowAppears(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (programWindowListed()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return programWindowListed();
}

}  // namespace

TEST(ProgramWindow, DesktopShowsTheTitledMainFormOnceItsStartPageDrewAndHeadlessShowsNone) {
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        bool shows;
    };
    const Case cases[] = {
        {"on the display", {}, true},
        {"headless by choice", {"PLIMO_HEADLESS=1"}, false},
    };
    // How long the program on the display took to show its window.
    std::chrono::milliseconds showedAfter{0};
    for (const auto& c : cases) {
        const test::TempDir home;
        auto environment = c.environment;
        environment.push_back("PLIMO_HOME=" + home.path().string());
        const auto start = std::chrono::steady_clock::now();
        test::ChildProcess program({PLIMO_PROGRAM}, environment);
        ASSERT_TRUE(program.started()) << c.what;
        // Headless there is nothing to wait for: the window would come as
        // late as it did on the display, which a busy machine or an
        // instrumented program makes several times longer; twice that passes.
        const auto bound = c.shows ? test::scaled(std::chrono::seconds(30))
                                   : std::max(test::scaled(std::chrono::seconds(3)), 2 * showedAfter);
        EXPECT_EQ(programWindowAppears(bound), c.shows) << c.what;
        if (c.shows) {
            showedAfter =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            const std::string id = test::programWindowId();
            const auto deadline = std::chrono::steady_clock::now() + test::scaled(std::chrono::seconds(30));
            while (!shownOpaque(id) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            EXPECT_TRUE(shownOpaque(id)) << "the main window never showed: its start page did not draw";
            // What task bars, window lists and the desktop entry go by.
            const std::string names =
                test::runProcess({"xprop", "-id", id, "WM_NAME", "_NET_WM_NAME", "WM_CLASS"}).output;
            EXPECT_NE(names.find("WM_NAME(STRING) = \"plimo\""), std::string::npos) << names;
            EXPECT_NE(names.find("_NET_WM_NAME(UTF8_STRING) = \"plimo\""), std::string::npos) << names;
            EXPECT_NE(names.find("WM_CLASS(STRING) = \"plimo\", \"Plimo\""), std::string::npos) << names;
        }
        ASSERT_TRUE(program.signal(SIGTERM));
        const auto ending = program.waitForEnd(test::scaled(std::chrono::seconds(30)));
        ASSERT_TRUE(ending) << c.what << ": did not end on SIGTERM";
        EXPECT_EQ(ending->exitCode, 0) << c.what << ", signal " << ending->signal.value_or(0);
        // The X server takes a client's windows away once it sees the
        // connection close, not with the process's end.
        EXPECT_TRUE(test::waitUntil([] { return !programWindowListed(); })) << c.what;
    }
}

// A desktop lyric window left open at the last exit opens again with the
// start, above the other windows, and draws its title tip.
TEST(ProgramWindow, TheDesktopLyricWindowOpenAtTheLastExitReopens) {
    const test::TempDir home;
    const auto config = home / "Application Support" / "Config";
    std::filesystem::create_directories(config);
    ASSERT_TRUE(plat::plist::writeFile(
        config / "config.plist", plat::Value(plat::Dictionary{{"DesktopView", plat::Dictionary{{"status", true}}}}),
        plat::plist::Format::Xml));
    test::ChildProcess program({PLIMO_PROGRAM}, {"PLIMO_HOME=" + home.path().string()});
    ASSERT_TRUE(program.started());
    // The lyric window is 700 x 110.
    std::string id;
    const bool shown = test::waitUntil(
        [&] {
            const std::string tree = test::runProcess({"xwininfo", "-root", "-tree"}).output;
            const auto size = tree.find("700x110");
            if (size == std::string::npos) return false;
            const auto idStart = tree.find("0x", tree.rfind('\n', size));
            id = tree.substr(idStart, tree.find(' ', idStart) - idStart);
            return test::windowIsViewable(id);
        },
        test::scaled(std::chrono::seconds(30)));
    EXPECT_TRUE(shown) << "the desktop lyric window never showed";
    if (shown) {
        const std::string state = test::runProcess({"xprop", "-id", id, "_NET_WM_STATE"}).output;
        EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
        EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
        // No song plays: the window shows the title tip, white over its backdrop.
        desktoptest::backend();
        std::pair<int, int> pixels;
        // Text takes a small part of the window; a window covered by another's
        // light page would not. The main window may map over it after a
        // raise, so the raise and the reading repeat until both hold.
        const auto drawn = [](const std::pair<int, int>& p) {
            return p.first > 200 && p.first < 700 * 110 / 10 && p.second > 700 * 110 / 2;
        };
        EXPECT_TRUE(test::waitUntil(
            [&] {
                pixels = inkAndBackdrop(id);
                return drawn(pixels);
            },
            test::scaled(std::chrono::seconds(10))))
            << "the title tip over its backdrop was not drawn: " << pixels.first << " pixels of ink, " << pixels.second
            << " of backdrop";
    }
    ASSERT_TRUE(program.signal(SIGTERM));
    const auto ending = program.waitForEnd(test::scaled(std::chrono::seconds(30)));
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->exitCode, 0);
}

/// Whether the program's main thread holds SIGTERM back, the first thing
/// its main does: from then on the signal is the program's to handle. Before
/// it, while the loader maps the libraries, the signal's default action is
/// all there is, and on a loaded machine that can take longer than 10 ms.
bool holdsSigterm(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1u;
    }
    return false;
}

// From the first thing its main does on, a SIGTERM ends the program in
// order, however early it comes: while its toolkits load, while the desktop
// starts, while the start page loads.
TEST(ProgramWindow, SigtermAtAnyTimeDuringTheStartEndsTheProgramInOrder) {
    for (int i = 0; i < 10; ++i) {
        const auto delay = std::chrono::milliseconds(10 + 110 * i);
        const test::TempDir home;
        test::ChildProcess program({PLIMO_PROGRAM}, {"PLIMO_HOME=" + home.path().string(), "PLIMO_AUDIO_SINK=null"});
        ASSERT_TRUE(program.started());
        ASSERT_TRUE(
            test::waitUntil([&] { return holdsSigterm(program.pid()); }, test::scaled(std::chrono::seconds(10))))
            << "the program never reached its main";
        std::this_thread::sleep_for(delay);
        ASSERT_TRUE(program.signal(SIGTERM));
        const auto ending = program.waitForEnd(test::scaled(std::chrono::seconds(30)));
        ASSERT_TRUE(ending) << "did not end on SIGTERM after " << delay.count() << " ms";
        EXPECT_EQ(ending->signal, std::nullopt) << "after " << delay.count() << " ms";
        EXPECT_EQ(ending->exitCode, 0) << "after " << delay.count() << " ms";
    }
    EXPECT_TRUE(test::waitUntil([] { return !programWindowListed(); }));
}
