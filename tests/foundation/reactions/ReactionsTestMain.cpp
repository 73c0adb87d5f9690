#include "foundation/config/DefaultConfig.h"
#include "foundation/folders/DirectoryManager.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The hub reads the player's state only when the player reports; the
// reactions never ask it.
class QuietPlayer final : public HubPlayer {
public:
    plat::Observable<float>& volume() override { return volume_; }
    plat::Observable<PlayerStatus>& playerStatus() override { return status_; }
    std::int64_t streamErrorCode() const override { return 0; }
    std::int64_t subPlayError() const override { return 0; }
    CurrentSongFacts currentSong() const override { return {}; }

private:
    plat::Observable<float> volume_{1.0f};
    plat::Observable<PlayerStatus> status_{PlayerStatus::SourceSet};
};

}  // namespace

// Folders, the global domain and the hub are made once per process, so the
// whole run gets one temporary home and one hub with the built-in settings.
// The desktop's settings are GLib's in-memory ones, which tests may change.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    const test::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("PLIMO_HOME", (home / "plimo").c_str(), 1);
    auto& hub = AppNotifyCenter::makeShared({std::make_shared<QuietPlayer>(), nullptr});
    const auto settings = DirectoryManager::configDirectory() / "config.plist";
    hub.readConfigFile(settings, DefaultConfig::defaultConfig(settings));
    return RUN_ALL_TESTS();
}
