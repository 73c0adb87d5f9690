/*
 * Tests global hot keys against a real X server: xdotool types the keys, the X11 service delivers
 * them through the main run loop, and the recording shell notes the resulting play commands. A
 * second X connection plays the program that already holds a key, which makes the server refuse
 * the grab. The desktop back-end must be open before the service, and the service installed before
 * any key is registered.
 */
#include "player/keys/GlobalHotKey.h"

#include "ControlSettingsFixture.h"
#include "foundation/LogFolder.h"
#include "foundation/LogHelper.h"
#include "foundation/log/LogAppender.h"
#include "platform/desktop/DesktopBackend.h"
#include "platform/desktop/X11HotKeys.h"
#include "platform/runloop/RunLoop.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

using plat::Value;
using Calls = std::vector<std::string>;
using namespace std::chrono_literals;

// GTK starts once per process, on the X display xvfb-run gives.
plat::DesktopBackend& desktop() {
    // A failed opening is kept too, so it is not tried again. The failure is recorded before the
    // abort below, which ends the whole process because there is no object to return.
    static const std::unique_ptr<plat::DesktopBackend> opened = [] {
        std::string why;
        auto made = plat::DesktopBackend::open(why);
        if (!made) ADD_FAILURE() << "the desktop back-end did not open: " << why;
        return made;
    }();
    if (!opened) std::abort();
    return *opened;
}

// Another X client, which may hold a grab before the program asks.
class OtherClient {
public:
    // A connection of its own matters because X grabs belong to a client: only another client's
    // grab makes the program's request fail. Closing the connection releases its grabs.
    OtherClient() : display_(XOpenDisplay(nullptr)) {}
    ~OtherClient() {
        if (display_) XCloseDisplay(display_);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    void grab(KeySym keysym, unsigned modifiers) {
        XGrabKey(display_, XKeysymToKeycode(display_, keysym), modifiers, DefaultRootWindow(display_), False,
                 GrabModeAsync, GrabModeAsync);
        // Xlib buffers requests. The round trip makes sure the server has handled the grab before
        // the program asks for the same key.
        XSync(display_, False);
    }
    bool open() const { return display_ != nullptr; }

private:
    Display* display_;
};

class X11HotKeyTest : public test::ControlSettingsTest {
protected:
    void SetUp() override {
        ControlSettingsTest::SetUp();
        desktop();
        auto service = plat::X11HotKeys::open();
        ASSERT_NE(service, nullptr) << "GDK is not on X11";
        plat::GlobalHotKeyService::install(std::move(service));
    }
    void TearDown() override {
        // The hot keys go while the service is still installed, the reverse of the order in which
        // they came into use.
        global.reset();
        plat::GlobalHotKeyService::install(nullptr);
        ControlSettingsTest::TearDown();
    }

    // Types the keys through XTest and waits until the page heard `expected`.
    bool typeAndWait(const std::string& keys, const Calls& expected) {
        const auto typed = test::runProcess({"xdotool", "key", keys});
        EXPECT_EQ(typed.exitCode, 0) << keys;
        return plat::RunLoop::main().runUntil([&] { return shell->calls == expected; }, test::scaled(10s));
    }

    std::unique_ptr<GlobalHotKey> global = std::make_unique<GlobalHotKey>();
};

TEST_F(X11HotKeyTest, AGrabFiresItsActionOnceWithAndWithoutNumLock) {
    global->registerHotKey();
    EXPECT_TRUE(typeAndWait("ctrl+alt+space", {"play"}));
    // The next press lands behind any second delivery of the first.
    EXPECT_TRUE(typeAndWait("ctrl+alt+Right", {"play", "playNext"})) << "Control-Option-Space fired once";

    // X matches a grab's modifiers exactly and Num Lock counts as one, so the plain grab alone
    // would miss this press. The lock belongs to the server, hence the second toggle for the tests
    // that follow.
    test::runProcess({"xdotool", "key", "Num_Lock"});
    EXPECT_TRUE(typeAndWait("ctrl+alt+space", {"play", "playNext", "play"})) << "with Num Lock on";
    test::runProcess({"xdotool", "key", "Num_Lock"});

    global->unRegisterHotKey();
    // The list already matches, so this can return at once; a press that still got through would
    // spoil the next wait.
    EXPECT_TRUE(typeAndWait("ctrl+alt+space", {"play", "playNext", "play"}));
    global->registerHotKey();
    EXPECT_TRUE(typeAndWait("ctrl+alt+Left", {"play", "playNext", "play", "playPre"}))
        << "the released grab is taken again, and presses while off ran nothing";
}

TEST_F(X11HotKeyTest, AGrabAnotherClientHoldsIsRefusedAndTheOldKeyStays) {
    OtherClient other;
    ASSERT_TRUE(other.open());
    other.grab(XK_Left, ControlMask | Mod1Mask);
    global->registerHotKey();  // Previous is refused and skipped

    // Play asks for the key the other client holds. The change must fail without giving up the key
    // that play already has.
    EXPECT_FALSE(global->changeHotKey({Value(123), Value(6144)}, "GlobalHotKeyPlay"));
    EXPECT_TRUE(typeAndWait("ctrl+alt+space", {"play"})) << "the old key still fires";

    EXPECT_TRUE(global->changeHotKey({Value(3), Value(6144)}, "GlobalHotKeyPre"));
    EXPECT_TRUE(typeAndWait("ctrl+alt+f", {"play", "playPre"}));
    EXPECT_TRUE(global->heldElsewhere().empty()) << "Previous has a key of its own now";
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". The part must not be empty, or
// the search would never advance.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST_F(X11HotKeyTest, KeysTheWindowManagerHoldsAreNamedAndLoggedOnceWhileTheOthersWork) {
    // As a window manager that switches desktops on Ctrl+Alt+arrows holds them.
    OtherClient windowManager;
    ASSERT_TRUE(windowManager.open());
    for (const KeySym arrow : {XK_Left, XK_Right, XK_Up, XK_Down}) windowManager.grab(arrow, ControlMask | Mod1Mask);
    const test::TempDir logs;
    auto& appender = applog::LogAppender::shared();
    appender.setLevel(LogLevel::Debug);
    ASSERT_TRUE(appender.open(logs.path(), "plimo"));

    global->registerHotKey();
    global->registerHotKey();  // as turning the global keys off and on again does
    // The order counts in this comparison.
    EXPECT_EQ(global->heldElsewhere(), (std::vector<std::string>{"GlobalHotKeyPre", "GlobalHotKeyNext",
                                                                 "GlobalHotKeyUpVolume", "GlobalHotKeyDownVolume"}));
    EXPECT_TRUE(typeAndWait("ctrl+alt+space", {"play"})) << "the keys nobody else holds work";

    // Closed before the folder is read, so that the log is complete.
    appender.close();
    const std::string logged = test::readLogFolder(logs.path());
    for (const auto& [key, setting] : std::vector<std::pair<std::string, std::string>>{
             {"Left", "Pre"}, {"Right", "Next"}, {"Up", "UpVolume"}, {"Down", "DownVolume"}}) {
        EXPECT_EQ(occurrences(logged, "global key Ctrl+Alt+" + key + " (GlobalHotKey" + setting +
                                          ") is held by another program"),
                  1u)
            << key << " in:\n"
            << logged;
    }
    // The total also catches a repeated line whose key or setting differs from the four above.
    EXPECT_EQ(occurrences(logged, "is held by another program"), 4u);
    global->unRegisterHotKey();
    EXPECT_TRUE(global->heldElsewhere().empty()) << "nothing is held while the keys are off";
}

}  // namespace
