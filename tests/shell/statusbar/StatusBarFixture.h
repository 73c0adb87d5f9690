#pragma once

// The menu-bar item over the state hub of a temporary home, a recording
// player shell, the pictures of the source tree and an appearance the test
// sets, on the manual clock unless the test needs the system's.
#include "ControlSettingsFixture.h"

#include "foundation/reactions/ZQThemeManager.h"
#include "platform/app/UserDefaults.h"
#include "platform/files/Bundle.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/system/SystemInfo.h"
#include "platform/view/Application.h"
#include "shell/statusbar/StatusBarController.h"
#include "shell/statusbar/StatusBarWrapper.h"
#include "support/ManualClockScope.h"
#include "support/ProgramViewContext.h"
#include "windows/WindowManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace test {

class StatusBarFixture : public ControlSettingsTest {
protected:
    /// A desktop back-end's loop waits in real time: its tests keep the system clock.
    explicit StatusBarFixture(bool manualClock = true) {
        if (manualClock) clock.emplace();
    }

    void SetUp() override {
        ControlSettingsTest::SetUp();
        savedResources_ = plat::resourceFolder();
        plat::setResourceFolder(std::filesystem::path(PLIMO_SOURCE_DIR) / "app" / "resources");
        // A system before the one where the appearance is always dark.
        plat::SystemInfo::emulate(plat::SystemInfo::Emulation{{10, 15, 0}, std::nullopt, std::nullopt});
        StatusBarController::registerClasses(test::programViewContext());
        shell->windows["MainForm"] = {.viewHidden = false, .windowVisible = false, .viewShowing = false};
    }
    void TearDown() override {
        closeController();
        plat::Application::shared().becomeActive();
        setAppearance(plat::Value());
        plat::SystemInfo::emulate(std::nullopt);
        plat::setResourceFolder(savedResources_);
        ControlSettingsTest::TearDown();
    }

    void advance(double seconds) {
        if (clock) clock->advance(seconds);
        plat::RunLoop::main().runOnce();
        plat::RunLoop::main().runOnce();
    }

    /// As the next start would: no item, and no controller in the registry
    /// (nor a main form's double).
    void closeController() {
        wrapper.reset();
        for (const char* name : {StatusBarController::kName, "MainForm"}) {
            if (const auto left = WindowManager::shared().getViewController(name)) {
                WindowManager::shared().closeViewController(left);
            }
        }
        advance(10);
    }

    std::shared_ptr<StatusBarController> controller() const { return wrapper ? wrapper->controller() : nullptr; }

    void play(const std::string& key, plat::Value value) {
        hub().updateValue(std::move(value), key, HubValueKind::PlayAttribute, true);
    }
    /// The song's length, then a position in it, as the player reports them.
    void position(double duration, double at) {
        hub().updateValue(plat::Value(duration), "playDuration", HubValueKind::PlayAttribute, false);
        play("playPosition", plat::Value(at));
    }

    /// Sets the desktop's appearance and waits until the theme manager passed it on.
    void setAppearance(const plat::Value& style) {
        ZQThemeManager::shared();
        auto& domain = plat::UserDefaults::globalDomain();
        if (style.isAbsent()) {
            domain.removeObjectForKey("AppleInterfaceStyle");
        } else {
            domain.setObject("AppleInterfaceStyle", style);
        }
        bool told = false;
        auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
            kAppleInterfaceThemeChanged, [&](const plat::Notification&) { told = true; });
        plat::NotificationCenter::distributedCenter().post(kAppleInterfaceThemeChangedNotification, "desktop");
        ASSERT_TRUE(plat::RunLoop::main().runUntil([&] { return told; }));
    }

    std::optional<ManualClockScope> clock;
    std::shared_ptr<StatusBarWrapper> wrapper;

private:
    std::filesystem::path savedResources_;
};

}  // namespace test
