#include "foundation/config/DefaultConfig.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/desktop/DesktopViewController.h"
#include "lyrics/settings/LyricSettingView.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The hub, the folders and the user defaults are made once per process, so
// the whole run gets one temporary home, one hub with the built-in settings
// and the window's and the panel's interfaces.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const test::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("PLIMO_HOME", (home / "plimo").c_str(), 1);
    const auto settings = home / "config.plist";
    AppNotifyCenter::shared().readConfigFile(settings, DefaultConfig::defaultConfig(settings));
    ZQDispatch::shared();
    LyricSettingView::registerInterfaces();
    DesktopViewController::registerClasses();
    return RUN_ALL_TESTS();
}
