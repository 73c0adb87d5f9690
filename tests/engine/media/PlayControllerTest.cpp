#include "engine/media/controller/PlayController.h"

#include "GeneratedMedia.h"
#include "OutputFixture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using PlimoPlayer::AudioTypeInfo_;
using PlimoPlayer::PlayController;
using R = test::RecordingListener::Report;

namespace {

// The samples of a WAV file's data chunk.
std::vector<char> wavData(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::string(bytes.data() + at, 4) == "data") {
            const std::size_t end = std::min(bytes.size(), at + 8 + size);
            return {bytes.begin() + static_cast<long>(at + 8), bytes.begin() + static_cast<long>(end)};
        }
        at += 8 + size;
    }
    return {};
}

// Sets up the generated tone and asks the controller to prepare it.
bool prepareTone(PlayController& controller, test::RecordingListener& listener) {
    controller.setListener(&listener);
    const auto path = test::generatedMedia("tone.flac");
    if (controller.setDataSource(path.c_str(), AudioTypeInfo_{}, 0, 0) != 0) return false;
    controller.prepareAsync();
    return true;
}

}  // namespace

TEST(PlayControllerTest, ALocalFilePlaysEndToEndIntoTheWavSink) {
    test::TempDir dir;
    const auto wav = dir / "played.wav";
    test::RecordingListener listener;
    {
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
        PlayController controller;
        controller.setListener(&listener);
        const auto path = test::generatedMedia("tone.flac");
        ASSERT_EQ(controller.setDataSource(path.c_str(), AudioTypeInfo_{}, 0, 0), 0);
        controller.prepareAsync();
        controller.start();
        ASSERT_TRUE(listener.waitFor(R{5, 2, 5}));
        EXPECT_NEAR(static_cast<double>(controller.getDuration()), 2000.0, 50.0);
        ASSERT_TRUE(listener.waitFor(R{2, 0, 0}, std::chrono::seconds(20)));
        EXPECT_EQ(controller.getStatus(), 8);
    }
    EXPECT_EQ(listener.status(), (std::vector<R>{{5, 2, 1}, {5, 2, 2}, {5, 2, 3}, {5, 0, 0}, {1, 0, 0}, {5, 2, 5}, {2, 0, 0}}));
    const std::vector<R> messages = listener.messages();
    ASSERT_GE(messages.size(), 5u);
    EXPECT_EQ(messages[4], (R{5, 2, 4}));

    // The player fades in over its first second; after that every sample
    // equals a direct decode.
    const std::vector<char> played = wavData(wav);
    const std::vector<char> expected =
        test::decodeWithFfmpeg(test::generatedMedia("tone.flac"), {}, {"-ac", "2", "-ar", "44100"});
    const std::size_t fadeBytes = 44100 * 4 + 4410 * 4;
    ASSERT_GE(played.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin() + fadeBytes, expected.end(), played.begin() + fadeBytes));
}

TEST(PlayControllerTest, LoopCountReplaysTheSong) {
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
            ASSERT_TRUE(listener.waitFor(R{2, 0, 0}, std::chrono::seconds(30)));
            EXPECT_EQ(controller.getLoopCount(), 0);
        }
        EXPECT_EQ(listener.count(R{2, 0, 0}), 1);
        // Every play reaches the sink whole; the restarts may add silence.
        const std::size_t songBytes = 2 * 44100 * 4;
        const std::size_t played = wavData(wav).size();
        EXPECT_GE(played, c.plays * songBytes);
        EXPECT_LT(played, (c.plays + 1) * songBytes);
    }
}

TEST(PlayControllerTest, ANegativeLoopCountPlaysOnUntilStopped) {
    test::TempDir dir;
    const auto wav = dir / "played.wav";
    test::RecordingListener listener;
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
    PlayController controller;
    controller.setLoopCount(-1);
    ASSERT_TRUE(prepareTone(controller, listener));
    controller.start();
    const std::size_t songBytes = 2 * 44100 * 4;
    EXPECT_TRUE(test::eventually([&] { return wavData(wav).size() >= 5 * songBytes; }, std::chrono::seconds(30)));
    controller.stop();
    ASSERT_TRUE(listener.waitFor(R{5, 2, 8}));
    EXPECT_EQ(listener.count(R{2, 0, 0}), 0);
    EXPECT_EQ(controller.getLoopCount(), -1);
}

TEST(PlayControllerTest, OpenErrors) {
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "null:untimed");
    test::TempDir dir;
    struct Case {
        std::string url;
        AudioTypeInfo_ info;
        R report;
        bool withId;
    };
    AudioTypeInfo_ raw;
    raw.audioType = 3;
    std::ofstream(dir / "noise.bin") << std::string(4096, 'x');
    std::ofstream(dir / "raw.pcm") << std::string(4096, 'x');  // raw PCM without rate and channels
    const Case cases[] = {
        {(dir / "missing.mp3").string(), {}, {4, 1, 2}, false},
        {"HTTPS://example.invalid/a.mp3", {}, {4, 1, 2}, false},  // https counts as local
        {(dir / "raw.pcm").string(), raw, {4, 4, 0}, false},
        {(dir / "noise.bin").string(), {}, {4, 2, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        test::RecordingListener listener;
        PlayController controller;
        controller.setListener(&listener);
        controller.setDataSource(c.url.c_str(), c.info, 0, 0);
        if (c.withId) {
            ASSERT_TRUE(test::eventually([&] { return !listener.withId().empty(); }));
            EXPECT_EQ(listener.withId()[0], c.report);
        } else {
            ASSERT_TRUE(listener.waitFor(c.report));
        }
        EXPECT_EQ(controller.getStatus(), 7);
    }
}

TEST(PlayControllerTest, PauseThenStartAndAStopTwiceReportsOnce) {
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    test::RecordingListener listener;
    PlayController controller;
    ASSERT_TRUE(prepareTone(controller, listener));
    controller.start();
    ASSERT_TRUE(listener.waitFor(R{5, 2, 5}));
    controller.pause();
    ASSERT_TRUE(listener.waitFor(R{5, 2, 6}));
    controller.start();
    ASSERT_TRUE(test::eventually([&] { return listener.count(R{5, 2, 5}) == 2; }));

    controller.stop();
    controller.stop();
    ASSERT_TRUE(listener.waitFor(R{5, 2, 8}));
    ASSERT_TRUE(test::eventually([&] { return controller.getStatus() == 8; }));
    EXPECT_EQ(listener.count(R{5, 2, 8}), 1);
    EXPECT_EQ(listener.count(R{2, 0, 0}), 0);  // a stopped song does not complete
}

TEST(PlayControllerTest, SeekTargetShowsAtOnceAndRawPcmDurationComesFromTheSize) {
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    test::RecordingListener listener;
    PlayController controller;
    ASSERT_TRUE(prepareTone(controller, listener));
    ASSERT_TRUE(listener.waitFor(R{1, 0, 0}));
    controller.seekTo(1500);
    EXPECT_EQ(controller.getCurrentPosition(), 1500);  // the newest target until its event has run
    controller.stop();

    test::TempDir dir;
    const auto raw = dir / "song.pcm";
    std::ofstream(raw, std::ios::binary) << std::string(176400, '\0');  // 1 s of 44.1 kHz stereo 16-bit
    AudioTypeInfo_ info;
    info.audioType = 3;
    info.sampleRate = 44100;
    info.channels = 2;
    PlayController rawController;
    ASSERT_EQ(rawController.setDataSource(raw.c_str(), info, 0, 0), 0);
    EXPECT_TRUE(test::eventually([&] { return rawController.getDuration() == 1000; }));
}
