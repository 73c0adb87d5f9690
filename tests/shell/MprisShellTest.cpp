// The desktop's MPRIS calls reach the application delegate's own roads: Raise
// the dock's reopen, OpenUri the opened files and the URL events.
#include "PrivateSessionBus.h"
#include "ShellFakes.h"
#include "platform/nowplaying/MprisAdapter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Application.h"
#include "player/keys/MediaKeyManager.h"
#include "shell/AppDelegate.h"
#include "shell/ShellWiring.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using Events = std::vector<std::string>;

// Drives the shell from outside: dbus-send, run on a private session bus, calls the MPRIS object,
// and the outcome is read from the fakes' log or from the delegate.
class MprisShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no call is tried without a
        // bus.
        ASSERT_TRUE(bus.started()) << "no dbus-daemon";
        plat::Application::shared().setDelegate(delegate);
        plat::RunLoop::main().runOnce();
        manager.listenToMediakey();
        ASSERT_NE(manager.busAdapter(), nullptr);
        // Events from setting up are dropped here, since the tests compare the whole log.
        fakes.log->clear();
    }
    void TearDown() override { plat::Application::shared().setDelegate(nullptr); }

    test::ProcessResult call(const std::string& method, std::vector<std::string> arguments = {}) const {
        std::vector<std::string> argv{"dbus-send",
                                      "--session",
                                      "--print-reply",
                                      std::string("--dest=") + plat::MprisAdapter::kBusName,
                                      plat::MprisAdapter::kObjectPath,
                                      method};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return bus.run(argv);
    }

    // Members are built in this order and destroyed in reverse: the bus outlasts the manager, and
    // the fakes exist before the delegate that takes their services.
    const test::PrivateSessionBus bus;
    test::RecordingServices fakes;
    std::shared_ptr<AppDelegate> delegate = makeAppDelegate(fakes.services());
    plat::NowPlayingCenter nowPlaying;
    plat::RemoteCommandCenter commands;
    MediaKeyManager manager{{nowPlaying, commands}};
};

TEST_F(MprisShellTest, RaiseShowsTheClosedMainWindowAgain) {
    const auto mainForm = std::make_shared<test::FakeController>(fakes.log, "MainForm", false);
    fakes.registerController(mainForm);
    ASSERT_EQ(call("org.mpris.MediaPlayer2.Raise").exitCode, 0);
    EXPECT_TRUE(mainForm->visible);
    // The window must be shown first and activated after; the exit code alone would not tell.
    EXPECT_EQ(fakes.log->events(), (Events{"show MainForm", "activate MainForm key 1"}));
}

TEST_F(MprisShellTest, OpenUriTakesTheOpenWithRoadForFilesAndTheUrlRoadForAddresses) {
    const test::TempDir folder;
    const std::filesystem::path song = folder.path() / "song.mp3";
    std::ofstream(song) << "ID3";
    // The path starts with a slash, so the URI has three after "file:", and the log gets the plain
    // path back. This works before applicationWillFinishLaunching has been called.
    ASSERT_EQ(call("org.mpris.MediaPlayer2.Player.OpenUri", {"string:file://" + song.string()}).exitCode, 0);
    EXPECT_EQ(fakes.log->events(), (Events{"addURL " + song.string() + " 0"}));

    // The URL events' handler is there from will-finish-launching on; before
    // launching has finished an address waits for the start page.
    delegate->applicationWillFinishLaunching();
    ASSERT_EQ(call("org.mpris.MediaPlayer2.Player.OpenUri", {"string:http://music.example/a"}).exitCode, 0);
    EXPECT_EQ(delegate->url2RunAfterLaunched(), "http://music.example/a");
}

}  // namespace
