/*
 * Runs the media key manager against a private session bus and checks it from outside with
 * dbus-send, playerctl and dbus-monitor, as a desktop would use it. Calls arrive at the bus
 * adapter and end as page commands, seeks, volume changes, settings or requests to the application
 * object. In the other direction, player notifications and hub values become properties and change
 * signals. The bus must be running before the manager starts to listen, or there is no adapter.
 * Much of the state is shared by the process, such as the song, the volume and the play mode, so
 * the tests and fixtures put it back.
 */
#include "PrivateSessionBus.h"
#include "RecordingPlayerShell.h"
#include "foundation/config/DefaultConfig.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/nowplaying/MprisAdapter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/view/Application.h"
#include "player/keys/MediaKeyManager.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <tuple>
#include <utility>

namespace {

using plat::Value;
using Calls = std::vector<std::string>;

// The interface that callPlayer puts before method names and that most property reads name.
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

// Counts matches that do not overlap, since the search goes on behind each match: "aa" is found
// twice in "aaaa". The searched text must not be empty, because the position would then never move
// on.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

/// Notes what the desktop asks of the application object.
class RecordingDelegate final : public plat::ApplicationDelegate {
public:
    // Answers true whatever the flag says; only the request itself is noted.
    bool applicationShouldHandleReopen(bool) override {
        calls.emplace_back("reopen");
        return true;
    }
    bool applicationOpenFile(const std::filesystem::path& path) override {
        calls.push_back("open " + path.string());
        return true;
    }
    Calls calls;
};

/// dbus-monitor on the session bus's property-change signals. Marker signals
/// of the test's own tell when it listens and when it has seen everything
/// sent before.
class PropertyChanges {
public:
    // A signal sent before the monitor has subscribed is lost. The marker is therefore sent again
    // on each try, with 200 ms to show up, until the monitor prints it once.
    explicit PropertyChanges(const test::PrivateSessionBus& bus)
        : bus_(bus),
          monitor_({"dbus-monitor", "--session",
                    "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'"}) {
        listening_ = test::waitUntil(
            [&] {
                mark("marker-ready");
                return monitor_.readUntil("\"marker-ready\"", std::chrono::milliseconds(200));
            },
            test::scaled(std::chrono::seconds(20)));
        EXPECT_TRUE(listening_) << "dbus-monitor did not start listening";
    }

    /// What the monitor saw up to an end marker; empty when it never came.
    std::string seenSoFar() {
        if (!listening_) return {};
        // The bus hands its messages to the monitor in order, so everything it had accepted before
        // this marker is in the output once the marker appears. Signals still on their way from
        // the adapter are not covered; tests first wait for a reply from it.
        mark("marker-finish");
        if (!monitor_.readUntil("\"marker-finish\"", test::scaled(std::chrono::seconds(20)))) return {};
        return monitor_.output();
    }

private:
    // The marker uses the interface and member the monitor filters for, otherwise it would be held
    // back. It goes out under a path of its own, with the word as its only argument.
    void mark(const std::string& word) const {
        bus_.call({"dbus-send", "--session", "--type=signal", "/marker",
                   "org.freedesktop.DBus.Properties.PropertiesChanged", "string:" + word});
    }

    // Held by reference, so the bus must outlive this object; in the tests it is a member of the
    // fixture and this a local.
    const test::PrivateSessionBus& bus_;
    test::ChildProcess monitor_;
    bool listening_ = false;
};

class MprisBusTest : public ::testing::Test {
protected:
    // The adapter is made when listening starts, so the bus is checked first. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(bus.started()) << "no dbus-daemon";
        manager.listenToMediakey();
        ASSERT_NE(manager.busAdapter(), nullptr);
    }
    // Song and previous state are kept in shared objects and would otherwise decide the
    // capabilities seen by the next test.
    void TearDown() override {
        setSong(PlayingInfo::kStatusStopped, "", "");
        setPreState(0);
    }

    /// A song with a hash is one the page has loaded.
    static void setSong(std::uint64_t status, std::string songName, std::string singer) {
        const auto& info = PlayingInfo::shared();
        std::lock_guard lock(*info);
        info->playStatus = status;
        // This line has to stay above the move of songName, which may leave the string empty. An
        // empty name clears the hash and so stands for no song loaded.
        info->songHash = songName.empty() ? "" : "0123456789abcdef0123456789abcdef";
        info->songName = std::move(songName);
        info->singerName = std::move(singer);
    }
    /// The page's word on a previous song (12/4 "pre"), as the hub gets it.
    static void setPreState(std::int64_t state) {
        AppNotifyCenter::shared().updateValue(Value(state), "preState", HubValueKind::PlayAttribute, true);
    }
    // Both times are in milliseconds, while the bus speaks of microseconds.
    static void report(double positionMs, double durationMs) {
        plat::NotificationCenter::defaultCenter().post(kZQAudioPlayerPlayNotification, {},
                                                       Value{{"position", positionMs}, {"duration", durationMs}});
    }

    /// A method of the player interface, as a desktop's media keys call it.
    std::string callPlayer(const std::string& method, std::vector<std::string> arguments = {}) const {
        // With --print-reply the tool waits for the answer, so the method has been handled when
        // the call returns. A refused call gives an empty string, which is how the tests tell an
        // error from a reply.
        std::vector<std::string> argv{"dbus-send",
                                      "--session",
                                      "--print-reply",
                                      std::string("--dest=") + plat::MprisAdapter::kBusName,
                                      plat::MprisAdapter::kObjectPath,
                                      std::string(kPlayer) + "." + method};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return bus.call(argv);
    }
    // Gives the exit code as well as the output, for commands that print nothing when they
    // succeed.
    test::ProcessResult playerctl(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"playerctl", "-p", "plimo"});
        return bus.run(arguments);
    }
    std::string getProperty(const std::string& interface, const std::string& property) const {
        return bus.call({"dbus-send", "--session", "--print-reply",
                         std::string("--dest=") + plat::MprisAdapter::kBusName, plat::MprisAdapter::kObjectPath,
                         "org.freedesktop.DBus.Properties.Get", "string:" + interface, "string:" + property});
    }

    // Declared first, so the bus is up before the manager is made and goes away after it.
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
    // Publishes the song, which gives it the track id read below, and its position: 61,500 ms is
    // cut to 61 s.
    report(61'500, 200'000);

    for (const char* method : {"PlayPause", "Next", "Previous", "Play", "Pause"}) {
        EXPECT_NE(callPlayer(method), "") << method;
    }
    // The status stays at playing throughout, because the shell only records. That is why
    // PlayPause, sent first, came out as "pause".
    EXPECT_EQ(shell->calls, (Calls{"pause", "playNext", "playPre", "play", "pause"}));

    // SetPosition counts only for the track that is current. Another id or a negative position
    // still gets a normal reply but causes no seek.
    const std::string track = "objpath:" + manager.busAdapter()->trackId();
    EXPECT_NE(callPlayer("SetPosition", {track, "int64:30500000"}), "");
    EXPECT_NE(callPlayer("SetPosition", {"objpath:/org/plimo/track/0", "int64:1000000"}), "");  // stale
    EXPECT_NE(callPlayer("SetPosition", {track, "int64:-1"}), "");
    EXPECT_NE(callPlayer("Seek", {"int64:5000000"}), "");     // from the published 61 s
    EXPECT_NE(callPlayer("Seek", {"int64:-100000000"}), "");  // not below the start
    // 30,500,000 µs is 30.5 s. Five seconds forward from the published 61 s gives 66, not 66.5,
    // and going back 100 s stops at 0.
    EXPECT_EQ(seeks, (std::vector<float>{30.5f, 66.0f, 0.0f}));
}

TEST_F(MprisBusTest, PropertiesShowThePublishedSong) {
    setSong(PlayingInfo::kStatusPlaying, "Singer - Song", "Singer");
    report(61'900, 200'000);

    const std::string metadata = getProperty(kPlayer, "Metadata");
    // The pattern allows any white space between the parts, since dbus-send breaks and indents its
    // output.
    EXPECT_TRUE(std::regex_search(metadata, std::regex(R"("xesam:title"\s+variant\s+string "Singer - Song")")))
        << metadata;
    EXPECT_TRUE(
        std::regex_search(metadata, std::regex(R"("xesam:artist"\s+variant\s+array \[\s+string "Singer"\s+\])")))
        << metadata;
    EXPECT_TRUE(std::regex_search(metadata, std::regex(R"("mpris:length"\s+variant\s+int64 200000000)"))) << metadata;
    EXPECT_NE(metadata.find("object path \"" + manager.busAdapter()->trackId() + "\""), std::string::npos);
    EXPECT_NE(getProperty(kPlayer, "PlaybackStatus").find("string \"Playing\""), std::string::npos);
    // 61,900 ms is published as 61 whole seconds, so the bus shows 61,000,000 µs and not
    // 61,900,000.
    EXPECT_NE(getProperty(kPlayer, "Position").find("int64 61000000"), std::string::npos);
    EXPECT_NE(getProperty(kPlayer, "Rate").find("double 1"), std::string::npos);
    EXPECT_NE(getProperty(kPlayer, "CanSeek").find("boolean true"), std::string::npos);
    EXPECT_NE(getProperty("org.mpris.MediaPlayer2", "Identity").find("string \"Plimo\""), std::string::npos);
    EXPECT_NE(getProperty("org.mpris.MediaPlayer2", "CanRaise").find("boolean true"), std::string::npos);

    // A new song gets a new track id; a pause shows at once.
    const std::string firstTrack = manager.busAdapter()->trackId();
    setSong(PlayingInfo::kStatusPlaying, "Other - Tune", "Other");
    report(0, 100'000);
    // Both songs carry the same hash in this fixture, so the new id comes from what was published,
    // not from the hash.
    EXPECT_NE(manager.busAdapter()->trackId(), firstTrack);
    plat::NotificationCenter::defaultCenter().post(kZQAudioPlayerPlayStatusChangedNotification, {},
                                                   Value{{"playerStatus", playerStatusNumber(PlayerStatus::Paused)}});
    EXPECT_NE(getProperty(kPlayer, "PlaybackStatus").find("string \"Paused\""), std::string::npos);
}

TEST_F(MprisBusTest, PropertiesChangedGoesOutOncePerRealChange) {
    // Must listen before the first change, because the counts below include the first song.
    PropertyChanges changes(bus);

    setSong(PlayingInfo::kStatusPlaying, "Singer - Song", "Singer");
    // The positions run from 1000 to about 2960 ms, so the published second changes from 1 to 2 on
    // the way. Clients are not told of that: Position is read on demand and must not appear in a
    // signal.
    for (int tick = 0; tick < 48; ++tick) report(1000.0 + tick * 41.7, 200'000);  // two seconds of reports
    plat::NotificationCenter::defaultCenter().post(kZQAudioPlayerPlayStatusChangedNotification, {},
                                                   Value{{"playerStatus", playerStatusNumber(PlayerStatus::Paused)}});
    // The song's status is still playing, so the first of these reports turns the state from
    // paused to playing, which is the third status signal. The second song then starts in the same
    // state and adds none.
    for (int tick = 0; tick < 24; ++tick) report(3000.0 + tick * 41.7, 200'000);
    setSong(PlayingInfo::kStatusPlaying, "Other - Tune", "Other");
    report(0, 100'000);
    // A reply goes out after the signals sent before it on the same connection.
    ASSERT_NE(getProperty(kPlayer, "PlaybackStatus"), "");
    const std::string seen = changes.seenSoFar();
    ASSERT_FALSE(seen.empty()) << "the monitor saw no end marker";
    // Metadata: the first song, then the second; status: playing, paused, playing.
    EXPECT_EQ(count(seen, "string \"Metadata\""), 2u) << seen;
    EXPECT_EQ(count(seen, "string \"PlaybackStatus\""), 3u) << seen;
    EXPECT_EQ(count(seen, "string \"Position\""), 0u) << seen;
}

}  // namespace

namespace {

// The flags in the order in which capabilities() fills them. The defaulted comparison lets a test
// check all five at once.
struct Capabilities {
    bool play, pause, seek, next, previous;
    bool operator==(const Capabilities&) const = default;
};

class MprisControlsTest : public MprisBusTest {
protected:
    // Besides the bus, these tests need a receiver for what the desktop asks of the application.
    // It is installed after the base fixture is up.
    void SetUp() override {
        MprisBusTest::SetUp();
        plat::Application::shared().setDelegate(delegate);
        // The handler keeps a pointer to this fixture, so TearDown has to remove it before the
        // fixture is gone.
        plat::Application::shared().setURLEventHandler(
            [this](const std::optional<std::string>& url) { urls.push_back(url.value_or("(none)")); });
    }
    void TearDown() override {
        plat::Application::shared().setURLEventHandler(nullptr);
        plat::Application::shared().setDelegate(nullptr);
        // Full volume is where the tests start from: RequiredPropertiesAreThere expects 1.000000
        // from the shared player without setting it first.
        ZQAudioPlayer::shared()->setVolume(1.0f);
        MprisBusTest::TearDown();
    }
    // A failed call gives an empty answer, which would read as false. The check above the return
    // reports it as a failure of its own.
    bool flag(const std::string& property) const {
        const std::string answer = getProperty(kPlayer, property);
        EXPECT_NE(answer, "") << property;
        return answer.find("boolean true") != std::string::npos;
    }
    Capabilities capabilities() const {
        return {flag("CanPlay"), flag("CanPause"), flag("CanSeek"), flag("CanGoNext"), flag("CanGoPrevious")};
    }
    // setSong only writes the fields. The notification sent here is what makes the manager look at
    // them.
    static void postStatus(PlayerStatus status) {
        plat::NotificationCenter::defaultCenter().post(kZQAudioPlayerPlayStatusChangedNotification, {},
                                                       Value{{"playerStatus", playerStatusNumber(status)}});
    }

    const std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    Calls urls;
};

TEST_F(MprisControlsTest, RequiredPropertiesAreThere) {
    EXPECT_EQ(playerctl({"volume"}).output, "1.000000\n");
    for (const char* rate : {"Rate", "MinimumRate", "MaximumRate"}) {
        EXPECT_NE(getProperty(kPlayer, rate).find("double 1"), std::string::npos) << rate;
    }
    EXPECT_TRUE(flag("CanControl"));
    // The schemes are checked as one run in a fixed order, the types below just for being there.
    const std::string schemes = getProperty("org.mpris.MediaPlayer2", "SupportedUriSchemes");
    EXPECT_TRUE(std::regex_search(schemes, std::regex(R"(string "file"\s+string "http"\s+string "https")"))) << schemes;
    const std::string types = getProperty("org.mpris.MediaPlayer2", "SupportedMimeTypes");
    for (const char* type : {"audio/mpeg", "audio/flac", "audio/ogg", "audio/x-ms-wma"}) {
        EXPECT_NE(types.find(std::string("\"") + type + "\""), std::string::npos) << type;
    }
}

TEST_F(MprisControlsTest, CanFollowTheSongTheLengthAndThePagesPreviousState) {
    EXPECT_EQ(capabilities(), (Capabilities{false, false, false, false, false})) << "nothing loaded";

    setSong(PlayingInfo::kStatusStopped, "Singer - Song", "Singer");
    // The song has been written but no report has come, so its length is unknown and seeking stays
    // off while the other controls turn on.
    postStatus(PlayerStatus::Buffering);
    EXPECT_EQ(capabilities(), (Capabilities{true, true, false, true, true})) << "loaded, length unknown";

    // The song is not playing, so this report publishes no song information, yet its length is
    // still taken and turns seeking on.
    report(0, 200'000);
    EXPECT_EQ(capabilities(), (Capabilities{true, true, true, true, true})) << "length reported";

    // -1 is the page's word that there is no previous song. With 0, as before, and with 1 going
    // back stays possible.
    setPreState(-1);
    EXPECT_EQ(capabilities(), (Capabilities{true, true, true, true, false})) << "first of the list";
    setPreState(1);
    EXPECT_TRUE(flag("CanGoPrevious"));

    // Clearing the name clears the hash too. With no song loaded, all five go off, whatever the
    // page last said about a previous song.
    setSong(PlayingInfo::kStatusStopped, "", "");
    postStatus(PlayerStatus::Stopped);
    EXPECT_EQ(capabilities(), (Capabilities{false, false, false, false, false})) << "stopped";
}

TEST_F(MprisControlsTest, StopForgetsTheSongThroughThePlayer) {
    setSong(PlayingInfo::kStatusPlaying, "Singer - Song", "Singer");
    postStatus(PlayerStatus::Playing);
    ASSERT_TRUE(flag("CanPlay"));
    ASSERT_EQ(playerctl({"stop"}).exitCode, 0);
    // The stop is passed on to the player, so the cleared hash is waited for and not expected at
    // once. The lock is taken anew at each look, which leaves the player room to write.
    EXPECT_TRUE(test::waitUntil([] {
        const auto& info = PlayingInfo::shared();
        std::lock_guard lock(*info);
        return info->songHash.empty();
    }));
    // The adapter's flag follows separately. This wait turns the main run loop at each try, so
    // that work queued there can be done.
    EXPECT_TRUE(test::waitUntil([&] {
        plat::RunLoop::main().runOnce();
        return !manager.busAdapter()->capabilities().canPlay;
    }));
}

TEST_F(MprisControlsTest, VolumeGoesBothWaysThroughThePlayer) {
    ASSERT_EQ(playerctl({"volume", "0.5"}).exitCode, 0);
    EXPECT_FLOAT_EQ(ZQAudioPlayer::shared()->getVolume(), 0.5f);
    EXPECT_EQ(playerctl({"volume"}).output, "0.500000\n");

    ZQAudioPlayer::shared()->setVolume(0.25f);  // a hot key or the page
    EXPECT_NE(getProperty(kPlayer, "Volume").find("double 0.25"), std::string::npos);

    // Outside the range: the nearest end; not a number: refused.
    const auto setVolume = [&](const std::string& value) {
        // Sets the property directly through dbus-send, so that values outside the range and "nan"
        // reach the adapter exactly as written.
        return bus.run({"dbus-send", "--session", "--print-reply",
                        std::string("--dest=") + plat::MprisAdapter::kBusName, plat::MprisAdapter::kObjectPath,
                        "org.freedesktop.DBus.Properties.Set", std::string("string:") + kPlayer, "string:Volume",
                        "variant:double:" + value});
    };
    // -0.5 ends at 0 and 7 at 1, both with a normal reply. "nan" has no nearest end, so the call
    // fails and the volume stays at the 1 set before.
    EXPECT_EQ(setVolume("-0.5").exitCode, 0);
    EXPECT_FLOAT_EQ(ZQAudioPlayer::shared()->getVolume(), 0.0f);
    EXPECT_EQ(setVolume("7").exitCode, 0);
    EXPECT_FLOAT_EQ(ZQAudioPlayer::shared()->getVolume(), 1.0f);
    EXPECT_NE(setVolume("nan").exitCode, 0);
    EXPECT_FLOAT_EQ(ZQAudioPlayer::shared()->getVolume(), 1.0f);
}

TEST_F(MprisControlsTest, LoopAndShuffleFollowAndSetThePlayModeSetting) {
    auto& hub = AppNotifyCenter::shared();
    // The settings live in a file; kept for the process, which may save late.
    static const test::TempDir settings;
    hub.readConfigFile(settings / "config.plist", DefaultConfig::defaultConfig(settings / "config.plist"));
    // Mode number and order flag go in as one value, so no reader sees a new number with the old
    // flag.
    const auto setMode = [&](std::int64_t number, bool inOrder) {
        hub.updateValue(Value{{"PlayMode", number}, {"PlayInOrder", inOrder}}, "Base", HubValueKind::Settings, true);
    };
    using Mode = std::pair<std::int64_t, bool>;
    const auto stored = [&] {
        return Mode(hub.dataForSection("Base", "PlayMode").toInt(0),
                    hub.dataForSection("Base", "PlayInOrder").toBool());
    };
    // The settings as the page or the mode button leave them show on the bus.
    const std::tuple<std::int64_t, bool, const char*, const char*> shown[] = {
        {1, false, "Track\n", "Off\n"},
        {2, false, "Playlist\n", "On\n"},
        {0, true, "None\n", "Off\n"},
        {0, false, "Playlist\n", "Off\n"},
    };
    // Two settings map to two properties: mode 1 repeats the track and mode 2 shuffles. Mode 0
    // goes through the list, and there the order flag decides between ending after it, None, and
    // starting again, Playlist.
    for (const auto& [number, inOrder, loop, shuffle] : shown) {
        setMode(number, inOrder);
        EXPECT_EQ(playerctl({"loop"}).output, loop) << number << inOrder;
        EXPECT_EQ(playerctl({"shuffle"}).output, shuffle) << number << inOrder;
    }

    // And the desktop's choices are stored there, for the pages to follow.
    ASSERT_EQ(playerctl({"loop", "Track"}).exitCode, 0);
    EXPECT_EQ(stored(), Mode(1, false));
    // From here each step builds on the one before. Shuffle replaces the track loop, moving the
    // stored pair from (1, false) to (2, false).
    ASSERT_EQ(playerctl({"shuffle", "On"}).exitCode, 0);
    EXPECT_EQ(stored(), Mode(2, false));
    // Shuffling goes through the list already.
    ASSERT_EQ(playerctl({"loop", "Playlist"}).exitCode, 0);
    EXPECT_EQ(stored(), Mode(2, false));
    ASSERT_EQ(playerctl({"shuffle", "Off"}).exitCode, 0);
    // Switching shuffle off leads to the repeated list, not back to the track loop that was set
    // before shuffling.
    EXPECT_EQ(stored(), Mode(0, false));
    ASSERT_EQ(playerctl({"loop", "None"}).exitCode, 0);
    EXPECT_EQ(stored(), Mode(0, true));
    EXPECT_EQ(playerctl({"loop"}).output, "None\n");
    // The hub is shared by the process, so the mode goes back to the repeated list.
    setMode(0, false);
}

TEST_F(MprisControlsTest, PlayPauseAndMetadataThroughPlayerctl) {
    setSong(PlayingInfo::kStatusPlaying, "Singer - Song", "Singer");
    report(12'000, 200'000);
    ASSERT_EQ(playerctl({"play-pause"}).exitCode, 0);
    // The recorded "pause" changes nothing in the player, so the test plays its part: it stores
    // the paused status before the second press, which then has to send "play".
    setSong(PlayingInfo::kStatusPaused, "Singer - Song", "Singer");
    postStatus(PlayerStatus::Paused);
    ASSERT_EQ(playerctl({"play-pause"}).exitCode, 0);
    EXPECT_EQ(shell->calls, (Calls{"pause", "play"}));

    EXPECT_EQ(playerctl({"metadata", "--format", "{{artist}}|{{title}}|{{mpris:length}}"}).output,
              "Singer|Singer - Song|200000000\n");
}

TEST_F(MprisControlsTest, OpenUriTakesLocalFilesAndWebAddressesOnly) {
    const test::TempDir folder;
    // The space and the # must be escaped in a URI, as %20 and %23. Without that the # would start
    // a fragment and cut the name short.
    const std::filesystem::path song = folder.path() / "a song #1.flac";
    // The file has to exist, as a URI for a file that is not there is refused below.
    std::ofstream(song) << "fLaC";

    ASSERT_EQ(playerctl({"open", song.string()}).exitCode, 0);  // playerctl makes the URI
    ASSERT_NE(callPlayer("OpenUri", {"string:file://localhost" + folder.path().string() + "/a%20song%20%231.flac"}),
              "");
    ASSERT_NE(callPlayer("OpenUri", {"string:https://music.example/song?id=1"}), "");
    // Both spellings, the one playerctl makes and the one with localhost as host, are decoded to
    // the same plain path. The web address goes unchanged to the URL handler instead.
    EXPECT_EQ(delegate->calls, (Calls{"open " + song.string(), "open " + song.string()}));
    EXPECT_EQ(urls, (Calls{"https://music.example/song?id=1"}));

    // Refused with an error, and nothing reaches the application.
    for (const std::string& uri : std::vector<std::string>{
             "file://" + folder.path().string() + "/missing.mp3", "file://other-host/a.mp3",
             "file://" + folder.path().string(), "ftp://music.example/a.mp3", "http:///nohost", "not a uri", ""}) {
        // The rows are a file that does not exist, a file on another host, a folder, a scheme not
        // on offer, a web address without a host, text that is no URI, and an empty string.
        EXPECT_EQ(callPlayer("OpenUri", {"string:" + uri}), "") << uri;
    }
    EXPECT_EQ(delegate->calls.size(), 2u);
    EXPECT_EQ(urls.size(), 1u);
}

TEST_F(MprisControlsTest, RaiseReopensTheMainWindowThroughTheApplication) {
    // Raise belongs to the root interface, so callPlayer, which names the player interface, cannot
    // be used here.
    ASSERT_NE(
        bus.call({"dbus-send", "--session", "--print-reply", std::string("--dest=") + plat::MprisAdapter::kBusName,
                  plat::MprisAdapter::kObjectPath, "org.mpris.MediaPlayer2.Raise"}),
        "");
    EXPECT_EQ(delegate->calls, (Calls{"reopen"}));
}

TEST_F(MprisControlsTest, ChangesOfVolumeAndControlsAreSignalled) {
    PropertyChanges changes(bus);

    // The volume starts at 1, so this is a real change and the only one to be signalled.
    ASSERT_EQ(playerctl({"volume", "0.5"}).exitCode, 0);
    ZQAudioPlayer::shared()->setVolume(0.5f);  // no change, no signal
    setSong(PlayingInfo::kStatusPlaying, "Singer - Song", "Singer");
    for (int tick = 0; tick < 24; ++tick) report(1000.0 + tick * 41.7, 200'000);
    // The first call takes CanGoPrevious from true to false; the second repeats the value and must
    // stay silent.
    setPreState(-1);
    setPreState(-1);
    // Waits for a reply from the adapter, so that its earlier signals have reached the bus before
    // the end marker is sent.
    ASSERT_NE(getProperty(kPlayer, "Volume"), "");
    const std::string seen = changes.seenSoFar();
    ASSERT_FALSE(seen.empty()) << "the monitor saw no end marker";
    EXPECT_EQ(count(seen, "string \"Volume\""), 1u) << seen;
    EXPECT_TRUE(std::regex_search(seen, std::regex(R"("Volume"\s+variant\s+double 0.5)"))) << seen;
    // Loaded with its length: all five at once; then the page's first song.
    EXPECT_EQ(count(seen, "string \"CanPlay\""), 1u) << seen;
    EXPECT_EQ(count(seen, "string \"CanSeek\""), 1u) << seen;
    // Once as true when the song was loaded, once as false after the page's word. CanPlay and
    // CanSeek changed only with the loading.
    EXPECT_EQ(count(seen, "string \"CanGoPrevious\""), 2u) << seen;
}

}  // namespace
