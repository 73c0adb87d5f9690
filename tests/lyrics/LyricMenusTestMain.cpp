#include "LyricTestHome.h"
#include "lyrics/float/LyricModeSelectView.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const test::LyricTestHome home;
    LyricModeSelectView::registerInterface();
    return RUN_ALL_TESTS();
}
