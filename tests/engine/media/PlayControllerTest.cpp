/*
 * Drives the play controller from outside, through its commands, and checks the reports it sends,
 * the state it shows and the sound it produces. The environment variable PLIMO_AUDIO_SINK picks
 * the output: a WAV file for comparing whole recordings, an untimed null sink where just the
 * reports matter, or a manual device that plays a buffer when the test asks. Commands take effect
 * later, on the controller's event thread, so tests wait for a report or poll the state before
 * they go on. A listener is declared before its controller and so outlives it.
 */
#include "engine/media/controller/PlayController.h"

#include "platform/audio/ManualAudioDevice.h"

#include "CutShortServer.h"
#include "HalvingEffect.h"
#include "OutputFixture.h"
#include "support/Gate.h"
#include "support/GeneratedMedia.h"
#include "support/LoopbackHttpServer.h"
#include "support/PlayedAudio.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/Sockets.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

using PlimoPlayer::AudioTypeInfo_;
using PlimoPlayer::EngineState;
using PlimoPlayer::ErrorReport;
using PlimoPlayer::PlayController;
using PlimoPlayer::Report;
using PlimoPlayer::ReportMessage;
using PlimoPlayer::stateChanged;
using PlimoPlayer::StateReport;

namespace {

// Sets up the generated tone and asks the controller to prepare it.
bool prepareTone(PlayController& controller, PlimoPlayer::Listener& listener) {
    // Set first, so that the reports caused by setDataSource are heard too.
    controller.setListener(&listener);
    const auto path = test::generatedMedia("tone.flac");
    if (controller.setDataSource(path.c_str(), AudioTypeInfo_{}, 0, 0) != 0) return false;
    controller.prepareAsync();
    // True means that the source was taken, not that the song is ready; callers wait for a report
    // if they need that.
    return true;
}

// Records every report, and holds the controller's event thread inside the
// first "playing" report until the test lets it go, so that commands and
// the song's end can queue up behind it.
class HeldListener final : public PlimoPlayer::Listener {
public:
    void statusChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2) override {
        recorded.statusChanged(msg, ext1, ext2);
    }
    void messageChanged(std::int32_t msg, std::int32_t ext1, std::int32_t ext2, const char* text) override {
        // Recorded before the hold, so a test that has passed the entered gate can already find
        // this report.
        recorded.messageChanged(msg, ext1, ext2, text);
        // The exchange is reached for playing reports alone, and lets the first one block. Later
        // ones, after a loop or a resume, pass straight through.
        if (Report{msg, ext1, ext2} == stateChanged(EngineState::Playing) && !held_.exchange(true)) {
            entered.open();
            release.wait();
        }
    }
    void messageChangedWithId(std::int32_t msg, std::int32_t ext1, std::int32_t ext2, const char* id) override {
        recorded.messageChangedWithId(msg, ext1, ext2, id);
    }

    test::RecordingListener recorded;
    test::Gate entered;
    test::Gate release;

private:
    std::atomic<bool> held_{false};
};

// Plays the 2 s tone (20 buffers of 100 ms) and the empty refills after it
// that end playback, on the manual device.
void playToTheEnd() { plat::ManualAudioDevice::shared().consume(40); }

}  // namespace

TEST(PlayControllerTest, ALocalFilePlaysEndToEndIntoTheWavSink) {
    test::TempDir dir;
    const auto wav = dir / "played.wav";
    test::RecordingListener listener;
    {
        // The variable has to be in place before the controller makes its output, and is restored
        // after the controller is gone.
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
        PlayController controller;
        controller.setListener(&listener);
        const auto path = test::generatedMedia("tone.flac");
        ASSERT_EQ(controller.setDataSource(path.c_str(), AudioTypeInfo_{}, 0, 0), 0);
        controller.prepareAsync();
        // Asked before the start: the untimed sink can finish the song before
        // a slow test thread looks again.
        ASSERT_TRUE(listener.waitFor(Report::of(ReportMessage::Ready)));
        EXPECT_NEAR(static_cast<double>(controller.getDuration()), 2000.0, 50.0);
        controller.start();
        ASSERT_TRUE(listener.waitFor(stateChanged(EngineState::Playing)));
        ASSERT_TRUE(listener.waitFor(Report::of(ReportMessage::Completed), std::chrono::seconds(20)));
        EXPECT_EQ(controller.getStatus(), EngineState::Stopped);
    }
    // The whole list is compared, so an extra report fails as well as a missing one. A song that
    // ends by itself sends no stopped report, although the state is Stopped.
    EXPECT_EQ(listener.status(),
              (std::vector<Report>{stateChanged(EngineState::SourceSet), stateChanged(EngineState::PipelineBuilt),
                                   stateChanged(EngineState::Preparing), Report::of(StateReport::BufferingBegan),
                                   Report::of(ReportMessage::Ready), stateChanged(EngineState::Playing),
                                   Report::of(ReportMessage::Completed)}));
    const std::vector<Report> messages = listener.messages();
    // Guards the index below, which would otherwise read past the end of a short list.
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages[4], (stateChanged(EngineState::Ready)));

    // The player fades in over its first second; after that every sample
    // equals a direct decode.
    const std::vector<char> played = test::wavData(wav);
    const std::vector<char> expected =
        test::decodeWithFfmpeg(test::generatedMedia("tone.flac"), {}, {"-ac", "2", "-ar", "44100"});
    // One second of fade plus one 100 ms buffer of margin: 176,400 + 17,640 = 194,040 bytes.
    const std::size_t fadeBytes = 44100 * 4 + 4410 * 4;
    ASSERT_EQ(played.size(), expected.size());  // the song, and no silence
    // The three-iterator form of std::equal does not check the second length; the size assertion
    // before it makes this valid.
    EXPECT_TRUE(std::equal(expected.begin() + fadeBytes, expected.end(), played.begin() + fadeBytes));
}

TEST(PlayControllerTest, AnUntimedRecordingIsTheWholeSongWhateverTheLoad) {
    // The untimed sink outruns decoding again and again over 40 s; it must
    // wait for the song instead of recording silence (or the fades of the
    // pauses that an underrun brings).
    test::TempDir dir;
    const auto wav = dir / "played.wav";
    const auto song = test::generatedMedia("long.flac");
    test::RecordingListener listener;
    {
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
        PlayController controller;
        controller.setListener(&listener);
        ASSERT_EQ(controller.setDataSource(song.c_str(), AudioTypeInfo_{}, 0, 0), 0);
        controller.prepareAsync();
        // Started without waiting for the ready report; the completion wait covers the preparation
        // too.
        controller.start();
        ASSERT_TRUE(listener.waitFor(Report::of(ReportMessage::Completed), std::chrono::seconds(30)));
    }
    const std::vector<char> played = test::wavData(wav);
    const std::vector<char> expected = test::decodeWithFfmpeg(song, {}, {"-ac", "2", "-ar", "44100"});
    const std::size_t fadeBytes = 44100 * 4 + 4410 * 4;
    // Inserted silence would make the recording longer than the decode, and dropped audio would
    // make it shorter, so the size alone catches both.
    ASSERT_EQ(played.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin() + fadeBytes, expected.end(), played.begin() + fadeBytes));
}

TEST(PlayControllerTest, RawPcmKeepsItsBalanceAtARateOfHalfFrames) {
    // 100 ms at 11,025 Hz stereo is 1,102.5 frames: a buffer that split a
    // frame would put the balance on the other channel in every other block.
    test::TempDir dir;
    const auto raw = dir / "song.pcm";
    ASSERT_EQ(
        test::runProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=2:sample_rate=11025", "-ac", "2", "-f", "s16le", raw.string()})
            .exitCode,
        0);
    const auto wav = dir / "played.wav";
    test::RecordingListener listener;
    {
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
        PlayController controller;
        controller.setListener(&listener);
        // Set before there is a source, so the setting must survive until the output is built.
        controller.setBalance(1.0f, 0.0f);
        AudioTypeInfo_ info;
        // Type 3 is raw PCM. The file has no header, so rate and channels have to come from here.
        info.audioType = 3;
        info.sampleRate = 11025;
        info.channels = 2;
        ASSERT_EQ(controller.setDataSource(raw.c_str(), info, 0, 0), 0);
        controller.prepareAsync();
        controller.start();
        ASSERT_TRUE(listener.waitFor(Report::of(ReportMessage::Completed), std::chrono::seconds(20)));
    }
    const std::vector<std::int16_t> played = test::samplesOf(test::wavData(wav));
    // Two seconds at 11,025 Hz are 22,050 frames, or 44,100 samples for both channels.
    ASSERT_GE(played.size(), 2u * 22050);
    std::size_t left = 0;
    std::size_t right = 0;
    // The bound i + 1 keeps the right-hand index inside the data even if the number of samples
    // were odd.
    for (std::size_t i = 0; i + 1 < played.size(); i += 2) {
        if (played[i] != 0) ++left;
        if (played[i + 1] != 0) ++right;
    }
    // A single frame split between two buffers would swap the channels from there on and put sound
    // here.
    EXPECT_EQ(right, 0u);
    // Of 22,050 frames some are zero by nature, where the sine crosses zero or the fade has hardly
    // begun, so the limit is a little lower.
    EXPECT_GT(left, 20000u);  // the whole song, after the fade in
}

TEST(PlayControllerTest, LoopCountReplaysTheSong) {
    // The loop count is the number of repeats after the first play, so a count of 1 gives two
    // plays.
    struct Case {
        int loopCount;
        int plays;
    };
    for (const Case c : {Case{1, 2}, Case{2, 3}}) {
        SCOPED_TRACE(c.loopCount);
        test::TempDir dir;
        const auto wav = dir / "played.wav";
        test::RecordingListener listener;
        {
            test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
            PlayController controller;
            controller.setLoopCount(c.loopCount);
            ASSERT_TRUE(prepareTone(controller, listener));
            controller.start();
            ASSERT_TRUE(listener.waitFor(Report::of(ReportMessage::Completed), std::chrono::seconds(30)));
            // A positive count is used up as the song repeats, and reads 0 at the end.
            EXPECT_EQ(controller.getLoopCount(), 0);
        }
        // The repeats are silent to the listener: completion is reported once, after the last
        // play.
        EXPECT_EQ(listener.count(Report::of(ReportMessage::Completed)), 1);
        // Every play reaches the sink whole, between stretches of silence.
        const long songSamples = 2 * 44100 * 2;
        const auto played = static_cast<long>(test::withoutSilence(test::wavData(wav)).size());
        // The tolerance of 128 samples is 64 stereo frames, about 1.5 ms, so losing even one 100
        // ms buffer would fail.
        EXPECT_NEAR(played, c.plays * songSamples, 128);
    }
}

TEST(PlayControllerTest, ANegativeLoopCountPlaysOnUntilStopped) {
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    auto& device = plat::ManualAudioDevice::shared();
    // The device is shared by the whole process; this throws away what an earlier test left in it.
    device.takePlayed();
    test::RecordingListener listener;
    PlayController controller;
    controller.setLoopCount(-1);
    ASSERT_TRUE(prepareTone(controller, listener));
    controller.start();
    ASSERT_TRUE(listener.waitFor(stateChanged(EngineState::Playing)));
    const std::size_t songSamples = 2 * 44100 * 2;
    std::size_t played = 0;
    EXPECT_TRUE(test::waitUntil([&] {
        device.consume();
        // takePlayed hands over the samples and empties the store, so nothing is counted twice.
        played += device.takePlayed().size();
        // Five song lengths are 882,000 samples, more than a controller that ignored the negative
        // count would play.
        return played >= 5 * songSamples;
    }));
    controller.stop();
    ASSERT_TRUE(listener.waitFor(stateChanged(EngineState::Stopped)));
    EXPECT_EQ(listener.count(Report::of(ReportMessage::Completed)), 0);
    // Unlike a positive count, a negative one is not counted down.
    EXPECT_EQ(controller.getLoopCount(), -1);
}

TEST(PlayControllerTest, ADeviceThatFailsIsTheOutputErrorNotAFinishedSong) {
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    auto& device = plat::ManualAudioDevice::shared();
    // Puts the shared device back in order even when an assertion leaves the test early. As it is
    // declared before the controller, it acts after the controller is gone.
    struct Restore {
        ~Restore() { plat::ManualAudioDevice::shared().failWrites(false); }
    } restore;
    test::RecordingListener listener;
    PlayController controller;
    ASSERT_TRUE(prepareTone(controller, listener));
    controller.start();
    ASSERT_TRUE(listener.waitFor(stateChanged(EngineState::Playing)));
    // Five buffers of 100 ms really played, so the failure comes in the middle of the song.
    ASSERT_EQ(device.consume(5), 5);
    device.failWrites(true);  // the card is unplugged half-way through
    // consume gives the number of buffers played, which is 0 while writes fail.
    EXPECT_EQ(device.consume(40), 0);
    ASSERT_TRUE(listener.waitFor(Report::of(ErrorReport::Output, 0)));
    ASSERT_TRUE(test::waitUntil([&] { return controller.getStatus() == EngineState::Failed; }));
    EXPECT_EQ(listener.count(Report::of(ReportMessage::Completed)), 0);
    // The remaining failed attempts must not repeat the report.
    EXPECT_EQ(listener.count(Report::of(ErrorReport::Output, 0)), 1);
}

TEST(PlayControllerTest, AFileThatDecodesToNoAudioIsADecodeError) {
    // A FLAC cut right after its header: the demuxer takes it, and no frame comes.
    std::ifstream in(test::generatedMedia("tone.flac"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A FLAC stream starts with a four-byte marker, after which come the metadata blocks.
    std::size_t end = 4;
    // Each block has a four-byte header, so a header is read only if all of it is inside the file.
    for (bool last = false; !last && end + 4 <= bytes.size();) {
        const auto header = static_cast<unsigned char>(bytes[end]);
        // The top bit marks the last metadata block.
        last = (header & 0x80) != 0;
        // Skips the header and the body, whose length is a 24-bit big-endian number. A first block
        // of 34 bytes moves the end from 4 to 42. The casts to unsigned char stop bytes above 127
        // from becoming negative.
        end += 4 + ((static_cast<unsigned char>(bytes[end + 1]) << 16) |
                    (static_cast<unsigned char>(bytes[end + 2]) << 8) | static_cast<unsigned char>(bytes[end + 3]));
    }
    test::TempDir dir;
    const auto cut = dir / "header-only.flac";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the controller opens it.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, end);

    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "null:untimed");
    test::RecordingListener listener;
    PlayController controller;
    controller.setListener(&listener);
    ASSERT_EQ(controller.setDataSource(cut.c_str(), AudioTypeInfo_{}, 0, 0), 0);
    controller.prepareAsync();
    controller.start();
    // The file opens without complaint, so the failure shows up as an output error and not as a
    // source error.
    ASSERT_TRUE(listener.waitFor(Report::of(ErrorReport::Output, 0)));
    EXPECT_EQ(controller.getStatus(), EngineState::Failed);
    EXPECT_EQ(listener.count(Report::of(ReportMessage::Completed)), 0);
}

TEST(PlayControllerTest, VolumeGainBalanceAndEffectsAreHeard) {
    // What the device plays from 3 s on (volume changes glide over a
    // second), against a direct decode. Effects are taken at prepare; the
    // rest is set while the song plays.
    const auto song = test::generatedMedia("long.flac");
    // Serves as the reference for all cases. Element i is the same sample as element i of the
    // played list once silence is removed.
    const std::vector<std::int16_t> source =
        test::samplesOf(test::decodeWithFfmpeg(song, {}, {"-ac", "2", "-ar", "44100"}));
    // Lives outside the loop, so it outlasts the controller that uses it.
    test::HalvingEffect halving;
    struct Case {
        const char* what;
        std::function<void(PlayController&)> set;
        // Maps the sample at an index to the value that should be heard. The index matters for the
        // balance, where even positions are the left channel.
        std::function<int(std::size_t, std::int16_t)> expect;
        bool whilePlaying = true;
    };
    // Worked values for a sample of 1001: half the volume gives 501 after rounding, -10 dB is a
    // factor of about 0.316 and gives 317, and the effect truncates to 500.
    const Case cases[] = {
        {"setVolume", [](PlayController& c) { c.setVolume(0.5f); },
         [](std::size_t, std::int16_t s) { return static_cast<int>(std::lround(s * 0.5f)); }},
        {"setVolumeGain", [](PlayController& c) { c.setVolumeGain(-2, 0); },  // -10 dB
         [](std::size_t, std::int16_t s) { return static_cast<int>(std::lround(s * std::pow(10.0f, -0.5f))); }},
        {"setBalance", [](PlayController& c) { c.setBalance(1.0f, 0.0f); },
         [](std::size_t i, std::int16_t s) { return i % 2 == 0 ? s : 0; }},
        {"addAudioEffect", [&](PlayController& c) { ASSERT_TRUE(c.addAudioEffect(&halving, 0)); },
         [](std::size_t, std::int16_t s) { return s / 2; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
        auto& device = plat::ManualAudioDevice::shared();
        device.takePlayed();
        test::RecordingListener listener;
        PlayController controller;
        controller.setListener(&listener);
        // The effect must be registered before prepare, where effects are taken; added later it
        // would not be heard in this song.
        if (!c.whilePlaying) c.set(controller);
        ASSERT_EQ(controller.setDataSource(song.c_str(), AudioTypeInfo_{}, 0, 0), 0);
        controller.prepareAsync();
        controller.start();
        ASSERT_TRUE(listener.waitFor(stateChanged(EngineState::Playing)));
        if (c.whilePlaying) c.set(controller);
        // Faster than decoding: the output may run dry and play silence
        // meanwhile, which is left out.
        std::vector<char> all;
        std::vector<std::int16_t> played;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                device.consume();
                const std::vector<std::int16_t> more = device.takePlayed();
                all.insert(all.end(), reinterpret_cast<const char*>(more.data()),
                           reinterpret_cast<const char*>(more.data() + more.size()));
                // Run over everything gathered so far and not over each buffer, so a stretch of
                // silence that crosses two buffers is seen whole.
                played = test::withoutSilence(all);
                // Four seconds are 352,800 samples, which keeps the comparison below, ending at
                // index 343,980, inside the list.
                return played.size() >= 2u * 44100 * 4;
            },
            std::chrono::seconds(60)));  // four seconds decoded and played, however loaded the machine
        controller.stop();
        ASSERT_TRUE(listener.waitFor(stateChanged(EngineState::Stopped)));
        int wrong = 0;
        // Frame numbers are doubled because the samples are interleaved: 3 × 44,100 = 132,300 and
        // 3.9 × 44,100 = 171,990.
        for (std::size_t i = 2 * 132300; i < 2 * 171990; ++i) {  // 3 s to 3.9 s
            // One step of difference is allowed for rounding.
            if (std::abs(played[i] - c.expect(i, source[i])) > 1) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PlayControllerTest, ANewSongWhilePlayingStopsTheOldOneAndPlays) {
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    auto& device = plat::ManualAudioDevice::shared();
    test::RecordingListener listener;
    PlayController controller;
    ASSERT_TRUE(prepareTone(controller, listener));
    controller.start();
    ASSERT_TRUE(listener.waitFor(stateChanged(EngineState::Playing)));
    // Makes sure the first song is audibly under way when it is replaced.
    ASSERT_EQ(device.consume(5), 5);
    const auto second = test::generatedMedia("tone.wav");  // 2 s, as the first
    ASSERT_EQ(controller.setDataSource(second.c_str(), AudioTypeInfo_{}, 0, 0), 0);
    controller.prepareAsync();
    // A start while the old song still plays would be ignored.
    ASSERT_TRUE(test::waitUntil([&] { return listener.count(Report::of(ReportMessage::Ready)) == 2; }));
    controller.start();
    ASSERT_TRUE(test::waitUntil([&] { return listener.count(stateChanged(EngineState::Playing)) == 2; }));
    EXPECT_EQ(listener.count(stateChanged(EngineState::Stopped)), 1);  // the first song stopped
    playToTheEnd();
    ASSERT_TRUE(listener.waitFor(Report::of(ReportMessage::Completed)));
    // Replacing a song counts as a stop, so the first one adds no completion.
    EXPECT_EQ(listener.count(Report::of(ReportMessage::Completed)), 1);  // only the second song ended
}

TEST(PlayControllerTest, OpenErrors) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "www");
    test::LoopbackHttpServer server(dir / "www");
    ASSERT_NE(server.port(), 0);
    struct Case {
        std::string url;
        AudioTypeInfo_ info;
        Report report;
        // These reports reach the listener through the callback that carries an id.
        bool withId;
        // Most rows leave this out; the one that names a sink which does not exist fails in the
        // output, though its file is good.
        std::string sink = "null:untimed";
    };
    // Rate and channels stay unset on purpose: without them the raw data cannot be interpreted,
    // which is a data error.
    AudioTypeInfo_ raw;
    raw.audioType = 3;
    std::ofstream(dir / "noise.bin") << std::string(4096, 'x');
    std::ofstream(dir / "raw.pcm") << std::string(4096, 'x');  // raw PCM without rate and channels
    // For network failures the report carries a positive number, so the negative library code is
    // negated here, while the refused connection is the plain errno value.
    const Case cases[] = {
        {(dir / "missing.mp3").string(), {}, Report::of(ErrorReport::SourceOpen, 2), false},
        {"HTTPS://example.invalid/a.mp3", {}, Report::of(ErrorReport::SourceOpen, 2), false},  // https counts as local
        {(dir / "raw.pcm").string(), raw, Report::of(ErrorReport::Data, 0), false},
        {(dir / "noise.bin").string(), {}, Report::of(ErrorReport::Output, 0), true},
        {test::generatedMedia("video.mp4").string(), {}, Report::of(ErrorReport::NoOutput, 0), false},
        {test::generatedMedia("tone.flac").string(), {}, Report::of(ErrorReport::Output, 0), false, "nowhere"},
        {server.url("missing.mp3"), {}, Report::of(ErrorReport::Network, -AVERROR_HTTP_NOT_FOUND), false},
        {test::loopbackUrl(test::closedPort(), "a.mp3"), {}, Report::of(ErrorReport::Network, ECONNREFUSED), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", c.sink);
        test::RecordingListener listener;
        PlayController controller;
        controller.setListener(&listener);
        // The result is ignored, since what is tested is the failure as the listener hears it.
        controller.setDataSource(c.url.c_str(), c.info, 0, 0);
        // No start follows: each of these failures has to appear by the end of preparation.
        controller.prepareAsync();
        if (c.withId) {
            // waitFor looks at status reports alone and would never see this one.
            ASSERT_TRUE(test::waitUntil([&] { return !listener.withId().empty(); }));
            EXPECT_EQ(listener.withId()[0], c.report);
        } else {
            ASSERT_TRUE(listener.waitFor(c.report));
        }
        EXPECT_EQ(controller.getStatus(), EngineState::Failed);
    }
}

TEST(PlayControllerTest, ASongPlaysOverHttpWithTheHostsHeaderAndProxy) {
    test::TempDir dir;
    std::filesystem::create_directory(dir / "www");
    std::filesystem::copy_file(test::generatedMedia("tone.flac"), dir / "www" / "tone.flac");
    test::LoopbackHttpServer server(dir / "www");
    ASSERT_NE(server.port(), 0);
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "null:untimed");
    test::RecordingListener listener;
    PlayController controller;
    controller.setListener(&listener);
    // A value with a line break is refused, as it would smuggle in a second header line.
    EXPECT_FALSE(controller.setUnicomProxy("X-Plimo-Test: a\r\nX-Other: b"));
    // Has to come before setDataSource for the header to go out with the song's request.
    ASSERT_TRUE(controller.setUnicomProxy("X-Plimo-Test: from-host"));
    ASSERT_EQ(controller.setDataSource(server.url("tone.flac").c_str(), AudioTypeInfo_{}, 0, 0), 0);
    controller.prepareAsync();
    // Asked before the start: the untimed sink can finish the song before a
    // slow test thread looks again.
    ASSERT_TRUE(listener.waitFor(Report::of(ReportMessage::Ready)));
    EXPECT_NEAR(static_cast<double>(controller.getDuration()), 2000.0, 50.0);
    controller.start();
    ASSERT_TRUE(listener.waitFor(stateChanged(EngineState::Playing)));
    ASSERT_TRUE(listener.waitFor(Report::of(ReportMessage::Completed), std::chrono::seconds(20)));
    // Ten characters are the nine of the value and the newline; lines from further requests are
    // not compared.
    EXPECT_EQ(server.headerLog().substr(0, 10), "from-host\n");

    // Through a proxy nobody answers at, the same song cannot be had.
    EXPECT_FALSE(controller.setProxyServer(std::string(60, 'h').c_str(), 8080));
    ASSERT_TRUE(controller.setProxyServer("127.0.0.1", test::closedPort()));
    // No prepare is needed for the failure to appear, so the source is already opened as a result
    // of this call. The song played a moment ago from the same URL, so the proxy alone explains
    // the error.
    controller.setDataSource(server.url("tone.flac").c_str(), AudioTypeInfo_{}, 0, 0);
    EXPECT_TRUE(listener.waitFor(Report::of(ErrorReport::Network, ECONNREFUSED)));
}

TEST(PlayControllerTest, AnHttpTransferCutShortIsANetworkErrorNotAFinishedSong) {
    const auto song = test::generatedMedia("long.flac");
    // Half of the file is enough for the song to open and begin, so the error arises during the
    // transfer and not at the open.
    test::CutShortServer server(song, std::filesystem::file_size(song) / 2);
    ASSERT_NE(server.port(), 0);
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "null:untimed");
    test::RecordingListener listener;
    PlayController controller;
    controller.setListener(&listener);
    ASSERT_EQ(controller.setDataSource(test::loopbackUrl(server.port(), "long.flac").c_str(), AudioTypeInfo_{}, 0, 0),
              0);
    controller.prepareAsync();
    controller.start();
    // The listener gets the positive errno value for a transfer that ended early.
    ASSERT_TRUE(listener.waitFor(Report::of(ErrorReport::Network, EIO), std::chrono::seconds(30)));
    EXPECT_EQ(listener.count(Report::of(ReportMessage::Completed)), 0);
    EXPECT_EQ(controller.getStatus(), EngineState::Failed);
}

TEST(PlayControllerTest, AStoppedSourceSilencesItsError) {
    // A server that takes the connection and never answers.
    const test::SilentListener silent;
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "null:untimed");
    test::RecordingListener listener;
    PlayController controller;
    controller.setListener(&listener);
    controller.setDataSource(test::loopbackUrl(silent.port(), "a.mp3").c_str(), AudioTypeInfo_{}, 0, 0);
    // From here on the controller is busy with an open that gets no answer, and the stop has to
    // break into it.
    ASSERT_TRUE(listener.waitFor(stateChanged(EngineState::SourceSet)));
    controller.stop();
    ASSERT_TRUE(test::waitUntil([&] { return controller.getStatus() == EngineState::Stopped; }));
    // The aborted open fails inside the controller, but since the stop caused it, the listener
    // must not hear of an error.
    for (const Report& report : listener.status()) {
        EXPECT_NE(report.msg, static_cast<std::int32_t>(ReportMessage::Error)) << report.ext1 << "," << report.ext2;
    }
}

TEST(PlayControllerTest, PauseThenStartAndAStopTwiceReportsOnce) {
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    test::RecordingListener listener;
    PlayController controller;
    ASSERT_TRUE(prepareTone(controller, listener));
    controller.start();
    ASSERT_TRUE(listener.waitFor(stateChanged(EngineState::Playing)));
    controller.pause();
    ASSERT_TRUE(listener.waitFor(stateChanged(EngineState::Paused)));
    controller.start();
    // The second playing report is the resume; waitFor would match the first one.
    ASSERT_TRUE(test::waitUntil([&] { return listener.count(stateChanged(EngineState::Playing)) == 2; }));

    controller.stop();
    // Sent at once, so the second stop may be queued before the first has been carried out.
    controller.stop();
    ASSERT_TRUE(listener.waitFor(stateChanged(EngineState::Stopped)));
    ASSERT_TRUE(test::waitUntil([&] { return controller.getStatus() == EngineState::Stopped; }));
    // Checked after the state has settled, so that the one report has had its chance to arrive.
    EXPECT_EQ(listener.count(stateChanged(EngineState::Stopped)), 1);
    EXPECT_EQ(listener.count(Report::of(ReportMessage::Completed)), 0);  // a stopped song does not complete
}

TEST(PlayControllerTest, AStopOrPauseWaitingWhenTheSongEndsSilencesTheCompletion) {
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "pause");
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
        HeldListener listener;
        PlayController controller;
        ASSERT_TRUE(prepareTone(controller, listener));
        controller.start();
        // From here the event thread is stuck in the listener, and whatever is sent or reported
        // queues up behind it.
        ASSERT_TRUE(listener.entered.wait());
        playToTheEnd();  // the completion is queued now
        // Comes after the completion in the queue, yet it must win: the controller has to notice
        // the waiting command when it reaches the completion.
        stop ? controller.stop() : controller.pause();
        listener.release.open();
        // A pause ends in Stopped as well, because the song has nothing left to resume.
        ASSERT_TRUE(test::waitUntil([&] { return controller.getStatus() == EngineState::Stopped; }));
        EXPECT_EQ(listener.recorded.count(Report::of(ReportMessage::Completed)), 0);
    }
}

TEST(PlayControllerTest, MoreThan32PendingCommandsDropTheOldestAndUndoItsMark) {
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stop" : "pause");
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
        HeldListener listener;
        PlayController controller;
        ASSERT_TRUE(prepareTone(controller, listener));
        controller.start();
        ASSERT_TRUE(listener.entered.wait());
        // This is the oldest pending command, as the start before it has already been carried out.
        stop ? controller.stop() : controller.pause();
        // Harmless while playing; the 32nd pushes the stop or pause out.
        for (int i = 0; i < PlayController::kPendingCommands; ++i) controller.prepareAsync();
        listener.release.open();
        // The device is driven after the release, and the song has to play through as if the
        // dropped command had never been given.
        playToTheEnd();
        // The dropped command leaves no mark that would silence the end.
        ASSERT_TRUE(listener.recorded.waitFor(Report::of(ReportMessage::Completed)));
        // Neither report may show up, in whichever of the two runs, since the command was never
        // carried out.
        EXPECT_EQ(listener.recorded.count(stateChanged(EngineState::Paused)), 0);
        EXPECT_EQ(listener.recorded.count(stateChanged(EngineState::Stopped)), 0);
    }
}

TEST(PlayControllerTest, SeekTargetShowsAtOnceAndRawPcmDurationComesFromTheSize) {
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    HeldListener listener;
    PlayController controller;
    ASSERT_TRUE(prepareTone(controller, listener));
    controller.start();
    // The event thread is held, so the seek's event waits behind it: only
    // the pending target can show.
    ASSERT_TRUE(listener.entered.wait());
    // No buffer has been consumed on the manual device, so the song is still at its beginning.
    EXPECT_EQ(controller.getCurrentPosition(), 0);
    controller.seekTo(1500);
    // The device has not moved either, so the 1500 can come from nothing but the target just set.
    EXPECT_EQ(controller.getCurrentPosition(), 1500);
    // Has to be opened before the test ends, or the event thread would still be waiting in the
    // listener.
    listener.release.open();
    controller.stop();

    test::TempDir dir;
    const auto raw = dir / "song.pcm";
    // A second is 44,100 frames of 4 bytes, so 176,400 bytes give the 1000 ms expected below.
    std::ofstream(raw, std::ios::binary) << std::string(176400, '\0');  // 1 s of 44.1 kHz stereo 16-bit
    AudioTypeInfo_ info;
    info.audioType = 3;
    info.sampleRate = 44100;
    info.channels = 2;
    // Gets no listener, so its duration is polled. It is not prepared either: the size and the
    // given format are enough.
    PlayController rawController;
    ASSERT_EQ(rawController.setDataSource(raw.c_str(), info, 0, 0), 0);
    EXPECT_TRUE(test::waitUntil([&] { return rawController.getDuration() == 1000; }));
}
