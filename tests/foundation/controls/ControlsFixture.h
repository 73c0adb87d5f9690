#pragma once

#include "platform/app/ClassRegistry.h"
#include "platform/layer/AnimationTimer.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/InterfaceBuilder.h"
#include "platform/view/WindowFixture.h"
#include "support/ManualClockScope.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace controls_test {

/// A window test on a manual clock: `advanceTo` moves the clock to a time
/// since the test began and lets the main loop fire what is due.
class ControlsTest : public test::WindowTest {
protected:
    void TearDown() override {
        advance(10);
        EXPECT_FALSE(plat::AnimationTimer::shared().isRunning());
        WindowTest::TearDown();
    }

    /// Times are kept in whole microseconds, so that steps to 1.5 s land on
    /// 1.5 s exactly, where a timer made at 0 for 1.5 s is due.
    void advanceTo(double seconds) {
        const auto target = std::chrono::microseconds(std::llround(seconds * 1e6));
        clock.clock().advance(target - elapsed);
        elapsed = target;
        plat::RunLoop::main().runOnce();
        plat::RunLoop::main().runOnce();
    }
    void advance(double seconds) { advanceTo(std::chrono::duration<double>(elapsed).count() + seconds); }

    /// A titled window at (100, 100), key in the active application.
    std::shared_ptr<plat::Window> keyWindow(const plat::Size& size) {
        auto window = shown({{100, 100}, size});
        window->makeKeyAndOrderFront();
        plat::Application::shared().becomeActive();
        return window;
    }

    test::ManualClockScope clock;
    std::chrono::microseconds elapsed{0};
};

/// Registers an interface named `name` whose objects `make` builds.
inline void registerTestInterface(const std::string& name, std::function<std::vector<plat::ObjectRef>()> make) {
    class Builder final : public plat::InterfaceBuilder {
    public:
        explicit Builder(std::function<std::vector<plat::ObjectRef>()> make) : make_(std::move(make)) {}
        std::vector<plat::ObjectRef> build(const plat::ObjectRef& /*owner*/) override { return make_(); }

    private:
        std::function<std::vector<plat::ObjectRef>()> make_;
    };
    plat::ClassRegistry<plat::InterfaceBuilder>::shared().registerClass(
        name, [make = std::move(make)] { return std::make_shared<Builder>(make); });
}

}  // namespace controls_test
