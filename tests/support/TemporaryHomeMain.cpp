#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The application folders are computed once per process, so the whole run
// gets one temporary home, set before any test asks for a folder.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const test::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("PLIMO_HOME", (home / "plimo").c_str(), 1);
    return RUN_ALL_TESTS();
}
