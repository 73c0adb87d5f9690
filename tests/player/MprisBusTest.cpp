#include "PrivateSessionBus.h"
#include "RecordingPlayerShell.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/nowplaying/MprisAdapter.h"
#include "player/keys/MediaKeyManager.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"
#include "support/ChildProcess.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using plat::Value;
using Calls = std::vector<std::string>;

constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class MprisBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.started()) << "no dbus-daemon";
        manager.listenToMediakey();
        ASSERT_NE(manager.busAdapter(), nullptr);
    }
    void TearDown() override { setSong(PlayingInfo::kStatusStopped, "", ""); }

    static void setSong(std::uint64_t status, std::string songName, std::string singer) {
        const auto& info = PlayingInfo::shared();
        std::lock_guard lock(*info);
        info->playStatus = status;
        info->songName = std::move(songName);
        info->singerName = std::move(singer);
    }
    static void report(double positionMs, double durationMs) {
        plat::NotificationCenter::defaultCenter().post(kZQAudioPlayerPlayNotification, {},
                                                       Value{{"position", positionMs}, {"duration", durationMs}});
    }

    /// A method of the player interface, as a desktop's media keys call it.
    std::string callPlayer(const std::string& method, std::vector<std::string> arguments = {}) const {
        std::vector<std::string> argv{"dbus-send", "--session", "--print-reply",
                                      std::string("--dest=") + plat::MprisAdapter::kBusName,
                                      plat::MprisAdapter::kObjectPath, std::string(kPlayer) + "." + method};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return bus.call(argv);
    }
    std::string getProperty(const std::string& interface, const std::string& property) const {
        return bus.call({"dbus-send", "--session", "--print-reply",
                         std::string("--dest=") + plat::MprisAdapter::kBusName, plat::MprisAdapter::kObjectPath,
                         "org.freedesktop.DBus.Properties.Get", "string:" + interface, "string:" + property});
    }

    const test::PrivateSessionBus bus;
    test::ScopedPlayerShell shell;
    plat::NowPlayingCenter nowPlaying;
    plat::RemoteCommandCenter commands;
    MediaKeyManager manager{{nowPlaying, commands}};
};

TEST_F(MprisBusTest, MethodCallsRunThePagesCommandsAndTheSeek) {
    std::vector<float> seeks;
    manager.setBlockOfChangePlaybackPosition([&](float seconds) { seeks.push_back(seconds); });
    setSong(PlayingInfo::kStatusPlaying, "Singer - Song", "Singer");
    report(61'500, 200'000);

    for (const char* method : {"PlayPause", "Next", "Previous", "Play", "Pause", "Stop"}) {
        EXPECT_NE(callPlayer(method), "") << method;
    }
    EXPECT_NE(callPlayer("OpenUri", {"string:file:///tmp/x.mp3"}), "");
    EXPECT_EQ(shell->calls, (Calls{"pause", "playNext", "playPre", "play", "pause"}));

    const std::string track = "objpath:" + manager.busAdapter()->trackId();
    EXPECT_NE(callPlayer("SetPosition", {track, "int64:30500000"}), "");
    EXPECT_NE(callPlayer("SetPosition", {"objpath:/org/plimo/track/0", "int64:1000000"}), "");  // stale
    EXPECT_NE(callPlayer("SetPosition", {track, "int64:-1"}), "");
    EXPECT_NE(callPlayer("Seek", {"int64:5000000"}), "");     // from the published 61 s
    EXPECT_NE(callPlayer("Seek", {"int64:-100000000"}), "");  // not below the start
    EXPECT_EQ(seeks, (std::vector<float>{30.5f, 66.0f, 0.0f}));
}

TEST_F(MprisBusTest, PropertiesShowThePublishedSong) {
    setSong(PlayingInfo::kStatusPlaying, "Singer - Song", "Singer");
    report(61'900, 200'000);

    const std::string metadata = getProperty(kPlayer, "Metadata");
    EXPECT_TRUE(std::regex_search(metadata, std::regex(R"("xesam:title"\s+variant\s+string "Singer - Song")")))
        << metadata;
    EXPECT_TRUE(
        std::regex_search(metadata, std::regex(R"("xesam:artist"\s+variant\s+array \[\s+string "Singer"\s+\])")))
        << metadata;
    EXPECT_TRUE(std::regex_search(metadata, std::regex(R"("mpris:length"\s+variant\s+int64 200000000)"))) << metadata;
    EXPECT_NE(metadata.find("object path \"" + manager.busAdapter()->trackId() + "\""), std::string::npos);
    EXPECT_NE(getProperty(kPlayer, "PlaybackStatus").find("string \"Playing\""), std::string::npos);
    EXPECT_NE(getProperty(kPlayer, "Position").find("int64 61000000"), std::string::npos);
    EXPECT_NE(getProperty(kPlayer, "Rate").find("double 1"), std::string::npos);
    EXPECT_NE(getProperty(kPlayer, "CanSeek").find("boolean true"), std::string::npos);
    EXPECT_NE(getProperty("org.mpris.MediaPlayer2", "Identity").find("string \"Plimo\""), std::string::npos);
    EXPECT_NE(getProperty("org.mpris.MediaPlayer2", "CanRaise").find("boolean false"), std::string::npos);

    // A new song gets a new track id; a pause shows at once.
    const std::string firstTrack = manager.busAdapter()->trackId();
    setSong(PlayingInfo::kStatusPlaying, "Other - Tune", "Other");
    report(0, 100'000);
    EXPECT_NE(manager.busAdapter()->trackId(), firstTrack);
    plat::NotificationCenter::defaultCenter().post(kZQAudioPlayerPlayStatusChangedNotification, {},
                                                   Value{{"playerStatus", playerStatusNumber(PlayerStatus::Paused)}});
    EXPECT_NE(getProperty(kPlayer, "PlaybackStatus").find("string \"Paused\""), std::string::npos);
}

TEST_F(MprisBusTest, PropertiesChangedGoesOutOncePerRealChange) {
    test::ChildProcess monitor(
        {"dbus-monitor", "--session",
         "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'"});
    // The monitor is listening once it sees a marker of the test's own.
    const auto marker = [&](const std::string& word) {
        return bus.call({"dbus-send", "--session", "--type=signal", "/marker",
                         "org.freedesktop.DBus.Properties.PropertiesChanged", "string:" + word});
    };
    ASSERT_TRUE(test::waitUntil([&] {
        marker("marker-ready");
        return monitor.readUntil("\"marker-ready\"", std::chrono::milliseconds(200));
    }, test::scaled(std::chrono::seconds(20))));

    setSong(PlayingInfo::kStatusPlaying, "Singer - Song", "Singer");
    for (int tick = 0; tick < 48; ++tick) report(1000.0 + tick * 41.7, 200'000);  // two seconds of reports
    plat::NotificationCenter::defaultCenter().post(kZQAudioPlayerPlayStatusChangedNotification, {},
                                                   Value{{"playerStatus", playerStatusNumber(PlayerStatus::Paused)}});
    for (int tick = 0; tick < 24; ++tick) report(3000.0 + tick * 41.7, 200'000);
    setSong(PlayingInfo::kStatusPlaying, "Other - Tune", "Other");
    report(0, 100'000);
    // A reply goes out after the signals sent before it on the same connection.
    ASSERT_NE(getProperty(kPlayer, "PlaybackStatus"), "");
    marker("marker-finish");
    ASSERT_TRUE(monitor.readUntil("\"marker-finish\"", test::scaled(std::chrono::seconds(20))));

    const std::string& seen = monitor.output();
    // Metadata: the first song, then the second; status: playing, paused, playing.
    EXPECT_EQ(count(seen, "string \"Metadata\""), 2u) << seen;
    EXPECT_EQ(count(seen, "string \"PlaybackStatus\""), 3u) << seen;
    EXPECT_EQ(count(seen, "string \"Position\""), 0u) << seen;
}

}  // namespace
