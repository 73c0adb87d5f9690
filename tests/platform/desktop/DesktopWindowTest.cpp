#include "DesktopFixture.h"

#include "platform/layer/Layer.h"
#include "platform/layer/Transaction.h"
#include "platform/notify/NotificationCenter.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

using namespace desktoptest;

TEST(DesktopWindow, CompositorDrawsTheTreeIntoTheWindow) {
    backend();
    const auto window = mappedWindow(40, 40, 200, 150);
    const auto content = window->contentView();
    // The rounded layer backs no view, so setting it up animates it from
    // nothing: the tree stands as set only once those animations have ended.
    bool animationsEnded = false;
    plat::Transaction::begin();
    plat::Transaction::setCompletionBlock([&] { animationsEnded = true; });
    content->setWantsLayer(true);
    content->layer()->setBackgroundColor({1, 0, 0, 1});
    const auto rounded = std::make_shared<plat::Layer>();
    rounded->setFrame({50, 40, 100, 70});
    rounded->setBackgroundColor({0, 0, 1, 1});
    rounded->setCornerRadius(20);
    content->layer()->addSublayer(rounded);
    plat::Transaction::commit();

    // Points from the top left of the window; the layer spans y 40..110 up
    // from the bottom, so 40..110 down from the top too (150 − 110 = 40).
    struct Case {
        const char* where;
        int x;
        int y;
        std::array<int, 3> rgb;
    };
    const Case cases[] = {
        {"inside the rounded layer", 100, 75, {0, 0, 255}},
        {"on its straight edge", 51, 75, {0, 0, 255}},
        {"in its cut-off corner", 51, 41, {255, 0, 0}},
        {"outside it", 10, 10, {255, 0, 0}},
    };
    ASSERT_TRUE(runUntil([&] { return animationsEnded; })) << "the animations of the set-up never ended";
    const auto drawnAsSet = [&] {
        return std::all_of(std::begin(cases), std::end(cases),
                           [&](const Case& c) { return near(pixelAt(*window, c.x, c.y), c.rgb); });
    };
    // The frame after the animations' end shows the tree as set.
    EXPECT_TRUE(runUntil(drawnAsSet)) << [&] {
        std::string drawn;
        for (const auto& c : cases) drawn += std::string(c.where) + ": " + describe(pixelAt(*window, c.x, c.y)) + "; ";
        return drawn;
    }();

    // A change in the model draws again, to its end.
    rounded->setBackgroundColor({0, 1, 0, 1});
    EXPECT_TRUE(runUntil([&] {
        return near(pixelAt(*window, 100, 75), {0, 255, 0});
    })) << describe(pixelAt(*window, 100, 75));
    window->close();
}

TEST(DesktopWindow, XPointerEventsReachTheViewAtKitPoints) {
    backend();
    const auto window = mappedWindow(300, 100, 200, 150);
    const auto target = std::make_shared<RecordingView>(plat::Rect{20, 20, 120, 100});
    window->contentView()->addSubview(target);
    window->makeKeyAndOrderFront();
    plat::Application::shared().becomeActive();

    // X point (300 + 50, 100 + 40) is (50, 40) from the window's top left:
    // (50, 110) in the window with y up, (30, 90) in the view.
    ASSERT_EQ(test::runProcess(
                  {"xdotool", "mousemove", "--sync", "350", "140", "click", "--repeat", "2", "--delay", "80", "1"})
                  .exitCode,
              0);
    ASSERT_TRUE(runUntil([&] { return target->events.size() >= 4; })) << "the double click did not reach the view";
    struct Case {
        plat::EventType type;
        int clickCount;
    };
    const Case expected[] = {{plat::EventType::LeftMouseDown, 1},
                             {plat::EventType::LeftMouseUp, 1},
                             {plat::EventType::LeftMouseDown, 2},
                             {plat::EventType::LeftMouseUp, 2}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(target->events[i].type, expected[i].type) << i;
        EXPECT_EQ(target->events[i].clickCount, expected[i].clickCount) << i;
        EXPECT_EQ(target->events[i].locationInWindow, (plat::Point{50, 110})) << i;
    }

    // A press outside the view goes to the content view, not to it.
    target->events.clear();
    ASSERT_EQ(test::runProcess({"xdotool", "mousemove", "--sync", "480", "240", "click", "1"}).exitCode, 0);
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(target->events.empty());
    window->close();
}

TEST(DesktopWindow, KeysCarryVirtualKeyCodes) {
    backend();
    const auto window = mappedWindow(300, 400, 120, 80);
    const auto target = std::make_shared<RecordingView>(plat::Rect{0, 0, 120, 80});
    window->contentView()->addSubview(target);
    ASSERT_TRUE(window->makeFirstResponder(target));
    const std::string xid = std::to_string(xidOf(*window));
    ASSERT_EQ(test::runProcess({"xdotool", "windowfocus", "--sync", xid}).exitCode, 0);

    struct Case {
        const char* key;
        int code;
        std::string characters;
    };
    const Case cases[] = {{"space", 49, " "}, {"Left", 123, ""}, {"Up", 126, ""},
                          {"a", 0, "a"},      {"1", 18, "1"},    {"F1", 122, ""}};
    for (const auto& c : cases) {
        target->events.clear();
        ASSERT_EQ(test::runProcess({"xdotool", "key", c.key}).exitCode, 0);
        ASSERT_TRUE(runUntil([&] { return !target->events.empty(); })) << c.key << " never arrived";
        EXPECT_EQ(target->events[0].type, plat::EventType::KeyDown);
        EXPECT_EQ(target->events[0].keyCode, c.code) << c.key;
        EXPECT_EQ(target->events[0].characters, c.characters) << c.key;
    }
    target->events.clear();
    ASSERT_EQ(test::runProcess({"xdotool", "key", "shift+a"}).exitCode, 0);
    // The shift key's own press comes first, with a code of its own.
    ASSERT_TRUE(runUntil([&] { return !target->events.empty() && target->events.back().characters == "A"; }));
    EXPECT_EQ(target->events[0].keyCode, -1);
    EXPECT_EQ(target->events.back().keyCode, 0) << "shifted keys keep their code";
    EXPECT_EQ(target->events.back().modifierFlags & plat::kShiftKeyMask, plat::kShiftKeyMask);
    window->close();
}

TEST(DesktopWindow, FramesConvertBetweenTheModelAndX) {
    auto& system = backend().windowSystem();
    const auto window = mappedWindow(10, 10, 160, 90);
    const double bottom = system.coordinates().bottom;
    ASSERT_EQ(bottom, 800) << "the test display is 1280 × 800";

    // The model's bottom-left origin (100, 500) is X's top left (100, 800 − 500 − 90).
    window->setFrame({100, 500, 160, 90});
    const std::string xid = std::to_string(xidOf(*window));
    const auto landed = [&] {
        const auto info = test::runProcess({"xwininfo", "-id", xid}).output;
        return info.find("Absolute upper-left X:  100") != std::string::npos &&
               info.find("Absolute upper-left Y:  210") != std::string::npos &&
               info.find("Width: 160") != std::string::npos && info.find("Height: 90") != std::string::npos;
    };
    EXPECT_TRUE(runUntil(landed)) << test::runProcess({"xwininfo", "-id", xid}).output;

    // A move made by the window system comes back converted, as a notification.
    plat::Point movedTo{-1, -1};
    const auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
        plat::kWindowDidMoveNotification, [&](const plat::Notification&) { movedTo = window->frame().origin; });
    gtk_window_move(gtkWindowOf(*window), 300, 200);
    EXPECT_TRUE(runUntil([&] { return movedTo == plat::Point{300, 800 - 200 - 90}; })) << movedTo.x << "," << movedTo.y;
    window->close();
}

TEST(DesktopWindow, OrderingShowsAndHidesAndCloseGoesThroughTheModel) {
    backend();
    struct Refusing : plat::WindowDelegate {
        int asked = 0;
        bool windowShouldClose(plat::Window&) override { return ++asked > 1; }
    };
    const auto delegate = std::make_shared<Refusing>();
    const auto window = mappedWindow(600, 300, 100, 100);
    window->setDelegate(delegate);
    window->setTitle("Titled");
    GtkWindow* gtk = gtkWindowOf(*window);
    EXPECT_STREQ(gtk_window_get_title(gtk), "Titled");

    // The window system's close request asks the delegate; GTK destroys nothing.
    gtk_window_close(gtk);
    ASSERT_TRUE(runUntil([&] { return delegate->asked == 1; }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(gtk)));
    gtk_window_close(gtk);
    ASSERT_TRUE(runUntil([&] { return delegate->asked == 2; }));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(gtk)));

    window->orderFront();
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(gtkWindowOf(*window))));
    window->orderOut();
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(gtkWindowOf(*window))));
}

TEST(DesktopWindow, AWindowBroughtForwardCarriesTheActivationTokenOnce) {
    const auto window = mappedWindow(200, 200, 100, 100);
    window->orderOut();
    plat::Application::shared().setActivationToken("banner-token");
    window->makeKeyAndOrderFront();
    const std::string xid = std::to_string(xidOf(*window));
    const auto property = [&] { return test::runProcess({"xprop", "-id", xid, "_NET_STARTUP_ID"}).output; };
    EXPECT_TRUE(runUntil([&] { return property().find("\"banner-token\"") != std::string::npos; })) << property();
    EXPECT_EQ(plat::Application::shared().takeActivationToken(), "") << "the token was not taken";
    window->close();
}
