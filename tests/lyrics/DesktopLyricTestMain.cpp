/*
 * Registers the desktop lyric window's classes before any test runs, under a test home that
 * outlives the run.
 */
#include "LyricTestHome.h"
#include "lyrics/desktop/DesktopViewController.h"
#include "support/ProgramViewContext.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const test::LyricTestHome home;
    DesktopViewController::registerClasses(test::programViewContext());
    return RUN_ALL_TESTS();
}
