/*
 * Drives the page's playback and video commands from JSON to their effects. A command is posted as
 * the page would post it, passes through the real handlers, and ends in a recording player, a
 * recording video controller, the shared hub or a notification. Replies come back at once, but
 * player calls run on the audio-player queue, so that queue has to be drained before the recorded
 * calls are read. The hub and the handler chain are shared, which is why the fixture takes its
 * listener and handlers out again after each test.
 */
#include "MainFormPage.h"

#include "foundation/config/DefaultConfig.h"
#include "foundation/dispatch/ZQDispatch.h"
#include "foundation/hub/AppNotifyCenter.h"
#include "platform/notify/NotificationCenter.h"
#include "player/playback/PlayingInfo.h"
#include "player/playback/ZQAudioPlayer.h"
#include "shell/ShellCmdHandlerServices.h"
#include "shell/commands/PageCommands.h"

#include "support/FuzzSeeds.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

using plat::Value;

namespace {

/// The player as the commands tell it, from any thread.
class RecordingAudioPlayer final : public AudioPlayerControls {
public:
    void play() override { add("play"); }
    void pause() override { add("pause"); }
    void stop() override { add("stop"); }
    void setVolume(float volume) override { add("setVolume " + text(volume)); }
    void seekTo(double milliseconds) override { add("seekTo " + text(milliseconds)); }

    /// The calls since the last look, once the audio-player queue has run
    /// everything queued before.
    std::vector<std::string> takeCalls() {
        // An empty barrier returns only after the work queued before it has finished, so no call
        // from an earlier command can be missed or turn up in the next look.
        ZQDispatch::getAudioPlayerQueue()->barrierSync([] {});
        std::lock_guard lock(mutex_);
        // The list is left empty, so each look covers only what happened since the one before.
        return std::exchange(calls_, {});
    }

private:
    template <class T>
    static std::string text(T number) {
        // Default stream formatting drops trailing zeros and rounds to six significant digits:
        // 0.3f reads as "0.3", 1.0f as "1" and 61000.0 as "61000". The expected strings rely on
        // that.
        std::ostringstream out;
        out << number;
        return out.str();
    }
    void add(std::string call) {
        // Calls arrive from the queue while the test thread may be reading, so both sides take the
        // lock.
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

// Keeps what the play command hands over. The controls that command has no need of are left empty,
// so a call to them would leave no trace here.
class RecordingVideoController final : public MVVideoController {
public:
    void showUnlessShowing() override { ++shows; }
    void setMVHashes(const Hashes& given, const std::string& givenName) override {
        hashes = given;
        name = givenName;
    }
    void playHashQuality(MvQuality quality) override { played.push_back(quality); }
    void changeHashQuality(MvQuality) override {}
    void playOrPause() override {}
    void exitFullMode() override {}

    Hashes hashes;
    std::string name;
    std::vector<MvQuality> played;
    int shows = 0;
};

/// A hub listener that notes the play attributes it hears, in order.
class PlayAttributeListener final : public AppNotifyDelegate {
public:
    void notifyPlay(const std::string& key, const Value& value) override { heard.emplace_back(key, value); }
    std::vector<std::pair<std::string, Value>> heard;
};

/// The page's playback and video commands, filed as the application
/// delegate files them, with a recording player and video controller.
class PlaybackCommandsTest : public test::MainFormPageTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, and the handlers and the listener are in place before
        // the main form opens and the page can post anything.
        MainFormPageTest::SetUp();
        auto services = shellCmdHandlerServices();
        services.player = player;
        // The controller is looked up through the fixture at the time of use instead of being
        // captured now, so a test can replace video, or set it to null, after the handlers have
        // been built.
        services.videoController = [this] { return video; };
        const auto chain = cmdChainService(services);
        chain->addCmdHandler("PlayControlCmdHandler");
        chain->addCmdHandler("MVCmdHandler");
        AppNotifyCenter::shared().addNotifyWithDelegate(listener);
        openMainForm();
    }
    void TearDown() override {
        AppNotifyCenter::shared().removeNotifyWithDelegate(listener);
        // The chain is read afresh on each pass because removing a handler changes it; holding an
        // iterator across the removal would be unsafe.
        auto& manager = CmdChainManager::shared();
        while (!manager.chain().empty()) manager.removeCmdHandler(manager.chain().begin()->second);
        MainFormPageTest::TearDown();
    }

    /// The page's reply to `json`; a failure when there is none at once.
    Value post(const std::string& json) {
        // A missing reply is reported without ending the test, and a null value is returned, so
        // the caller's own comparison fails too and names the case.
        const auto reply = page().postMessage("Supercall", json);
        EXPECT_TRUE(reply && reply->answered) << json << " was not answered at once";
        return reply && reply->answered ? reply->value : Value();
    }
    Value command(PlayControlCmd subCmd, std::string_view params) {
        return command(PageCmd::PlayControl, commandNumber(subCmd), params);
    }
    Value command(MVCmd subCmd, std::string_view params) { return command(PageCmd::MV, commandNumber(subCmd), params); }
    // The parameters are spliced in as raw JSON, so they must be valid on their own. An empty
    // string leaves the key out altogether, which is a different case from "{}": subCmd 1 with no
    // parameters becomes {"cmd": 12, "subCmd": 1}.
    Value command(PageCmd cmd, std::int64_t subCmd, std::string_view params) {
        return post(R"({"cmd": )" + std::to_string(commandNumber(cmd)) + R"(, "subCmd": )" + std::to_string(subCmd) +
                    (params.empty() ? "" : R"(, "params": )" + std::string(params)) + "}");
    }
    static Value reply(std::int64_t status, const char* msg) { return Value{{"status", status}, {"msg", msg}}; }

    const std::shared_ptr<RecordingAudioPlayer> player = std::make_shared<RecordingAudioPlayer>();
    // Not const, unlike its neighbours, because the video test swaps it between cases.
    std::shared_ptr<RecordingVideoController> video = std::make_shared<RecordingVideoController>();
    const std::shared_ptr<PlayAttributeListener> listener = std::make_shared<PlayAttributeListener>();
};

// One command's parameters, the reply it must get, and the player calls it must cause, which are
// none for a refused command.
struct CommandCase {
    std::string params;
    Value reply;
    std::vector<std::string> calls;
};

TEST_F(PlaybackCommandsTest, PlayPauseStopVolumeAndSeekReachThePlayer) {
    // Volume comes in as a percentage and leaves as a fraction held between 0 and 1: 50 becomes
    // 0.5, 150 becomes 1 and -5 becomes 0. Numeric text counts as a number, but null, arrays and
    // values too large to use are refused. A seek position is passed on unchanged, even -20. A
    // missing type and an unknown one get different messages.
    const std::vector<std::pair<PlayControlCmd, CommandCase>> cases{
        {PlayControlCmd::SetPlayState, {R"({"type": "play"})", reply(1, ""), {"play"}}},
        {PlayControlCmd::SetPlayState, {R"({"type": "pause"})", reply(1, ""), {"pause"}}},
        {PlayControlCmd::SetPlayState, {R"({"type": "stop"})", reply(1, ""), {"stop"}}},
        {PlayControlCmd::SetPlayState, {R"({})", reply(0, "type类型不正确"), {}}},
        {PlayControlCmd::SetPlayState, {"", reply(0, "type类型不正确"), {}}},
        {PlayControlCmd::SetPlayState, {R"({"type": "next"})", reply(0, "type参数有误"), {}}},
        {PlayControlCmd::SetPlayState, {R"({"type": {"play": 1}})", reply(0, "type参数有误"), {}}},
        {PlayControlCmd::SetVolume, {R"({"volume": 50})", reply(1, ""), {"setVolume 0.5"}}},
        {PlayControlCmd::SetVolume, {R"({"volume": "30"})", reply(1, ""), {"setVolume 0.3"}}},
        {PlayControlCmd::SetVolume, {R"({"volume": 150})", reply(1, ""), {"setVolume 1"}}},
        {PlayControlCmd::SetVolume, {R"({"volume": -5})", reply(1, ""), {"setVolume 0"}}},
        {PlayControlCmd::SetVolume, {R"({})", reply(0, "给数字传入了一个null"), {}}},
        {PlayControlCmd::SetVolume, {R"({"volume": null})", reply(0, "给数字传入了一个null"), {}}},
        {PlayControlCmd::SetVolume, {R"({"volume": [50]})", reply(0, "给数字传入了一个null"), {}}},
        {PlayControlCmd::SetVolume, {R"({"volume": 1e300})", reply(0, "给数字传入了一个null"), {}}},
        {PlayControlCmd::SetVolume, {R"({"volume": "1e999"})", reply(0, "给数字传入了一个null"), {}}},
        {PlayControlCmd::Seek, {R"({"position": 61000})", reply(1, ""), {"seekTo 61000"}}},
        {PlayControlCmd::Seek, {R"({"position": -20})", reply(1, ""), {"seekTo -20"}}},
        {PlayControlCmd::Seek, {R"({})", reply(0, "position参数格式不正确"), {}}},
        {PlayControlCmd::Seek, {R"({"position": "-1e999"})", reply(0, "position参数格式不正确"), {}}},
        {PlayControlCmd::Seek, {R"({"position": {"ms": 1}})", reply(0, "position参数格式不正确"), {}}},
    };
    for (const auto& [subCmd, c] : cases) {
        EXPECT_EQ(command(subCmd, c.params), c.reply) << "12/" << commandNumber(subCmd) << " " << c.params;
        // Draining after each case ties the calls to the command that caused them, and shows that
        // a refused command never reached the player.
        EXPECT_EQ(player->takeCalls(), c.calls) << "12/" << commandNumber(subCmd) << " " << c.params;
    }
}

TEST_F(PlaybackCommandsTest, PlayStateIsAnsweredBeforeThePlayerActs) {
    // The queue is held until both replies are in.
    std::mutex held;
    // The lock is taken before the barrier is queued, so the barrier blocks on it and holds back
    // whatever is queued later. If a command waited for the player before replying, this test
    // would hang instead of passing.
    std::unique_lock hold(held);
    ZQDispatch::getAudioPlayerQueue()->barrierAsync([&held] { std::lock_guard wait(held); });
    EXPECT_EQ(command(PlayControlCmd::SetPlayState, R"({"type": "pause"})"), reply(1, ""));
    EXPECT_EQ(command(PlayControlCmd::SetPlayState, R"({"type": "play"})"), reply(1, ""));
    // Must come before takeCalls(), whose own barrier would otherwise wait forever behind the
    // blocked one.
    hold.unlock();
    auto calls = player->takeCalls();
    // Sorted because the test promises only that both calls arrive, not which of them runs first.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"pause", "play"}));
}

TEST_F(PlaybackCommandsTest, SongStatusTakesWhatThePageKnowsAndAlwaysAnswersZero) {
    struct Case {
        std::string params;
        std::vector<std::pair<std::string, Value>> heard;
    };
    const Value singers(plat::Array{Value{{"name", "S1"}}, Value{{"name", "S2"}}});
    // Only known keys of a usable type are passed on. "other" is ignored, as are a singers value
    // that is no list and an albumName that is no text. The comment count is found both nested and
    // under the dotted key "comment.count", where the text "7" becomes the number 7.
    const std::vector<Case> cases{
        {R"({"like": 1})", {{"playLike", 1}}},
        {R"({"pre": -1, "other": 3, "download": 0})", {{"preState", -1}, {"playDownload", 0}}},
        {R"({"info": {"albumName": "A", "comment": {"count": 12}, "songName": "N",
                      "singers": [{"name": "S1"}, {"name": "S2"}], "hash": "H"}, "like": 0})",
         {{"ZQPlayAlbumn", "A"},
          {"playComment", 12},
          {"ZQPlaySongName", "N"},
          {"ZQPlaySinger", singers},
          {"ZQPlaySongHash", "H"},
          {"playLike", 0}}},
        {R"({"info": {"comment.count": "7", "singers": "nobody", "albumName": ["x"]}})", {{"playComment", 7}}},
        {R"({"info": "none"})", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        listener->heard.clear();
        EXPECT_EQ(command(PlayControlCmd::SetSongStatus, c.params), reply(0, "")) << c.params;
        EXPECT_EQ(listener->heard, c.heard) << c.params;
        for (const auto& [key, value] : c.heard) {
            // The hub must also keep the value, so that code asking later gets the same answer as
            // the listener got at the time.
            EXPECT_EQ(AppNotifyCenter::shared().dataForKey(key, HubValueKind::PlayAttribute), value) << key;
        }
    }
    // The shared info gathers values over all the cases. The name "A" survives from the third case
    // because the fourth one's array was ignored, while the count has moved on from 12 to 7.
    const auto& info = PlayingInfo::shared();
    // The info object is itself the lock for its fields, so it is held while they are read.
    std::lock_guard lock(*info);
    EXPECT_EQ(info->albumName, "A");
    EXPECT_EQ(info->countOfComment, 7);
    EXPECT_EQ(info->songName, "N");
    EXPECT_EQ(Value(info->singers), singers);
    EXPECT_EQ(info->remoteHash, "H");
}

TEST_F(PlaybackCommandsTest, AnEffectIsChosenByItsTag) {
    std::vector<Value> posted;
    const auto subscription = plat::NotificationCenter::defaultCenter().addObserver(
        kApplicationAudioFiltersSelected, [&](const plat::Notification& n) { posted.push_back(n.userInfo); });
    struct Case {
        std::string params;
        Value reply;
        std::optional<std::int64_t> tag;
    };
    // The tag must fit a signed 32-bit integer: 2147483647 is accepted and 2147483648 is refused,
    // not wrapped around. The id may be nested or under the dotted key "data.id". A "get" succeeds
    // but selects nothing, so it posts no notification.
    const std::vector<Case> cases{
        {"", reply(0, "全部参数为空！"), std::nullopt},
        {R"({})", reply(0, "type为空"), std::nullopt},
        {R"({"type": "get", "data": {"id": 3}})", reply(1, "succeed"), std::nullopt},
        {R"({"type": "set", "data": {"id": "3"}})", reply(1, "succeed"), 3},
        {R"({"type": "set", "data": {"id": 5}})", reply(1, "succeed"), 5},
        {R"({"type": "set", "data.id": 2})", reply(1, "succeed"), 2},
        {R"({"type": "set", "data": {"id": 2147483647}})", reply(1, "succeed"), 2147483647},
        {R"({"type": "set"})", reply(0, "set的id为空"), std::nullopt},
        {R"({"type": "set", "data": {"id": {"n": 3}}})", reply(0, "set的id为空"), std::nullopt},
        {R"({"type": "set", "data": {"id": 2147483648}})", reply(0, "set的id为空"), std::nullopt},
        {R"({"type": "set", "data": {"id": 18446744073709551615}})", reply(0, "set的id为空"), std::nullopt},
        {R"({"type": "set", "data": {"id": "99999999999"}})", reply(0, "set的id为空"), std::nullopt},
    };
    for (const auto& c : cases) {
        // The observer adds to one list for the whole test, so it is emptied to judge each case
        // alone.
        posted.clear();
        EXPECT_EQ(command(PlayControlCmd::SetSoundEffect, c.params), c.reply) << c.params;
        if (c.tag) {
            EXPECT_EQ(posted, (std::vector<Value>{Value{{"tag", *c.tag}}})) << c.params;
        } else {
            EXPECT_TRUE(posted.empty()) << c.params;
        }
    }
}

TEST_F(PlaybackCommandsTest, GuessLikeSetsTheHubsGuessStatus) {
    auto& hub = AppNotifyCenter::shared();
    EXPECT_EQ(command(PlayControlCmd::GuessStatus, R"({"GuessLike": true})"), reply(1, ""));
    EXPECT_EQ(hub.dataForKey("guessStatus", HubValueKind::PlayAttribute), Value(true));
    EXPECT_EQ(command(PlayControlCmd::GuessStatus, R"({"GuessLike": 0})"), reply(1, ""));
    EXPECT_EQ(hub.dataForKey("guessStatus", HubValueKind::PlayAttribute), Value(false));
    // A command without the expected key must leave the hub untouched, so the false set just
    // before is still there afterwards.
    EXPECT_EQ(command(PlayControlCmd::GuessStatus, R"({"guess": true})"), reply(0, "数据不存在"));
    EXPECT_EQ(hub.dataForKey("guessStatus", HubValueKind::PlayAttribute), Value(false));
    // Posted directly because post() would report the missing answer as a failure. The message
    // itself is taken, so a result exists, but its answered flag stays false.
    const auto unknown = page().postMessage("Supercall", R"({"cmd": 12, "subCmd": 7, "params": {}})");
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->answered) << "an unknown sub-command was answered";
}

TEST_F(PlaybackCommandsTest, AVideoPlaysInThePreferredQualityAmongThoseWithAHash) {
    const test::TempDir settings;
    auto& hub = AppNotifyCenter::shared();
    hub.readConfigFile(settings / "config.plist", DefaultConfig::defaultConfig(settings / "config.plist"));
    // The value 2 stands for kSuper in these tests, as the quality requested in the cases below
    // shows.
    hub.updateValue(Value{{"PriorityPlayMv", 2}}, "Mv", HubValueKind::Settings, false);

    const Value base{{"hash", "B"}, {"size", 10}};
    const Value high{{"hash", "H"}};
    const Value blue{{"hash", "U"}, {"bitrate", 8000}};
    struct Case {
        std::string params;
        Value reply;
        MVVideoController::Hashes hashes;
        std::string name;
    };
    // A quality is offered only if it is an object with a non-empty hash, and its other fields
    // travel along unchanged. The title is checked before the singer, so empty parameters complain
    // about the title. An empty singer is allowed and just drops the prefix, giving "T" instead of
    // "S - T".
    const std::vector<Case> cases{
        {R"({"title": "T", "singer": "S", "base": {"hash": "B", "size": 10}, "high": {"hash": "H"},
             "super": {"hash": ""}, "blue": {"hash": "U", "bitrate": 8000}})",
         reply(1, ""),
         {{MvQuality::kBase, base}, {MvQuality::kHigh, high}, {MvQuality::kBlue, blue}},
         "S - T"},
        {R"({"title": "T", "singer": "", "base": {"hash": ""}, "high": {"hash": "H"}})",
         reply(1, ""),
         {{MvQuality::kHigh, high}},
         "T"},
        {R"({"singer": "S", "high": {"hash": "H"}})", reply(0, "title不存在"), {}, ""},
        {R"({"title": "T", "high": {"hash": "H"}})", reply(0, "singer不存在"), {}, ""},
        {R"({"title": "T", "singer": "S", "base": {"hash": ""}, "high": {"size": 1}, "super": "H"})",
         reply(0, "hash全部有误"),
         {},
         ""},
        {"", reply(0, "title不存在"), {}, ""},
    };
    for (const auto& c : cases) {
        // A fresh controller for each case makes the counts start at zero, so a refused command
        // can be seen to have touched nothing.
        video = std::make_shared<RecordingVideoController>();
        EXPECT_EQ(command(MVCmd::PlayMV, c.params), c.reply) << c.params;
        EXPECT_EQ(video->hashes, c.hashes) << c.params;
        EXPECT_EQ(video->name, c.name) << c.params;
        // kSuper is requested even though no case offers it with a hash: the handler passes on the
        // preference as it is and leaves the fallback to the controller.
        EXPECT_EQ(video->played, c.hashes.empty() ? std::vector<MvQuality>{} : std::vector{MvQuality::kSuper})
            << c.params;
        EXPECT_EQ(video->shows, c.hashes.empty() ? 0 : 1) << "the video page comes with the video: " << c.params;
    }

    // A preference outside the qualities asks for the base one, which, not
    // offered, falls back like any other.
    hub.updateValue(Value{{"PriorityPlayMv", 9}}, "Mv", HubValueKind::Settings, false);
    video = std::make_shared<RecordingVideoController>();
    EXPECT_EQ(command(MVCmd::PlayMV, R"({"title": "T", "singer": "S", "high": {"hash": "H"}})"), reply(1, ""));
    EXPECT_EQ(video->played, std::vector{MvQuality::kBase});

    // Without a video controller the command still succeeds.
    video = nullptr;
    EXPECT_EQ(command(MVCmd::PlayMV, R"({"title": "T", "singer": "S", "high": {"hash": "H"}})"), reply(1, ""));
}

}  // namespace

// Runs each seed through the real page entry before comparing the set with the committed files, so
// the seeds are known to reach the paths their names suggest. A seed without a reply is one the
// page must get no answer to.
TEST_F(PlaybackCommandsTest, FuzzSeedsAreAnsweredAsThePageExpects) {
    struct Seed {
        std::string json;
        std::optional<Value> reply;
    };
    // The seeds vary the form of the numbers as well as the commands: cmd appears as 12, "12" and
    // 12.0, and all three must route alike. The registration answers with a true status where the
    // playback commands use 1 or 0.
    const std::map<std::string, Seed> seeds{
        {"play", {R"({"cmd":12,"subCmd":1,"params":{"type":"play"}})", reply(1, "")}},
        {"volume-text", {R"({"cmd":"12","subCmd":"2","params":{"volume":"30"}})", reply(1, "")}},
        {"volume-huge", {R"({"cmd":12.0,"subCmd":2,"params":{"volume":1e300}})", reply(0, "给数字传入了一个null")}},
        {"seek", {R"({"cmd":12,"subCmd":3,"params":{"position":61000}})", reply(1, "")}},
        {"song-status",
         {R"({"cmd":12,"subCmd":4,"params":{"info":{"albumName":"A","comment":{"count":12},"songName":"N",)"
          R"("singers":[{"name":"S"}],"hash":"H"},"like":1,"pre":0}})",
          reply(0, "")}},
        {"effect", {R"({"cmd":12,"subCmd":5,"params":{"type":"set","data":{"id":"3"}}})", reply(1, "succeed")}},
        {"guess", {R"({"cmd":12,"subCmd":6,"params":{"GuessLike":true}})", reply(1, "")}},
        {"video",
         {R"({"cmd":14,"subCmd":1,"params":{"title":"T","singer":"S","base":{"hash":""},"high":{"hash":"H1"}}})",
          reply(1, "")}},
        {"register",
         {R"({"cmd":11,"subCmd":2,"params":{"registers":[21,22,23]}})", Value{{"status", true}, {"msg", ""}}}},
        {"unrouted", {R"({"cmd":15,"subCmd":1,"params":{}})", std::nullopt}},
        {"no-entry", {R"({"cmd":12,"subCmd":99})", std::nullopt}},
        {"no-subcmd", {R"({"cmd":12,"params":{"type":"play"}})", std::nullopt}},
    };
    std::map<std::string, std::string> files;
    for (const auto& [name, seed] : seeds) {
        files.emplace(name, seed.json);
        const auto posted = page().postMessage("Supercall", seed.json);
        ASSERT_TRUE(posted) << name;
        // Counting the calls also catches a reply given twice, which a look at the value alone
        // would miss.
        EXPECT_EQ(posted->calls, seed.reply ? 1 : 0) << name;
        if (seed.reply) {
            EXPECT_EQ(posted->value, *seed.reply) << name;
        }
    }
    // Playing goes through the audio-player queue, so it may come last.
    auto calls = player->takeCalls();
    std::sort(calls.begin(), calls.end());
    // Three calls come from the play, seek and volume-text seeds. The volume-huge seed is refused
    // and must add none.
    EXPECT_EQ(calls, (std::vector<std::string>{"play", "seekTo 61000", "setVolume 0.3"}));
    test::expectCommittedFuzzSeeds("PageCommandFuzz", files);
}
