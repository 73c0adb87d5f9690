#include "LyricTestHome.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "lyrics/desktop/DesktopViewController.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const test::LyricTestHome home;
    DesktopViewController::registerClasses(AppNotifyCenter::shared());
    return RUN_ALL_TESTS();
}
