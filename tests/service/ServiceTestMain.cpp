#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The folders are computed once per process, so the whole run gets one
// temporary home, set before any test asks for a folder. The application
// key and the configuration request's "user" key and IV are test values, so
// that the test servers can check what was made with them.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const test::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("PLIMO_HOME", (home / "plimo").c_str(), 1);
    ::setenv("PLIMO_APP_KEY", "0123456789abcdefghijklmnopqrstuv", 1);
    ::setenv("PLIMO_CONFIG_USER_KEY", "00112233445566778899aabbccddeeff", 1);
    ::setenv("PLIMO_CONFIG_USER_IV", "0f1e2d3c4b5a6978", 1);
    return RUN_ALL_TESTS();
}
