/*
 * Puts a recording window system in place of the real one and checks the traffic between it and a
 * window. Changes and requests go out from the window to the system and are logged; the tests play
 * the system's part by calling the window's systemDidChange methods. In the full-screen tests the
 * window's notifications go into the same log, so the order between notifications and requests is
 * checked as well.
 */
#include "platform/notify/NotificationCenter.h"
#include "platform/view/Window.h"
#include "platform/view/WindowSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// Records what the model asks of a window system, in order, among the
/// full-screen notifications the window posts.
class RecordingWindowSystem : public plat::WindowSystem {
public:
    // The object is the current system for just as long as it lives. The tests declare it before
    // the window and the subscription, so it is destroyed after both, and the log outlives the
    // observers that write to it.
    RecordingWindowSystem() { setCurrent(this); }
    ~RecordingWindowSystem() override { setCurrent(nullptr); }
    void windowDidChange(plat::Window&, plat::WindowChange change) override {
        // Indexed by the value of the change, so the names must keep the order of
        // plat::WindowChange, and a new value there needs a name here.
        static const char* const names[] = {"in", "out", "mini", "frame", "look"};
        log.push_back(names[static_cast<int>(change)]);
    }
    // Records the request and does not answer it, so full screen changes when a test sends the
    // report itself.
    void requestFullScreen(plat::Window&, bool enter) override { log.push_back(enter ? "ask-enter" : "ask-exit"); }
    void beginWindowDrag(plat::Window&, const plat::Event&) override { log.push_back("drag"); }
    void setCursor(const std::string& name) override { log.push_back("cursor:" + name); }
    void beep() override { log.push_back("beep"); }
    std::optional<plat::Point> pointerLocation() override { return std::nullopt; }
    std::vector<std::string> log;
};

}  // namespace

TEST(WindowSystemHook, FullScreenFollowsTheSystemsReportNotTheRequest) {
    RecordingWindowSystem system;
    const auto window = plat::Window::create({0, 0, 300, 200}, plat::kWindowStyleTitled | plat::kWindowStyleResizable);
    const auto subscription =
        plat::NotificationCenter::defaultCenter().addObserver("", [&](const plat::Notification& n) {
            // Keeps other notifications, which may be posted along the way, out of the compared
            // log.
            if (n.name.find("FullScreen") != std::string::npos) system.log.push_back(n.name);
        });

    window->toggleFullScreen();
    EXPECT_FALSE(window->isFullScreen()) << "the request alone changes nothing";
    // The toggle has already posted the will notification, so this report adds the did alone.
    window->systemDidChangeFullScreen(true);
    EXPECT_TRUE(window->isFullScreen());
    window->systemDidChangeFullScreen(true);  // a repeated report posts nothing
    window->toggleFullScreen();
    window->systemDidChangeFullScreen(false);
    EXPECT_EQ(system.log, (std::vector<std::string>{plat::kWindowWillEnterFullScreenNotification, "ask-enter",
                                                    plat::kWindowDidEnterFullScreenNotification,
                                                    plat::kWindowWillExitFullScreenNotification, "ask-exit",
                                                    plat::kWindowDidExitFullScreenNotification}));
}

TEST(WindowSystemHook, AChangeTheSystemStartedIsAnnouncedBeforeItIsDone) {
    RecordingWindowSystem system;
    const auto window = plat::Window::create({0, 0, 300, 200}, plat::kWindowStyleTitled | plat::kWindowStyleResizable);
    const auto subscription =
        plat::NotificationCenter::defaultCenter().addObserver("", [&](const plat::Notification& n) {
            if (n.name.find("FullScreen") != std::string::npos) system.log.push_back(n.name);
        });

    // The window manager enters; the program leaves; the window manager
    // enters and leaves again: every change has its will before its did.
    window->systemDidChangeFullScreen(true);
    // The program's own toggle posts the will and asks the system; the report on the next line
    // then adds the did.
    window->toggleFullScreen();
    window->systemDidChangeFullScreen(false);
    // Nobody asked for this change, so the window posts both will and did when the report arrives.
    window->systemDidChangeFullScreen(true);
    window->systemDidChangeFullScreen(false);
    const std::vector<std::string> enter{plat::kWindowWillEnterFullScreenNotification,
                                         plat::kWindowDidEnterFullScreenNotification};
    const std::vector<std::string> exit{plat::kWindowWillExitFullScreenNotification,
                                        plat::kWindowDidExitFullScreenNotification};
    std::vector<std::string> expected = enter;
    // This middle part is the one change the program started, hence the one with a request between
    // will and did.
    expected.insert(expected.end(), {exit[0], "ask-exit", exit[1]});
    expected.insert(expected.end(), enter.begin(), enter.end());
    expected.insert(expected.end(), exit.begin(), exit.end());
    EXPECT_EQ(system.log, expected);
}

TEST(WindowSystemHook, ModelChangesReachTheSystemButItsOwnReportsDoNotEcho) {
    RecordingWindowSystem system;
    const auto window = plat::Window::create({0, 0, 300, 200}, plat::kWindowStyleBorderless);
    window->orderFront();
    window->setFrame({10, 10, 300, 200});
    window->setTitle("t");
    window->setLevel(plat::kFloatingWindowLevel);
    // A frame reported by the system is taken over without a "frame" entry. Sending it back would
    // answer the system with its own news.
    window->systemDidChangeFrame({50, 60, 320, 210});
    EXPECT_EQ(window->frame(), (plat::Rect{50, 60, 320, 210}));
    window->orderOut();
    // The title and the level both count as "look", which is why it appears twice.
    EXPECT_EQ(system.log, (std::vector<std::string>{"in", "frame", "look", "look", "out"}));
}

TEST(WindowSystemHook, LimitsSetAsTheSystemEndsFullScreenLeaveTheFrameToItsReport) {
    RecordingWindowSystem system;
    const auto window = plat::Window::create({140, 55, 1000, 690}, plat::kWindowStyleResizable);
    // As a window's delegate does: no limits in full screen, its own size after.
    const auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kWindowWillExitFullScreenNotification, [&](const plat::Notification&) {
            // This runs inside systemDidChangeFullScreen(false), while the window still has its
            // full-screen frame of 1280 x 800.
            window->setMinSize({1000, 690});
            window->setMaxSize({1000, 690});
        });
    window->systemDidChangeFullScreen(true);
    window->systemDidChangeFrame({0, 0, 1280, 800});
    // Drops what entering full screen logged, so the next check sees the exit alone.
    system.log.clear();

    window->systemDidChangeFullScreen(false);
    // The two entries come from the two limits. A "frame" entry would mean the window had cut 1280
    // x 800 down to 1000 x 690 at the origin (0, 0).
    EXPECT_EQ(system.log, (std::vector<std::string>{"look", "look"}))
        << "the full-screen frame, clamped, would have moved the window to the screen's corner";
    window->systemDidChangeFrame({140, 55, 1000, 690});
    EXPECT_EQ(window->frame(), (plat::Rect{140, 55, 1000, 690}));

    // Outside full screen the frame keeps within new limits at once.
    window->setMinSize({0, 0});
    // The minimum had to go down first, as 1000 x 690 would exceed this maximum. The frame shrinks
    // to 800 x 600 and keeps its origin.
    window->setMaxSize({800, 600});
    EXPECT_EQ(window->frame(), (plat::Rect{140, 55, 800, 600}));
}
