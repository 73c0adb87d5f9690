/*
 * Runs the tests with one LyricTestHome alive throughout and the lyric mode menu registered before
 * any starts.
 */
#include "LyricTestHome.h"
#include "lyrics/float/LyricModeSelectView.h"
#include "windows/WindowManager.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const test::LyricTestHome home;
    LyricModeSelectView::registerInterface(WindowManager::shared());
    return RUN_ALL_TESTS();
}
