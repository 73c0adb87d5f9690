#pragma once

#include "foundation/config/DefaultConfig.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/settings/LyricSettingView.h"
#include "support/TempDir.h"
#include "windows/WindowManager.h"

#include <cstdlib>

namespace test {

/// The hub, the folders and the user defaults are made once per process:
/// a lyric test program's whole run gets one temporary home, `hub` over the
/// built-in settings, and the settings panel's interfaces.
class LyricTestHome {
public:
    explicit LyricTestHome(AppNotifyCenter& hub = AppNotifyCenter::shared()) {
        ::setenv("HOME", home_.path().c_str(), 1);
        ::setenv("PLIMO_HOME", (home_ / "plimo").c_str(), 1);
        const auto settings = home_ / "config.plist";
        hub.readConfigFile(settings, DefaultConfig::defaultConfig(settings));
        ZQDispatch::shared();
        LyricSettingView::registerInterfaces(hub, WindowManager::shared());
    }

private:
    const TempDir home_;
};

}  // namespace test
