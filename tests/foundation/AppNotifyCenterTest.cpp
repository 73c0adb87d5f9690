/*
 * Drives the settings and notification hub from outside: values enter through updateValue, the
 * fake player's observables or posted notifications, and come out as stored values, listener calls
 * or a property list on disk. The fixture registers one listener but leaves the settings unloaded,
 * so a test that needs them calls loadSettings first. Saves are put off on the main run loop; a
 * test either moves a manual clock and turns the loop, or calls stop to have the file written at
 * once. The notification center, the run loop and the log appender are shared by the whole
 * process, while the hub and its folder belong to one test.
 */
#include "foundation/config/DefaultConfig.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "foundation/log/LogAppender.h"
#include "platform/files/PropertyListFile.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/value/Json.h"

#include "LogFolder.h"
#include "platform/files/AtomicFile.h"
#include "support/ManualClockScope.h"
#include "support/ScopedTmpfs.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

using plat::Value;

namespace {

// Tests act on the hub by setting the two observables. The plain fields are only read back through
// the getters, so a test fills them in before it sets a status, because the hub looks at them
// while it handles that change.
class FakePlayer : public HubPlayer {
public:
    plat::Observable<float>& volume() override { return volume_; }
    plat::Observable<PlayerStatus>& playerStatus() override { return status_; }
    std::int64_t streamErrorCode() const override { return streamError; }
    std::int64_t subPlayError() const override { return subError; }
    CurrentSongFacts currentSong() const override { return song; }

    std::int64_t streamError = 0, subError = 0;
    CurrentSongFacts song;

private:
    plat::Observable<float> volume_{0.5f};
    plat::Observable<PlayerStatus> status_{PlayerStatus::PipelineBuilt};
};

// Flattens each lookup into strings so that a test can compare a whole call with one vector. The
// completion is noted as present or not and is never run, so nothing comes back to the hub from
// here.
class RecordingLyrics : public HubLyricLookup {
public:
    void getLyricWithKeyword(const std::string& keyword, std::int64_t duration, const std::string& hash, bool isManual,
                             std::function<void(const Value&)> completion) override {
        calls.push_back(
            {keyword, std::to_string(duration), hash, isManual ? "manual" : "auto", completion ? "handler" : "none"});
    }
    std::vector<std::vector<std::string>> calls;
};

// Puts all four callbacks into one list, in the order of arrival, so tests can check the kind, the
// order and the total count together. The flag given at construction decides whether the hub
// treats the listener as a page delegate.
class Listener : public AppNotifyDelegate {
public:
    explicit Listener(bool web = false) : web_(web) {}
    void notifyConfig(const std::string& key, const Value& value) override { heard.push_back({"config", key, value}); }
    void notifyPlay(const std::string& key, const Value& value) override { heard.push_back({"play", key, value}); }
    void notifyDownload(const std::string& key, const Value& value) override {
        heard.push_back({"download", key, value});
    }
    void notifyNetWork(const std::string& key, const Value& value) override {
        heard.push_back({"network", key, value});
    }
    bool isWebViewWebSuperCallDelegate() const override { return web_; }

    struct Heard {
        std::string kind, key;
        Value value;
    };
    std::vector<Heard> heard;

private:
    bool web_;
};

// Carries no data because only its identity matters: PlayStatusRule checks that the very same
// object comes back out of the hub.
class Song : public plat::Object {};

// The two hashes differ on purpose, so a record shows which one the hub took: progress records are
// expected to carry P2PHASH and success records FILEHASH.
class DownloadTask : public HubDownloadTask {
public:
    std::string fileHash() const override { return "FILEHASH"; }
    std::uint64_t fileSize() const override { return 4096; }
    std::string savePath() const override { return "/music/a.mp3"; }
    std::optional<Progress> downloadingInfo() const override { return progress; }
    std::string p2pHash() const override { return "P2PHASH"; }
    // 0.25 and 300 come back as the record's progress and speed. A test resets this to play a task
    // that has no progress to tell.
    std::optional<Progress> progress = Progress{0.25f, 4096, 300};
};

class AppNotifyCenterTest : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, so player and lyrics must stay declared
    // above hub, which receives both. The listener has to be kept here as well, since the hub does
    // not keep it alive.
    AppNotifyCenterTest()
        : player(std::make_shared<FakePlayer>()),
          lyrics(std::make_shared<RecordingLyrics>()),
          hub(AppNotifyCenter::Services{player, lyrics}),
          listener(std::make_shared<Listener>()) {
        hub.addNotifyWithDelegate(listener);
    }
    // Kept out of the constructor because one test needs a hub whose settings were never loaded.
    // The file does not exist at first, so the values come from the defaults.
    void loadSettings() {
        hub.readConfigFile(dir / "config.plist", DefaultConfig::defaultConfig(dir / "config.plist"));
    }
    // Reaches the hub only through the default notification center. Tests check the outcome on the
    // next line, so they count on the delivery being finished when this returns.
    void post(const char* name, Value userInfo) {
        plat::NotificationCenter::defaultCenter().post(name, {}, std::move(userInfo));
    }

    // Declared first and therefore destroyed last, so the folder is still there while the hub is
    // being torn down.
    test::TempDir dir;
    std::shared_ptr<FakePlayer> player;
    std::shared_ptr<RecordingLyrics> lyrics;
    AppNotifyCenter hub;
    std::shared_ptr<Listener> listener;
};

// A save puts a new file in place by renaming, so a changed inode reveals a write even when the
// content is the same. Gives 0 when the file cannot be examined.
ino_t inodeOf(const std::filesystem::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST_F(AppNotifyCenterTest, KindsStoreAndNotify) {
    loadSettings();
    hub.updateValue(Value(12.5), "playPosition", HubValueKind::PlayAttribute, true);
    hub.updateValue(Value{{"status", 1}}, "NetWork", HubValueKind::Network, true);
    // 7 stands for a kind the hub does not handle. Such a value must be neither kept nor
    // announced, which is why the listener count below is two after three updates.
    hub.updateValue(Value(1), "odd", static_cast<HubValueKind>(7), true);
    EXPECT_EQ(hub.dataForKey("playPosition", HubValueKind::PlayAttribute), Value(12.5));
    // Network values are passed on to listeners and not kept.
    EXPECT_TRUE(hub.dataForKey("NetWork", HubValueKind::Network).isAbsent());
    EXPECT_TRUE(hub.dataForKey("odd", HubValueKind::DownloadRecord).isAbsent());
    ASSERT_EQ(listener->heard.size(), 2u);
    EXPECT_EQ(listener->heard[0].kind, "play");
    EXPECT_EQ(listener->heard[1].kind, "network");

    // An update to a section is merged into it rather than replacing it: fontSize becomes 20 while
    // color keeps its default.
    hub.updateValue(Value{{"fontSize", 20}}, "Lyric", HubValueKind::Settings, true);
    EXPECT_EQ(hub.dataForSection("Lyric", "fontSize"), Value(20));
    EXPECT_EQ(hub.dataForKey("Lyric", HubValueKind::Settings)["color"], Value("4cf0ff"));
    EXPECT_EQ(listener->heard.back().kind, "config");
}

TEST_F(AppNotifyCenterTest, SettingsBeforeLoadingAreDropped) {
    hub.updateValue(Value{{"fontSize", 20}}, "Lyric", HubValueKind::Settings, true);
    EXPECT_TRUE(hub.dataForSection("Lyric", "fontSize").isAbsent());
    EXPECT_TRUE(hub.dataForKey("Lyric", HubValueKind::Settings).isAbsent());
    loadSettings();
    // The default 16 shows that the early 20 was discarded, not held back until the settings were
    // loaded.
    EXPECT_EQ(hub.dataForSection("Lyric", "fontSize"), Value(16));
}

// Each change starts the three seconds again. With changes at 0 and 1.0, the loop turn at 3.9 must
// not write, although 3.9 seconds have passed since the first change; the turn at 4.0 must.
TEST_F(AppNotifyCenterTest, SaveHappensOnce3SecondsAfterTheLastChange) {
    // Put in place before anything schedules a save, so that the delay is measured on this clock
    // and the test never really waits.
    test::ManualClockScope clock;
    loadSettings();
    const auto file = dir / "config.plist";
    const ino_t afterLoad = inodeOf(file);  // the Guid is stored at load
    auto& loop = plat::RunLoop::main();
    hub.updateValue(Value{{"PlayMode", 1}}, "Base", HubValueKind::Settings, true);
    clock.advance(1.0);
    loop.runOnce();
    hub.updateValue(Value{{"PlayMode", 2}}, "Base", HubValueKind::Settings, true);
    clock.advance(2.9);
    loop.runOnce();
    EXPECT_EQ(inodeOf(file), afterLoad);
    clock.advance(0.1);
    loop.runOnce();
    const ino_t saved = inodeOf(file);
    EXPECT_NE(saved, afterLoad);
    // Only the later of the two changes is in the file, so the single write covers both.
    EXPECT_EQ((*plat::plist::readFile(file))["Base"]["PlayMode"], Value(2));
    clock.advance(10);
    loop.runOnce();
    EXPECT_EQ(inodeOf(file), saved);  // written once

    // This change is still waiting for its delay when stop is called. The clock does not move, so
    // finding 3 in the file shows that stop writes pending changes itself.
    hub.updateValue(Value{{"PlayMode", 3}}, "Base", HubValueKind::Settings, true);
    hub.stop();  // at once
    EXPECT_EQ((*plat::plist::readFile(file))["Base"]["PlayMode"], Value(3));
    EXPECT_TRUE((*plat::plist::readFile(file))["Base"]["PlayVolume"].isAbsent());  // defaults are never written
}

TEST_F(AppNotifyCenterTest, ANullFromAPageIsRefusedAndLaterChangesStillReachTheFile) {
    auto& appender = applog::LogAppender::shared();
    test::TempDir logs;
    ASSERT_TRUE(appender.open(logs.path(), "plimo"));
    loadSettings();
    const auto file = dir / "config.plist";
    hub.updateValue(Value{{"PlayMode", 1}}, "Base", HubValueKind::Settings, true);
    // A property list cannot hold null, so a value with one must be kept out of the settings or it
    // would stand in the way of later saves. PlayMode is null itself; Deep is refused as a whole
    // because of the null inside its nested list.
    hub.updateValue(*plat::json::parse(R"({"PlayMode": null, "Deep": {"list": [1, null]}})"), "Base",
                    HubValueKind::Settings, true);
    // The refusal leaves the earlier value alone instead of clearing it.
    EXPECT_EQ(hub.dataForSection("Base", "PlayMode"), Value(1));
    EXPECT_TRUE(hub.dataForSection("Base", "Deep").isAbsent());
    // An ordinary change to the same section follows, to show that the refused one did not block
    // the saving of its neighbours.
    hub.updateValue(Value{{"PlayOpening", 0}}, "Base", HubValueKind::Settings, true);
    hub.stop();
    EXPECT_EQ((*plat::plist::readFile(file))["Base"]["PlayMode"], Value(1));
    EXPECT_EQ((*plat::plist::readFile(file))["Base"]["PlayOpening"], Value(0));

    // A save that fails is logged with its reason; the next change saves again.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);  // the rename over it fails
    hub.updateValue(Value{{"PlayMode", 2}}, "Base", HubValueKind::Settings, true);
    hub.stop();
    std::filesystem::remove(file);
    // Changes only PlayOpening. PlayMode 2 must reach the file with it, which proves that the
    // failed save left the change in memory and that the whole section is written again.
    hub.updateValue(Value{{"PlayOpening", 1}}, "Base", HubValueKind::Settings, true);
    hub.stop();
    EXPECT_EQ((*plat::plist::readFile(file))["Base"]["PlayMode"], Value(2));
    EXPECT_EQ((*plat::plist::readFile(file))["Base"]["PlayOpening"], Value(1));
    // Closed before the folder is read, so that the log is complete and the shared appender is
    // free for the next test that opens it.
    appender.close();
    const std::string log = test::readLogFolder(logs.path());
    EXPECT_NE(log.find("refused Base/PlayMode: <null>"), std::string::npos) << log;
    EXPECT_NE(log.find("refused Base/Deep"), std::string::npos) << log;
    EXPECT_NE(log.find("cannot save " + file.string() + ": Is a directory"), std::string::npos) << log;
}

// Three changes saved into a folder that takes no saves: the user hears it
// once, on standard error and in the log, and the run keeps the changes.
void expectFailedSavesToldOnce(AppNotifyCenter& hub, const std::filesystem::path& folder, const std::string& reason) {
    auto& appender = applog::LogAppender::shared();
    const test::TempDir logs;
    ASSERT_TRUE(appender.open(logs.path(), "plimo"));
    // Capturing starts before the load because the load makes the first failing save. With the
    // three changes below there are four failures in all, and a notice from any of them lands in
    // the captured text.
    testing::internal::CaptureStderr();
    // Loading saves at once too: the new installation identity must last.
    hub.readConfigFile(folder / "config.plist", DefaultConfig::defaultConfig(folder / "config.plist"));
    // Calling stop after each change forces a save every time; without it the changes would wait
    // for the run loop and might end in a single attempt.
    for (const int mode : {1, 2, 3}) {
        hub.updateValue(Value{{"PlayMode", mode}}, "Base", HubValueKind::Settings, true);
        hub.stop();
    }
    const std::string said = testing::internal::GetCapturedStderr();
    appender.close();
    const std::string notice = "settings cannot be saved in " + folder.string() + " (" + reason + ")";
    // Compares the whole output, so a second notice or any other line on standard error fails the
    // test too.
    EXPECT_EQ(said, "plimo: " + notice + "; changes last only until plimo ends\n");
    const std::string log = test::readLogFolder(logs.path());
    const auto first = log.find(notice);
    EXPECT_NE(first, std::string::npos) << log;
    // Looks for the notice again from one character past the first hit; finding nothing means it
    // was logged once.
    EXPECT_EQ(log.find(notice, first + 1), std::string::npos) << log;
    // The last change is still readable although no save worked.
    EXPECT_EQ(hub.dataForSection("Base", "PlayMode"), Value(3));
}

TEST_F(AppNotifyCenterTest, AReadOnlySettingsFolderIsToldOnce) {
    if (::geteuid() != 0) {
        // Permissions hold for a user; root writes through them.
        const test::TempDir folder;
        // Without the write permission no new file can be made in the folder, so the save fails,
        // while the folder can still be entered and listed.
        std::filesystem::permissions(folder.path(),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        expectFailedSavesToldOnce(hub, folder.path(), "Permission denied");
        // Write access is given back so that the temporary folder can be removed. A fatal
        // assertion in the helper only leaves the helper, so this line is still reached.
        std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_all);
        return;
    }
    // Permissions would not stop root, so a file system mounted read-only does. Where it cannot be
    // mounted the test is skipped, not failed, and the reason is shown.
    const test::ScopedTmpfs readOnly("size=1m", true);
    if (!readOnly.mounted()) GTEST_SKIP() << readOnly.why();
    expectFailedSavesToldOnce(hub, readOnly.path(), "Read-only file system");
}

// Runs in three steps: a first hub saves a good file, the file system is filled up, and then the
// fixture's hub fails to save over that file.
TEST_F(AppNotifyCenterTest, AFullSettingsFolderIsToldOnceAndKeepsTheLastSavedFile) {
    const test::ScopedTmpfs small("size=2m", false);
    if (!small.mounted()) GTEST_SKIP() << small.why();
    {
        // Gets no player and no lyric lookup, as it is only needed to write a file. The scope ends
        // it before the space is used up.
        AppNotifyCenter earlier(AppNotifyCenter::Services{});
        earlier.readConfigFile(small / "config.plist", Value{});
        earlier.updateValue(Value{{"PlayMode", 7}}, "Base", HubValueKind::Settings, true);
        earlier.stop();
    }
    const auto saved = plat::readWholeFile(small / "config.plist");
    ASSERT_TRUE(saved);
    {
        std::ofstream filler(small / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        // Flushing after each block makes a lack of space show at once, and that failure is what
        // ends the loop. On 2 MiB that takes at most 512 blocks of 4096 bytes.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }
    expectFailedSavesToldOnce(hub, small.path(), "No space left on device");
    // The old file must be the same byte for byte: a save that runs out of space may not cut short
    // or replace what was stored before.
    EXPECT_EQ(plat::readWholeFile(small / "config.plist"), saved);
    // A failed save must also clear away its own temporary file, or each attempt would leave one
    // more in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(small.path())) {
        EXPECT_FALSE(plat::isTemporaryName(entry.path().filename().string())) << entry.path();
    }
}

TEST_F(AppNotifyCenterTest, GuidIsStoredOnceSoLaterRunsKeepIt) {
    loadSettings();
    const Value guid = hub.dataForSection("Base", "Guid");
    ASSERT_TRUE(guid.isString());
    // A second hub on the same file plays the next start of the program. Its defaults offer FRESH,
    // but the stored Guid has to win over them.
    AppNotifyCenter nextRun(AppNotifyCenter::Services{});
    nextRun.readConfigFile(dir / "config.plist", Value{{"Base", Value{{"Guid", "FRESH"}}}});
    EXPECT_EQ(nextRun.dataForSection("Base", "Guid"), guid);
}

TEST_F(AppNotifyCenterTest, PageDelegatesAndListenerLifetimes) {
    loadSettings();
    auto page = std::make_shared<Listener>(true);
    hub.addNotifyWithDelegate(page);
    // The last argument decides whether page delegates are told. With false the page hears
    // nothing; with true, two lines on, it hears the change.
    hub.updateValue(Value{{"fontSize", 18}}, "Lyric", HubValueKind::Settings, true, false);
    EXPECT_TRUE(page->heard.empty());
    hub.updateValue(Value{{"fontSize", 19}}, "Lyric", HubValueKind::Settings, true, true);
    EXPECT_EQ(page->heard.size(), 1u);
    // An empty key is passed on as it is, with an empty dictionary as the value, and page
    // delegates receive it as well.
    hub.fireConfig("");
    ASSERT_EQ(page->heard.size(), 2u);
    EXPECT_EQ(page->heard.back().key, "");
    EXPECT_EQ(page->heard.back().value, Value(plat::Dictionary{}));

    // Registrations are not merged, and each removal takes away one. Registered twice, this
    // listener hears the first change twice (2), the second once after one removal (3), and the
    // third not at all (still 3).
    auto twice = std::make_shared<Listener>();
    hub.addNotifyWithDelegate(twice);
    hub.addNotifyWithDelegate(twice);
    hub.updateValue(Value(1), "playLike", HubValueKind::PlayAttribute, true);
    EXPECT_EQ(twice->heard.size(), 2u);
    hub.removeNotifyWithDelegate(twice);
    hub.updateValue(Value(1), "playLike", HubValueKind::PlayAttribute, true);
    EXPECT_EQ(twice->heard.size(), 3u);
    hub.removeNotifyWithDelegate(twice);
    hub.updateValue(Value(1), "playLike", HubValueKind::PlayAttribute, true);
    EXPECT_EQ(twice->heard.size(), 3u);

    const auto before = listener->heard.size();
    // The weak pointer expires as soon as the fixture lets go, which shows that the hub holds no
    // owning reference to its listeners.
    std::weak_ptr<Listener> gone = listener;
    listener.reset();
    EXPECT_TRUE(gone.expired());
    hub.updateValue(Value(1), "playLike", HubValueKind::PlayAttribute, true);  // skipped, no crash
    hub.updateValue(Value(1), "playLike", HubValueKind::PlayAttribute, false);
    // Makes sure that the listener really was in use before it went away; otherwise the updates
    // above would prove little.
    EXPECT_GT(before, 0u);
}

TEST_F(AppNotifyCenterTest, DownloadRecordsAndNotifications) {
    auto probe = std::make_shared<Listener>();
    hub.addNotifyWithDelegate(probe);
    // The statuses go up, down and back to 0, so the test also shows that no order among them is
    // required.
    for (int status : {2, 3, 1, 2, 0}) {
        hub.updateValue(Value{{"hash", "H"}, {"status", status}}, "downloadProgress", HubValueKind::DownloadRecord,
                        true);
    }
    EXPECT_EQ(probe->heard.size(), 5u);  // listeners hear every record, whatever its status
    EXPECT_TRUE(hub.dataForKey("downloadProgress", HubValueKind::DownloadRecord).isAbsent());

    const auto task = std::make_shared<DownloadTask>();
    post("MusicDownloadManagerDownloadStartNotification", Value{{"hash", "S"}});
    // Without a hash there is nothing to announce, so this post adds no record. The same goes for
    // the progress post after the task's progress has been reset.
    post("MusicDownloadManagerDownloadStartNotification", Value(plat::Dictionary{}));
    post("MusicDownloadManagerDownloadProgressNotification", Value{{"downloadkey", plat::ObjectRef(task)}});
    task->progress.reset();
    post("MusicDownloadManagerDownloadProgressNotification", Value{{"downloadkey", plat::ObjectRef(task)}});
    post("MusicDownloadManagerDownloadSucceedNotification", Value{{"downKey", plat::ObjectRef(task)}});
    post("MusicDownloadManagerDownloadFailureNotification", Value{{"downKey", plat::ObjectRef(task)}, {"error", 7}});
    post("MusicDownloadManagerDownloadFailureNotification",
         Value{{"downKey", plat::ObjectRef(task)}, {"error_code", 3005}, {"error", 7}});
    // Five records come from the loop. Of the seven posts, the start without a hash and the
    // progress post without progress are left out, which adds five more at indexes 5 to 9.
    ASSERT_EQ(probe->heard.size(), 10u);
    EXPECT_EQ(probe->heard[5].value, (Value{{"hash", "S"}, {"status", 3}}));
    EXPECT_EQ(probe->heard[6].value, (Value{{"status", 1},
                                            {"progress", 0.25f},
                                            {"hash", "P2PHASH"},
                                            {"fileSize", 4096},
                                            {"path", "/music/a.mp3"},
                                            {"speed", 300}}));
    // Success reports a full progress of 1 and has no speed entry. The comparison covers the whole
    // dictionary, so an extra entry would fail it.
    EXPECT_EQ(
        probe->heard[7].value,
        (Value{{"status", 2}, {"progress", 1}, {"hash", "FILEHASH"}, {"fileSize", 4096}, {"path", "/music/a.mp3"}}));
    // error is used when it is the only code given. When error_code is there too, as in the next
    // record, it takes precedence and 3005 is reported instead of 7.
    EXPECT_EQ(probe->heard[8].value["errorCode"], Value(7));
    EXPECT_EQ(probe->heard[9].value["errorCode"], Value(3005));
    EXPECT_EQ(probe->heard[9].value["progress"], Value(0));
}

TEST_F(AppNotifyCenterTest, PlayerNotifications) {
    player->song.songHash = "CUR";
    post("ZQAudioPlayerPlayNotification", Value{{"position", 1500}, {"duration", 200000}});
    EXPECT_EQ(hub.dataForKey("playDuration", HubValueKind::PlayAttribute), Value(200000));
    EXPECT_EQ(hub.dataForKey("playPosition", HubValueKind::PlayAttribute), Value(1500));
    ASSERT_FALSE(listener->heard.empty());
    EXPECT_EQ(listener->heard.back().key, "playPosition");  // the duration alone is not announced

    // The second post has no present entry and must leave the cached 0.4 as it was, not reset it.
    post("ZQTovuPlayerCacheBufferChangeNotification", Value{{"present", 0.4}});
    post("ZQTovuPlayerCacheBufferChangeNotification", Value(plat::Dictionary{}));
    EXPECT_EQ(hub.dataForKey("playCache", HubValueKind::PlayAttribute), Value(0.4));

    const auto heard = listener->heard.size();
    // An error for a song other than the current one is ignored, so the listener count does not
    // move.
    post("TrackerErrorNotification", Value{{"fileHash", "OTHER"}, {"error_code", 5}});
    EXPECT_EQ(listener->heard.size(), heard);
    // The code arrives as text here and as a number above. It is appended to the prefix, so "5"
    // gives tr5.
    post("TrackerErrorNotification", Value{{"fileHash", "CUR"}, {"error_code", "5"}});
    EXPECT_EQ(hub.dataForKey("playStatus", HubValueKind::PlayAttribute),
              (Value{{"status", playerStatusNumber(PlayerStatus::Failed)}, {"playError", "tr5"}}));

    // The lyric observer is added on the next turn of the main queue.
    plat::RunLoop::main().runOnce();
    // The first entry of lyricModels is also stored under model, here m1.
    post("LyricManagerGetLyricResponseNotification", Value{{"type", 5}, {"lyricModels", plat::Array{"m1", "m2"}}});
    EXPECT_EQ(hub.dataForKey("playLyric", HubValueKind::PlayAttribute),
              (Value{{"type", 5}, {"lyricModels", plat::Array{"m1", "m2"}}, {"model", "m1"}}));
    // With no models the entry is still there but holds an explicit null, which is different from
    // being absent.
    post("LyricManagerGetLyricResponseNotification", Value{{"type", 1}});
    EXPECT_EQ(hub.dataForKey("playLyric", HubValueKind::PlayAttribute)["model"], Value::null());
}

TEST_F(AppNotifyCenterTest, VolumeRule) {
    loadSettings();
    // The player already stands at 0.5, so the setting can only follow if the new volume is
    // compared with the stored 1.0.
    player->volume().set(0.5f);  // stored default 1.0: stored
    EXPECT_DOUBLE_EQ(hub.dataForSection("Base", "PlayVolume").toDouble(), 0.5);
    const auto heard = listener->heard.size();
    // About 0.0000001 away from the stored value, which counts as no change: nothing is announced.
    player->volume().set(0.5000001f);
    EXPECT_EQ(listener->heard.size(), heard);
    // A volume this close to nothing is stored as the integer 0, not as a tiny fraction. The type
    // is checked on its own because the number alone would not settle it.
    player->volume().set(0.0000001f);
    EXPECT_EQ(hub.dataForSection("Base", "PlayVolume"), Value(0));
    EXPECT_EQ(hub.dataForSection("Base", "PlayVolume").type(), Value::Type::Integer);
}

TEST_F(AppNotifyCenterTest, PlayerValuesSetOffTheMainThreadStopDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is in debug builds only";
#else
    // In this style the child process starts the test program afresh and runs the test up to the
    // death statement, instead of only forking; that suits a test that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The thread is joined inside the death statement, so the check has time to stop the process
    // before the statement could end normally.
    const auto setOnAnotherThread = [](auto& observable, auto value) {
        std::thread([&] { observable.set(value); }).join();
    };
    // Each message names the observable, so a match shows that the right check fired and not just
    // some check.
    EXPECT_DEATH(setOnAnotherThread(player->volume(), 0.25f), "volume set off the main thread");
    EXPECT_DEATH(setOnAnotherThread(player->playerStatus(), PlayerStatus::Ready),
                 "playerStatus set off the main thread");
#endif
}

TEST_F(AppNotifyCenterTest, EntryPointsCalledOffTheMainThreadStopDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is in debug builds only";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    loadSettings();
    // Each entry pairs a name, used only in failure output, with a call. The calls run in turn on
    // one hub, so an entry sees whatever the earlier ones left behind.
    const std::vector<std::pair<const char*, std::function<void()>>> calls{
        {"updateValue", [&] { hub.updateValue(Value(1), "playPosition", HubValueKind::PlayAttribute, true); }},
        {"dataForKey", [&] { hub.dataForKey("playPosition", HubValueKind::PlayAttribute); }},
        {"dataForSection", [&] { hub.dataForSection("Base", "PlayMode"); }},
        {"fireConfig", [&] { hub.fireConfig("Base"); }},
        {"addNotifyWithDelegate", [&] { hub.addNotifyWithDelegate(std::make_shared<Listener>()); }},
        {"removeNotifyWithDelegate", [&] { hub.removeNotifyWithDelegate(listener); }},
        {"saveConfigDelay", [&] { hub.saveConfigDelay(); }},
        {"stop", [&] { hub.stop(); }},
    };
    for (const auto& [name, call] : calls) {
        EXPECT_DEATH(std::thread(call).join(), "the hub is used on the main thread only") << name;
        call();  // the same call on the main thread passes
    }
#endif
}

TEST_F(AppNotifyCenterTest, PlayStatusRule) {
    const auto record = std::make_shared<Song>();
    player->song = {"HASH", "Song", 215000, 0, Value(), record};
    // Two attributes are planted without notifying: guessStatus has to outlive a stop and playLike
    // has to be cleared by it.
    hub.updateValue(Value("kept"), "guessStatus", HubValueKind::PlayAttribute, false);
    hub.updateValue(Value(3), "playLike", HubValueKind::PlayAttribute, false);

    // Becoming ready looks up the lyrics of the current song once, as an automatic request without
    // a handler, and publishes the song's record.
    player->playerStatus().set(PlayerStatus::Ready);
    ASSERT_EQ(lyrics->calls.size(), 1u);
    EXPECT_EQ(lyrics->calls[0], (std::vector<std::string>{"Song", "215000", "HASH", "auto", "none"}));
    EXPECT_EQ(hub.dataForKey("playSongInfo", HubValueKind::PlayAttribute).object(), record);
    EXPECT_EQ(hub.dataForKey("playStatus", HubValueKind::PlayAttribute),
              (Value{{"status", playerStatusNumber(PlayerStatus::Ready)}}));

    player->playerStatus().set(PlayerStatus::Stopped);
    EXPECT_TRUE(hub.dataForKey("playLike", HubValueKind::PlayAttribute).isAbsent());
    EXPECT_EQ(hub.dataForKey("guessStatus", HubValueKind::PlayAttribute), Value("kept"));
    EXPECT_EQ(hub.dataForKey("playStatus", HubValueKind::PlayAttribute),
              (Value{{"status", playerStatusNumber(PlayerStatus::Stopped)}}));

    struct Case {
        std::uint64_t quality;
        std::int64_t stream, sub;
        Value loading;
        std::optional<std::string> error;
    };
    // Ordered by precedence, each row switching off the source that won before. Quality 5 gives t0
    // despite sub error 3; stream 12 gives s12; sub 3 gives p3; then the loading info decides, d4
    // with its error 4 and d0 when it has none. With no loading info at all there is no error to
    // report.
    const Case cases[] = {
        {5, 0, 3, Value(), "t0"},
        {0, 12, 3, Value{{"error", 4}}, "s12"},
        {0, 0, 3, Value{{"error", 4}}, "p3"},
        {0, 0, 0, Value{{"error", 4}}, "d4"},
        {0, 0, 0, Value(plat::Dictionary{}), "d0"},
        {0, 0, 0, Value(), std::nullopt},
    };
    for (const auto& c : cases) {
        player->song.qualityType = c.quality;
        player->streamError = c.stream;
        player->subError = c.sub;
        player->song.loadingInfo = c.loading;
        // Both attributes are planted again for each row, because the previous row has cleared or
        // overwritten them.
        hub.updateValue(Value(1), "playLike", HubValueKind::PlayAttribute, false);
        hub.updateValue(Value(2), "playStatus", HubValueKind::PlayAttribute, false);
        // Counted after the silent updates, so only the two status changes below can raise it:
        // Ended accounts for one call and Failed for a second when there is an error to tell.
        const auto heard = listener->heard.size();
        player->playerStatus().set(PlayerStatus::Ended);
        player->playerStatus().set(PlayerStatus::Failed);
        EXPECT_TRUE(hub.dataForKey("playLike", HubValueKind::PlayAttribute).isAbsent());
        if (c.error) {
            EXPECT_EQ(hub.dataForKey("playStatus", HubValueKind::PlayAttribute),
                      (Value{{"status", playerStatusNumber(PlayerStatus::Failed)},
                             {"downloadError", *c.error},
                             {"playError", *c.error}}));
            EXPECT_EQ(listener->heard.size(), heard + 2);
        } else {
            // The attributes go, but the failure itself is neither stored nor announced.
            EXPECT_TRUE(hub.dataForKey("playStatus", HubValueKind::PlayAttribute).isAbsent());
            EXPECT_EQ(listener->heard.size(), heard + 1);
        }
    }
}
