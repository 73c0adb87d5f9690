// The player manager over the real play controller, with generated media,
// a real download-engine stream and the WAV, manual and null sinks.
#include "player/core/ZQCorePlayerManager.h"

#include "download/stream/PlayerStreamAdapter.h"
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "engine/effects/AudioEffect.h"
#include "platform/audio/ManualAudioDevice.h"
#include "player/core/ZQCorePlayerListener.h"
#include "support/GeneratedMedia.h"
#include "support/LoopbackHttpServer.h"
#include "support/PlayedAudio.h"
#include "support/ScopedEnv.h"
#include "support/Sockets.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include "RecordingDelegate.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <thread>

using PlimoPlayer::EngineState;
using PlimoPlayer::ErrorReport;
using PlimoPlayer::Report;
using PlimoPlayer::ReportMessage;
using PlimoPlayer::stateChanged;
using PlimoPlayer::StateReport;
using test::MessageRecorder;
using test::PlayerReport;
using test::StatusRecorder;
using namespace std::chrono_literals;

namespace {

// A download-engine stream over a whole file on disk, as the player gets
// for a finished download.
class LocalStream {
public:
    // file_ is declared before player_, so it is built first and the adapter can be created from
    // file_.get(). Swapping the two members would hand the adapter an unbuilt pointer.
    explicit LocalStream(const std::filesystem::path& path)
        : file_(engine::StreamAutoPtr<engine::NetFileStream>::Adopt(new engine::NetFileStream(path.string(), 0, true))),
          player_(plimo::download::PlayerStreamAdapter::Create(file_.get())) {}
    // The destructor body runs before the members go, so the player's reference is released while
    // file_ still holds the stream.
    ~LocalStream() { player_->Release(); }
    // A copy would hold the same raw player_ and release it a second time, so neither copying nor
    // assignment is allowed.
    LocalStream(const LocalStream&) = delete;
    LocalStream& operator=(const LocalStream&) = delete;

    // The pointer is borrowed. This object's destructor gives back the reference, so a LocalStream
    // must be declared before the manager that plays it and outlive it.
    PlimoPlayer::NetStreamObject* player() const { return player_; }

private:
    engine::StreamAutoPtr<engine::NetFileStream> file_;
    PlimoPlayer::NetStreamObject* player_;
};

}  // namespace

// Nothing has been set here, so duration and position must answer 0 with no source to ask, and the
// volume must already be full.
TEST(ZQCorePlayerManagerTest, StartsWithTheDefaults) {
    ZQCorePlayerManager manager;
    EXPECT_EQ(manager.audioType(), 0);
    EXPECT_EQ(manager.type(), 0);
    EXPECT_EQ(manager.volume(), 1.0f);
    EXPECT_EQ(manager.getStatus(), EngineState::Idle);
    EXPECT_EQ(manager.duration(), 0.0);
    EXPECT_EQ(manager.position(), 0.0);
}

TEST(ZQCorePlayerManagerTest, AGeneratedTonePlaysThroughTheManagerIntoTheWavSink) {
    const auto song = test::generatedMedia("tone.wav");
    // This is the exact order a receiver's message method sees for one whole song. The comparison
    // is on the full list, so an extra, missing or swapped report fails.
    const std::vector<PlayerReport> messages = {
        stateChanged(EngineState::SourceSet), stateChanged(EngineState::PipelineBuilt),
        stateChanged(EngineState::Preparing), Report::of(StateReport::BufferingBegan),
        stateChanged(EngineState::Ready),     stateChanged(EngineState::Playing),
        Report::of(ReportMessage::Completed)};
    // The status list differs from the message list in one entry: the fifth report is
    // ReportMessage::Ready here, where the messages have the state change to Ready. Keep both
    // lists in step when the sequence changes.
    const std::vector<PlayerReport> statuses = {
        stateChanged(EngineState::SourceSet), stateChanged(EngineState::PipelineBuilt),
        stateChanged(EngineState::Preparing), Report::of(StateReport::BufferingBegan),
        Report::of(ReportMessage::Ready),     stateChanged(EngineState::Playing),
        Report::of(ReportMessage::Completed)};
    // By path to a receiver that hears status reports, and as a stream to
    // one that implements only the required method.
    for (const bool byPath : {true, false}) {
        SCOPED_TRACE(byPath ? "path" : "stream");
        test::TempDir dir;
        const auto wav = dir / "played.wav";
        // The recorder's type decides what can be heard: a StatusRecorder collects both kinds of
        // report, a plain MessageRecorder must end with an empty status list.
        const std::shared_ptr<MessageRecorder> delegate =
            byPath ? std::make_shared<StatusRecorder>() : std::make_shared<MessageRecorder>();
        PlimoPlayer::ZQCorePlayerListener listener(delegate);
        const LocalStream stream(song);
        {
            // The variable is set before the manager is made, so the sink choice is in place
            // whenever the manager or its controller reads it, and it is restored after the
            // manager is gone.
            test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
            ZQCorePlayerManager manager;
            manager.setListener(&listener);
            if (byPath) {
                ASSERT_EQ(manager.setDataSourceWithPath(song.string(), ZQCorePlayerManager::kTypeTryListen), 0);
            } else {
                manager.setDataSource(stream.player(), ZQCorePlayerManager::kTypeBackgroundMusic, 0.0, 0.0);
            }
            // The two source calls must each keep the type they were given: kTypeTryListen reads
            // back as 2 and kTypeBackgroundMusic as 3.
            EXPECT_EQ(manager.type(), byPath ? 2 : 3);
            manager.prepareAsync();
            manager.start();
            // Playback runs on another thread, so the body waits for the final report. Leaving the
            // block earlier would destroy the manager in the middle of the song.
            ASSERT_TRUE(delegate->waitFor(Report::of(ReportMessage::Completed), 20s));
            EXPECT_EQ(manager.getStatus(), EngineState::Stopped);
        }
        // The manager was destroyed at the end of the block above, so the lists are compared and
        // the WAV file is read only after playing has ended.
        EXPECT_EQ(delegate->messages(), messages);
        EXPECT_EQ(delegate->statuses(), byPath ? statuses : std::vector<PlayerReport>{});
        test::expectPlayedAsDecoded(wav, song);
    }
}

TEST(ZQCorePlayerManagerTest, VolumeAndBalanceReachThePlayedSound) {
    const auto song = test::generatedMedia("tone.wav");
    test::TempDir dir;
    const auto wav = dir / "played.wav";
    auto delegate = std::make_shared<MessageRecorder>();
    PlimoPlayer::ZQCorePlayerListener listener(delegate);
    {
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
        ZQCorePlayerManager manager;
        manager.setListener(&listener);
        // The persistent volume also shows in volume(), but the later setVolume replaces it
        // instead of multiplying with it. The sound must come out at 0.5, not at 0.25 * 0.5 =
        // 0.125.
        manager.setPersistentVolume(0.25f);
        EXPECT_EQ(manager.volume(), 0.25f);
        manager.setVolume(0.5f);
        EXPECT_EQ(manager.volume(), 0.5f);
        manager.setBalance(1.0f, 0.0f);
        manager.setDataSourceWithPath(song.string(), ZQCorePlayerManager::kTypeSong);
        manager.prepareAsync();
        manager.start();
        ASSERT_TRUE(delegate->waitFor(Report::of(ReportMessage::Completed), 20s));
    }
    // Volume and balance multiply per channel: the left is 0.5 * 1.0 = 0.5 and the right is 0.5 *
    // 0.0 = 0.0.
    test::expectPlayedAsDecoded(wav, song, 0.5, 0.0);
}

TEST(ZQCorePlayerManagerTest, ATrackVolumeIsHandedOnAsAWholeGain) {
    // Gain 0 is full volume; 0.8 must reach the controller as 0, not 1
    // (louder) and not be lost (the half volume set before would stay).
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    auto& device = plat::ManualAudioDevice::shared();
    // The device is shared by the whole process, so whatever an earlier test left in it is taken
    // and dropped before this song starts.
    device.takePlayed();
    const auto song = test::generatedMedia("tone.wav");
    // A recorder given a report holds the delivering thread inside that report until release().
    // That fixes the moment at which the volume is changed: playing has begun, but the controller
    // cannot go on.
    auto delegate = std::make_shared<MessageRecorder>(stateChanged(EngineState::Playing));
    PlimoPlayer::ZQCorePlayerListener listener(delegate);
    ZQCorePlayerManager manager;
    manager.setListener(&listener);
    manager.setVolume(0.5f);
    manager.setDataSourceWithPath(song.string(), 0);
    manager.prepareAsync();
    manager.start();
    ASSERT_TRUE(delegate->waitUntilHeld());
    // The overload with a track sets that track's volume. The getter must return the 0.8 as given,
    // although the gain handed on is a whole number and means full volume.
    manager.setVolume(0.8f, 0);
    EXPECT_EQ(manager.volume(), 0.8f);
    delegate->release();
    std::vector<std::int16_t> played;
    // Each poll lets the manual device consume more and collects what it played. The target is 2 *
    // 44100 * 2 = 176400 samples, which is two seconds of stereo at 44100 Hz.
    ASSERT_TRUE(test::waitUntil([&] {
        device.consume();
        const auto more = device.takePlayed();
        played.insert(played.end(), more.begin(), more.end());
        return played.size() >= 2 * 44100 * 2;
    }));
    // The reference is decoded to stereo at 44100 Hz so that its samples line up one to one with
    // those taken from the device.
    const std::vector<std::int16_t> expected =
        test::samplesOf(test::decodeWithFfmpeg(song, {}, {"-ac", "2", "-ar", "44100"}));
    std::size_t differing = 0;
    // The start index is 3 * 44100 / 2 * 2 = 132300 samples, or 1.5 seconds of stereo. Sound
    // before that may have been prepared at the half volume, so only the rest must match at full
    // volume.
    for (std::size_t i = 3 * 44100 / 2 * 2; i < expected.size(); ++i) {
        // A difference of 1 is allowed for rounding. Mismatches are counted, so a wrong gain gives
        // one failure with a total and not one for each sample.
        if (std::abs(played[i] - expected[i]) > 1) ++differing;
    }
    EXPECT_EQ(differing, 0u);
}

TEST(ZQCorePlayerManagerTest, UnitsBetweenMillisecondsSecondsAndTheController) {
    // Held inside the "playing" report, the controller's thread lets every
    // command wait, so each seek is still pending when its position is read.
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    auto delegate = std::make_shared<MessageRecorder>(stateChanged(EngineState::Playing));
    PlimoPlayer::ZQCorePlayerListener listener(delegate);
    ZQCorePlayerManager manager;
    manager.setListener(&listener);
    ASSERT_EQ(manager.setDataSourceWithPath(test::generatedMedia("tone1.5s.wav").string(), 0), 0);
    manager.prepareAsync();
    manager.start();
    ASSERT_TRUE(delegate->waitUntilHeld());
    EXPECT_EQ(manager.getStatus(), EngineState::Playing);
    EXPECT_DOUBLE_EQ(manager.duration(), 1.5);
    // Seeks are given in milliseconds and positions come back in seconds. The fraction of a
    // millisecond is cut off, not rounded: 1234.9 becomes 1234 and reads as 1.234, and 1.999
    // becomes 1 and reads as 0.001.
    struct Case {
        double seekMs;
        double position;
    };
    for (const Case c : {Case{1234.9, 1.234}, Case{1000.0, 1.0}, Case{1.999, 0.001}, Case{1499.5, 1.499}}) {
        SCOPED_TRACE(c.seekMs);
        manager.seekTo(c.seekMs);
        EXPECT_DOUBLE_EQ(manager.position(), c.position);
    }
    // The pause is queued behind the seeks while the thread is held. Only release() lets it run,
    // so the status is read after the Paused report has arrived.
    manager.pause();
    delegate->release();
    ASSERT_TRUE(delegate->waitFor(stateChanged(EngineState::Paused)));
    EXPECT_EQ(manager.getStatus(), EngineState::Paused);
}

TEST(ZQCorePlayerManagerTest, RawPcmPlaysAtEightKilohertzMono) {
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "null:untimed");
    test::TempDir dir;
    const auto raw = dir / "voice.pcm";
    std::ofstream(raw, std::ios::binary) << std::string(16000, '\0');  // 1 s at 8000 Hz mono 16-bit
    auto delegate = std::make_shared<MessageRecorder>();
    PlimoPlayer::ZQCorePlayerListener listener(delegate);
    ZQCorePlayerManager manager;
    manager.setListener(&listener);
    // The fourth value passed on is the audio type, 3, which marks the file as raw samples. Such a
    // file has no header, so rate and channel count cannot come from the data.
    ASSERT_EQ(manager.setDataSourceWithPath(raw.string(), ZQCorePlayerManager::kTypeVoiceMessage, 3, 0, 0), 0);
    EXPECT_EQ(manager.audioType(), 3);
    // There is no prepareAsync here: setting the source is enough to build the pipeline, and from
    // then on the length is known. 16000 bytes / (8000 frames * 2 bytes) gives 1.0 second.
    ASSERT_TRUE(delegate->waitFor(stateChanged(EngineState::PipelineBuilt)));
    EXPECT_DOUBLE_EQ(manager.duration(), 1.0);
}

TEST(ZQCorePlayerManagerTest, ArgumentsTheManagerPassesOrRefuses) {
    // An empty optional in utf8 means that no text comes back, which differs from an empty string:
    // no input gives no text, while "" gives "".
    struct TextCase {
        std::optional<std::string_view> text;
        std::optional<std::string> utf8;
    };
    using namespace std::string_view_literals;
    // The sv literals carry their length, so the text with a NUL arrives whole. As a plain C
    // string it would end at the NUL and the refusal would never be tried.
    for (const TextCase& c : {
             TextCase{std::nullopt, std::nullopt}, TextCase{""sv, ""},
             TextCase{"http://example.invalid/a.mp3"sv, "http://example.invalid/a.mp3"},
             TextCase{"rtmp://example.invalid/live"sv, "rtmp://example.invalid/live"},
             TextCase{"https://example.invalid/a.mp3"sv, "https://example.invalid/a.mp3"},
             TextCase{"/music/Café/歌.flac"sv, "/music/Café/歌.flac"},  // no normalisation
             TextCase{"/music/a.mp3\0/../secret"sv, std::nullopt},      // would name another file
         }) {
        SCOPED_TRACE(c.text.value_or("(nothing)"));
        EXPECT_EQ(ZQCorePlayerManager::MyUTF8String(c.text), c.utf8);
    }

    ZQCorePlayerManager manager;
    struct SettingCase {
        const char* what;
        bool accepted;
    };
    // Refusals are negated, so accepted is true in every row when the manager behaves. The rows
    // run in order on one manager, which means a setting is also cleared or replaced after an
    // earlier one was taken.
    const SettingCase settings[] = {
        {"header", manager.setUnicomProxy("X-Plimo-Test: a"sv)},
        {"no header", manager.setUnicomProxy(std::nullopt)},
        {"two header lines", !manager.setUnicomProxy("X-Plimo-Test: a\r\nX-Other: b"sv)},
        {"a header with NUL", !manager.setUnicomProxy("X-Plimo-Test: a\0b"sv)},
        {"a header too long", !manager.setUnicomProxy(std::string(2000, 'h'))},
        {"proxy", manager.setProxyServer("127.0.0.1"sv, 8080)},
        {"no proxy", manager.setProxyServer(std::nullopt, 8080)},
        {"port 0", manager.setProxyServer("127.0.0.1"sv, 0)},
        {"a host too long", !manager.setProxyServer(std::string(60, 'h'), 8080)},
        {"a host of two lines", !manager.setProxyServer("a\nb"sv, 8080)},
        {"a host with NUL", !manager.setProxyServer("127.0.0.1\0evil"sv, 8080)},
    };
    for (const SettingCase& c : settings) EXPECT_TRUE(c.accepted) << c.what;

    // A path the controller cannot take is refused, not played.
    EXPECT_EQ(manager.setDataSourceWithPath(std::string(1024, 'p'), 0), -1);
    // 1023 characters is the longest path taken, one fewer than the refused length above. The 0
    // says only that the path was accepted, not that such a file could be opened.
    EXPECT_EQ(manager.setDataSourceWithPath(std::string(1023, 'p'), 0), 0);
}

TEST(ZQCorePlayerManagerTest, TheHeaderAndProxyGoWithTheManagersRequests) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "www");
    std::filesystem::copy_file(test::generatedMedia("tone.flac"), dir / "www" / "tone.flac");
    test::LoopbackHttpServer server(dir / "www");
    // Port 0 would mean there is no server to ask, and the URLs below are built from it, so the
    // body stops here in that case.
    ASSERT_NE(server.port(), 0);
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "null:untimed");
    auto delegate = std::make_shared<MessageRecorder>();
    PlimoPlayer::ZQCorePlayerListener listener(delegate);
    ZQCorePlayerManager manager;
    manager.setListener(&listener);
    // The header is set before the source, because a request made for the song can only carry what
    // was set by then.
    ASSERT_TRUE(manager.setUnicomProxy("X-Plimo-Test: from-manager"));
    ASSERT_EQ(manager.setDataSourceWithPath(server.url("tone.flac"), 0), 0);
    manager.prepareAsync();
    ASSERT_TRUE(delegate->waitFor(stateChanged(EngineState::Ready)));
    // "from-manager" and its line break are 13 characters, so only the first logged request is
    // compared. Further requests for the same song do not disturb the check.
    EXPECT_EQ(server.headerLog().substr(0, 13), "from-manager\n");

    // Through a proxy nobody answers at, the same song cannot be had.
    ASSERT_TRUE(manager.setProxyServer("127.0.0.1", test::closedPort()));
    ASSERT_EQ(manager.setDataSourceWithPath(server.url("tone.flac"), 0), 0);
    EXPECT_TRUE(delegate->waitFor(Report::of(ErrorReport::Network, ECONNREFUSED)));
}

TEST(ZQCorePlayerManagerTest, AnErrorReportCarriesItsOwnSongsHashAfterTheNextSongWasSet) {
    // Neither stream holds anything a demuxer takes, so each fails with its
    // hash. The first failure is held while the next song is set; the hash
    // it carries must still be the first song's. Run under the address
    // sanitizer, a text freed by the manager would show here.
    const LocalStream first(test::generatedMedia("noise.bin"));
    const LocalStream second(test::generatedMedia("noise.bin"));
    // Holding on the error report keeps the controller's thread inside the first failure, so the
    // second song can be set while the first hash is still in use.
    auto delegate = std::make_shared<MessageRecorder>(Report::of(ErrorReport::Output, 0));
    PlimoPlayer::ZQCorePlayerListener listener(delegate);
    ZQCorePlayerManager manager;
    manager.setListener(&listener);
    {
        std::string hash = "first-hash";
        manager.setDataSource(first.player(), 0, 0, 0.0, 0.0, hash);
        // The 64 characters overwrite or replace the caller's buffer, and the string itself dies
        // at the closing brace. The hash reported later can only be right if it was copied during
        // setDataSource.
        hash.assign(64, 'x');  // the caller's text changes at once
    }
    ASSERT_TRUE(delegate->waitUntilHeld());
    manager.setDataSource(second.player(), 0, 0, 0.0, 0.0, std::string("second-hash"));
    delegate->release();
    // The last argument asks for two such reports in all. The first was recorded when the thread
    // was held, so this waits for the second song's failure.
    ASSERT_TRUE(delegate->waitFor(Report::of(ErrorReport::Output, 0), 10s, 2));
    std::vector<std::optional<std::string>> ids;
    const auto messages = delegate->messages();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // ids() runs parallel to messages(): entry i is the id that came with message i. Other
        // reports are skipped, so only the hashes of the two failures remain.
        if (messages[i] == Report::of(ErrorReport::Output, 0)) ids.push_back(delegate->ids()[i]);
    }
    EXPECT_EQ(ids, (std::vector<std::optional<std::string>>{"first-hash", "second-hash"}));

    // An empty hash is no hash: both report the same.
    using Hash = std::optional<std::string_view>;
    for (const Hash hash : {Hash(""), Hash()}) {
        const LocalStream noise(test::generatedMedia("noise.bin"));
        auto recorder = std::make_shared<MessageRecorder>();
        PlimoPlayer::ZQCorePlayerListener quiet(recorder);
        ZQCorePlayerManager other;
        other.setListener(&quiet);
        other.setDataSource(noise.player(), 0, 0, 0.0, 0.0, hash);
        ASSERT_TRUE(recorder->waitFor(Report::of(ErrorReport::Output, 0)));
        // An absent hash arrives as a present but empty text, not as a missing id, and must look
        // the same as a hash given as "".
        EXPECT_EQ(recorder->ids().back(), std::optional<std::string>(""));
    }
}

TEST(ZQCorePlayerManagerTest, ThirtyTwoEffectSlotsAndNoRemoval) {
    // The effects outlive the manager, whose stop still flushes them.
    using PlimoPlayer::EffectType;
    constexpr EffectType kTypes[] = {EffectType::BassBoost, EffectType::OldSurround, EffectType::VolumeBoost};
    std::vector<std::unique_ptr<PlimoPlayer::AudioEffect>> effects;
    // The loop runs to 32 inclusive and makes 33 effects, one more than there are slots. The last
    // is the one that must be refused.
    for (int i = 0; i <= 32; ++i) effects.push_back(PlimoPlayer::AudioEffect::create(kTypes[i % 3]));
    ZQCorePlayerManager manager;
    EXPECT_FALSE(manager.addAudioEffect(nullptr, 0));
    // ASSERT is used because the refusal below means something only when all 32 slots have really
    // been filled.
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(manager.addAudioEffect(effects[i].get(), 0)) << i;
    EXPECT_FALSE(manager.addAudioEffect(effects[32].get(), 0));
    // Removing leaves the effect in its slot: there is still no room.
    manager.removeAudioEffect(effects[0].get(), 0);
    EXPECT_FALSE(manager.addAudioEffect(effects[32].get(), 0));
}

TEST(ZQCorePlayerListenerTest, ReportsReachTheReceiverItStillHas) {
    auto full = std::make_shared<StatusRecorder>();
    auto messagesOnly = std::make_shared<MessageRecorder>();
    PlimoPlayer::ZQCorePlayerListener toFull(full);
    PlimoPlayer::ZQCorePlayerListener toMessagesOnly(messagesOnly);
    // The calls go through the base class, as the player would make them, so the overrides are
    // reached by virtual dispatch.
    for (PlimoPlayer::Listener* listener :
         {static_cast<PlimoPlayer::Listener*>(&toFull), static_cast<PlimoPlayer::Listener*>(&toMessagesOnly)}) {
        listener->messageChanged(5, 2, 1, nullptr);
        listener->messageChangedWithId(4, 2, 0, "hash");
        listener->messageChanged(-1, -2, -3, "");
        listener->statusChanged(1, 0, 0);
    }
    // The first field is an unsigned 64-bit number, so the -1 sent above arrives as UINT64_MAX,
    // while -2 and -3 stay signed.
    const std::vector<PlayerReport> messages = {{5, 2, 1}, {4, 2, 0}, {UINT64_MAX, -2, -3}};
    // A null id and an empty one must stay distinct on the way through: nullptr is recorded as no
    // id and "" as an empty text.
    const std::vector<std::optional<std::string>> ids = {std::nullopt, "hash", ""};
    for (const MessageRecorder* recorder : {static_cast<MessageRecorder*>(full.get()), messagesOnly.get()}) {
        EXPECT_EQ(recorder->messages(), messages);
        EXPECT_EQ(recorder->ids(), ids);
    }
    EXPECT_EQ(full->statuses(), (std::vector<PlayerReport>{{1, 0, 0}}));
    EXPECT_TRUE(messagesOnly->statuses().empty());

    // The receiver is held weakly: once it is gone, reports are dropped.
    std::weak_ptr<StatusRecorder> gone = full;
    // This drops the only strong reference. If the listener held one too, gone would not expire,
    // and the two calls below would still find a receiver.
    full.reset();
    EXPECT_TRUE(gone.expired());
    toFull.messageChanged(5, 2, 1, nullptr);
    toFull.statusChanged(1, 0, 0);
}
