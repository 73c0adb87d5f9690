#include "foundation/hub/AppNotifyCenter.h"
#include "platform/dispatch/WorkerPool.h"
#include "player/playback/ZQAudioPlayer.h"
#include "shell/startup/OpeningSoundProcedure.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

// Folders and the user defaults are fixed at their first use, so the whole
// run gets one temporary home, set before any test asks for them. The hub
// follows the audio player, as in the program.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const test::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("PLIMO_HOME", (home / "plimo").c_str(), 1);
    AppNotifyCenter::makeShared({ZQAudioPlayer::shared(), nullptr});
    const int status = RUN_ALL_TESTS();
    // Background start-up phases may still run; they must not meet the
    // static objects they use while those are destroyed.
    plat::WorkerPool::shared().stopAndWait(std::chrono::seconds(5));
    OpeningSoundProcedure::stop();
    return status;
}
