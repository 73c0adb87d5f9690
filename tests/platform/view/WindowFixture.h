#pragma once

#include "platform/runloop/RunLoop.h"
#include "platform/view/AlertSound.h"
#include "platform/view/Application.h"
#include "platform/view/EventInjector.h"
#include "platform/view/Screen.h"
#include "platform/view/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test {

/// Starts each window test from a quiet desktop: the application inactive,
/// no modal session, no press in progress, the default screen.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { resetDesktop(); }
    void TearDown() override {
        plat::RunLoop::main().runOnce();
        resetDesktop();
    }

    static void resetDesktop() {
        auto& app = plat::Application::shared();
        app.endModalSession();
        app.resignActive();
        plat::EventInjector::reset();
        plat::Screen::reset();
        plat::clearPlayedAlertSounds();
    }

    /// A titled window whose content is `content`, shown and ordered front.
    static std::shared_ptr<plat::Window> shown(const plat::Rect& content, unsigned style = plat::kWindowStyleTitled) {
        auto window = plat::Window::create(content, style);
        window->orderFront();
        return window;
    }
};

/// A view that writes down the events it gets.
class RecordingView : public plat::View {
public:
    using View::View;
    std::vector<std::string> log;
    bool firstMouse = false;
    bool acceptsFirstMouse(const plat::Event&) const override { return firstMouse; }
    void mouseDown(const plat::Event&) override { log.push_back("down"); }
    void mouseDragged(const plat::Event&) override { log.push_back("dragged"); }
    void mouseUp(const plat::Event&) override { log.push_back("up"); }
    void rightMouseDown(const plat::Event&) override { log.push_back("rightDown"); }
    void scrollWheel(const plat::Event& e) override {
        log.push_back("wheel " + std::to_string(int(e.scrollingDeltaY)));
    }
    void keyDown(const plat::Event& e) override { log.push_back("key " + e.characters); }
    bool acceptsFirstResponder() const override { return true; }
};

}  // namespace test
