#pragma once

// The shared state hub over a settings file in a temporary home, a
// recording player shell, and the current song's play status, as the
// player's controls read them.
#include "RecordingPlayerShell.h"

#include "foundation/config/DefaultConfig.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "player/playback/PlayingInfo.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test {

/// Notes every settings section it hears of, with the values given.
class SettingsListener final : public AppNotifyDelegate {
public:
    void notifyConfig(const std::string& key, const plat::Value& value) override { heard.emplace_back(key, value); }
    std::vector<std::pair<std::string, plat::Value>> heard;
};

class ControlSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto settings = home_.path() / "config.plist";
        hub().readConfigFile(settings, DefaultConfig::defaultConfig(settings));
        hub().addNotifyWithDelegate(listener);
        setPlayStatus(PlayingInfo::kStatusStopped);
    }
    void TearDown() override {
        hub().removeNotifyWithDelegate(listener);
        hub().stop();  // the pending save goes now, while the home exists
        setPlayStatus(PlayingInfo::kStatusStopped);
    }

    static AppNotifyCenter& hub() { return AppNotifyCenter::shared(); }
    static void setPlayStatus(std::uint64_t status) {
        const auto& info = PlayingInfo::shared();
        std::lock_guard lock(*info);
        info->playStatus = status;
    }

    ScopedPlayerShell shell;
    const std::shared_ptr<SettingsListener> listener = std::make_shared<SettingsListener>();

private:
    const TempDir home_;
    const ScopedEnv homeEnv_{"PLIMO_HOME", home_.path().string()};
};

}  // namespace test
