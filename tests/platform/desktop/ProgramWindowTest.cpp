#include "support/ChildProcess.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

namespace {

bool programWindowListed() {
    return test::runProcess({"xwininfo", "-root", "-tree"}).output.find("1000x690") != std::string::npos;
}

/// Polls the X window list, a tenth of a second apart, for at most `timeout`.
bool programWindowAppears(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (programWindowListed()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return programWindowListed();
}

}  // namespace

TEST(ProgramWindow, DesktopShowsThePlaceholderWindowAndHeadlessShowsNone) {
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        bool shows;
    };
    const Case cases[] = {
        {"on the display", {}, true},
        {"headless by choice", {"PLIMO_HEADLESS=1"}, false},
    };
    for (const auto& c : cases) {
        const test::TempDir home;
        auto environment = c.environment;
        environment.push_back("PLIMO_HOME=" + home.path().string());
        test::ChildProcess program({PLIMO_PROGRAM}, environment);
        ASSERT_TRUE(program.started()) << c.what;
        // Headless there is nothing to wait for: the window would come within
        // the same few seconds the desktop takes. An instrumented program on
        // a busy machine takes several times longer to show it.
        EXPECT_EQ(programWindowAppears(test::scaled(std::chrono::seconds(c.shows ? 30 : 3))), c.shows) << c.what;
        ASSERT_TRUE(program.signal(SIGTERM));
        const auto ending = program.waitForEnd(test::scaled(std::chrono::seconds(30)));
        ASSERT_TRUE(ending) << c.what << ": did not end on SIGTERM";
        EXPECT_EQ(ending->exitCode, 0) << c.what;
        EXPECT_FALSE(programWindowListed()) << c.what;
    }
}
