#include "engine/media/output/BufferThresholds.h"
#include "engine/media/output/CacheAudioOutput.h"
#include "engine/media/output/RealtimePriority.h"
#include "engine/resample/Volume.h"
#include "platform/audio/ManualAudioDevice.h"

#include "GatedSource.h"
#include "OutputFixture.h"
#include "support/GeneratedMedia.h"
#include "support/PlayedAudio.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using plat::ManualAudioDevice;
using PlimoPlayer::AudioOutput;
using PlimoPlayer::AudioTypeInfo_;
using PlimoPlayer::BufferThresholds;
using PlimoPlayer::CacheAudioOutput;
using PlimoPlayer::ErrorReport;
using PlimoPlayer::Report;
using PlimoPlayer::ReportMessage;
using PlimoPlayer::StateReport;
using test::generatedMedia;
using test::OutputFixture;

namespace {

constexpr int kLocal = PlimoPlayer::kProfileLocalFile;
constexpr int kNoUrl = PlimoPlayer::kProfileNoUrl;

// Plays to the manual device, starting with nothing captured.
class ManualSink {
public:
    ManualSink() { ManualAudioDevice::shared().takePlayed(); }

private:
    test::ScopedEnv sink_{"PLIMO_AUDIO_SINK", "manual"};
};

AudioTypeInfo_ window(int startMs, int maxMs) {
    AudioTypeInfo_ info;
    info.startBufferMs = startMs;
    info.maxBufferMs = maxMs;
    return info;
}

std::vector<char> reference(const char* name) {
    return test::decodeWithFfmpeg(generatedMedia(name), {}, {"-ac", "2", "-ar", "44100"});
}

// A 100 ms stereo block at 44100 Hz.
constexpr int kBlockBytes = 4410 * 4;

}  // namespace

TEST(BufferThresholdsTest, ProfilesAndWindows) {
    struct Case {
        int profile, rate, channels, startMs, maxMs;
        BufferThresholds expected;
    };
    const Case cases[] = {
        {2, 44100, 2, 0, 0, {176400, 529200, 529200}},
        {4, 8000, 1, 500, 2000, {8000, 32000, 32000}},
        {4, 8000, 1, 500, 9000, {48000, 128000, 128000}},  // a window over 8 s is ignored
        {4, 8000, 1, 2000, 500, {48000, 128000, 128000}},  // start after max
        {4, 8000, 1, 0, 2000, {48000, 128000, 128000}},
        {1, 44100, 2, 500, 2000, {529200, 1411200, 1411200}},  // windows are for sources without url
        {3, 44100, 2, 0, 0, {529200, 1411200, 1411200}},
        {5, 48000, 2, 0, 0, {576000, 1536000, 1536000}},
    };
    for (const Case& c : cases) {
        const BufferThresholds t =
            BufferThresholds::forProfile(c.profile, c.rate, c.channels, window(c.startMs, c.maxMs));
        EXPECT_EQ(t.start, c.expected.start) << c.profile << " " << c.maxMs;
        EXPECT_EQ(t.resume, c.expected.resume) << c.profile << " " << c.maxMs;
        EXPECT_EQ(t.highWater, c.expected.highWater) << c.profile << " " << c.maxMs;
    }
}

TEST(AudioOutputTest, GainBalanceAndEffectSlots) {
    OutputFixture fixture(generatedMedia("tone.wav"));
    ASSERT_TRUE(fixture.ready());
    CacheAudioOutput& output = fixture.makeOutput(kLocal);
    struct Case {
        int gain;
        float volume;
    };
    for (const Case c : {Case{-24, static_cast<float>(std::pow(10.0, -1.2))}, Case{-25, 0.0f}, Case{-1, 0.89125f},
                         Case{0, 1.0f}, Case{10, 10.0f}, Case{3, 1.99526f}}) {
        output.setGain(c.gain);
        EXPECT_NEAR(output.volume(), c.volume, 1e-4) << c.gain;
    }
    output.setBalance(-1, 2);
    EXPECT_EQ(output.balanceLeft(), 0.0f);
    EXPECT_EQ(output.balanceRight(), 2.0f);
    EXPECT_EQ(output.addEffect(nullptr, 0), 0);
    EXPECT_TRUE(output.isCacheOutput());
}

TEST(AudioOutputTest, WithoutAPlayerTheOutputHandsOutExactlyTheDecodedPcm) {
    for (const char* name : {"tone.wav", "tone.flac", "long.flac"}) {
        OutputFixture fixture(generatedMedia(name));
        ASSERT_TRUE(fixture.ready());
        CacheAudioOutput& output = fixture.makeOutput(kLocal);
        ASSERT_EQ(output.open(false, 0, 0), 0) << name;  // no player: nothing can fail
        const std::vector<char> played = fixture.readAll();
        const std::vector<char> expected = reference(name);
        ASSERT_EQ(played.size(), expected.size()) << name;
        EXPECT_TRUE(played == expected) << name;
    }
}

TEST(AudioOutputTest, AResampledSongPlaysItsLastFrames) {
    // 96 kHz comes out at 48 kHz: the converter's filter holds the last
    // frames until it is drained at the end.
    OutputFixture fixture(generatedMedia("tone96000.flac"));
    ASSERT_TRUE(fixture.ready());
    CacheAudioOutput& output = fixture.makeOutput(kLocal);
    ASSERT_EQ(output.open(false, 0, 0), 0);
    const std::vector<char> played = fixture.readAll();
    const std::vector<char> expected =
        test::decodeWithFfmpeg(generatedMedia("tone96000.flac"), {}, {"-ac", "2", "-ar", "48000"});
    // The converter starts with a little silence of its own.
    const std::size_t lead = PlimoPlayer::FFMPEGResampler::kLeadingSilence * 4;
    ASSERT_EQ(played.size(), lead + expected.size());
    // The last frames are the tone's, not a stand-in silence.
    const auto samples = test::samplesOf(played);
    EXPECT_TRUE(std::any_of(samples.end() - 32, samples.end(), [](std::int16_t s) { return std::abs(s) > 1000; }));
}

TEST(AudioOutputTest, OpenReportsBufferingAndWaitsForThePreBuffer) {
    ManualSink sink;
    {
        OutputFixture fixture(generatedMedia("long.flac"));
        CacheAudioOutput& output = fixture.makeOutput(kLocal);
        EXPECT_EQ(output.open(true, 0, AudioOutput::kNoFadeIn), 0);
        EXPECT_EQ(fixture.listener.status(), (std::vector<Report>{Report::of(StateReport::BufferingBegan),
                                                                  Report::of(StateReport::BufferingEnded)}));
        EXPECT_TRUE(ManualAudioDevice::shared().hasQueue());
    }
    {
        // Shorter than the start threshold: open returns at the end of the
        // data, without a "buffering ended" report.
        OutputFixture fixture(generatedMedia("tone.wav"));
        CacheAudioOutput& output = fixture.makeOutput(kLocal);
        EXPECT_EQ(output.open(true, 0, AudioOutput::kNoFadeIn), 1);
        EXPECT_EQ(fixture.listener.status(), (std::vector<Report>{Report::of(StateReport::BufferingBegan)}));
    }
}

TEST(AudioOutputTest, VolumeStage) {
    ManualSink sink;
    const std::vector<char> expected = reference("long.flac");
    struct Case {
        const char* what;
        bool withPlayer;
        float volume, left, right;
        std::int64_t options;
        bool fades;
    };
    const Case cases[] = {
        {"player volume, unity: untouched, the fade skipped", true, 1.0f, 1, 1, 0, false},
        {"player volume, balance only", true, 0.5f, 0.25f, 1, AudioOutput::kNoFadeIn, false},
        {"player volume 1.5: software volume and fade", true, 1.5f, 1, 1, 0, true},
        {"no player: volume with balance, saturating", false, 3.0f, 0.5f, 2, 0, false},
        {"no player, mute", false, 0.0f, 1, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputFixture fixture(generatedMedia("long.flac"));
        CacheAudioOutput& output = fixture.makeOutput(kLocal);
        // The player is made but never started, so only the test pulls.
        ASSERT_EQ(output.open(c.withPlayer, 0, c.options), 0);
        output.setVolume(c.volume);
        output.setBalance(c.left, c.right);
        std::vector<char> block(kBlockBytes);
        for (int k = 0; k < 12; ++k) {
            ASSERT_EQ(output.read(block.data(), kBlockBytes), kBlockBytes);
            std::vector<char> want(expected.begin() + k * kBlockBytes, expected.begin() + (k + 1) * kBlockBytes);
            auto* samples = reinterpret_cast<std::int16_t*>(want.data());
            const bool softwareVolume = !c.withPlayer || c.volume > 1.0f;
            for (int i = 0; i < kBlockBytes / 2; ++i) {
                float gain = i % 2 == 0 ? c.left : c.right;
                if (c.fades && k < 10) {
                    gain = static_cast<float>(std::pow(10.0, (-30 + 3 * k) / 20.0)) * c.volume;
                } else if (softwareVolume) {
                    gain *= c.volume;
                }
                samples[i] = PlimoPlayer::Volume::clamp16(static_cast<int>(static_cast<float>(samples[i]) * gain));
            }
            ASSERT_TRUE(block == want) << "block " << k;
        }
    }
}

TEST(AudioOutputTest, UnderrunPausesAndResumesAtTheResumeThreshold) {
    ManualSink sink;
    ManualAudioDevice& device = ManualAudioDevice::shared();
    const auto path = generatedMedia("long.flac");
    auto* source = new test::GatedSource(path, static_cast<std::int64_t>(std::filesystem::file_size(path) / 8));
    OutputFixture fixture(source);
    ASSERT_TRUE(fixture.ready());
    // 0.5 s to start, 1 s to resume.
    CacheAudioOutput& output = fixture.makeOutput(kNoUrl, 0, 0, window(500, 1000));
    ASSERT_EQ(output.open(true, 0, AudioOutput::kNoFadeIn), 0);
    output.start(false);
    ASSERT_TRUE(test::waitUntil([&] {
        device.consume();
        return fixture.listener.count(Report::of(StateReport::BufferingBegan)) == 2;
    }));
    // The decode thread pauses the player: nothing more is consumed.
    ASSERT_TRUE(test::waitUntil([&] { return device.consume() == 0; }));
    EXPECT_EQ(fixture.listener.count(Report::of(StateReport::BufferingEnded)), 1);
    source->setLimit(1 << 30);
    ASSERT_TRUE(fixture.listener.waitFor(Report::of(StateReport::BufferingEnded), std::chrono::seconds(10)) &&
                test::waitUntil([&] { return fixture.listener.count(Report::of(StateReport::BufferingEnded)) == 2; }));
    // The report can come before the player has its queue going again.
    EXPECT_TRUE(test::waitUntil([&] { return device.consume() == 1; })) << "playback did not resume";
}

TEST(AudioOutputTest, SeekWhileUserPausedRefillsAndStaysPaused) {
    ManualSink sink;
    ManualAudioDevice& device = ManualAudioDevice::shared();
    OutputFixture fixture(generatedMedia("long.flac"));
    CacheAudioOutput& output = fixture.makeOutput(kLocal);
    ASSERT_EQ(output.open(true, 0, AudioOutput::kNoFadeIn), 0);
    output.start(false);
    EXPECT_EQ(device.consume(5), 5);
    output.pause(false);
    output.seekTo(20000);
    ASSERT_TRUE(fixture.listener.waitFor(Report::of(ReportMessage::BufferFilled)));
    EXPECT_EQ(device.consume(), 0);
    EXPECT_EQ(output.getCurrentPosition(), 20000);
}

TEST(AudioOutputTest, PositionAfterASeekIsTheTargetPlusThePlayedTime) {
    ManualSink sink;
    ManualAudioDevice& device = ManualAudioDevice::shared();
    OutputFixture fixture(generatedMedia("long.flac"));
    CacheAudioOutput& output = fixture.makeOutput(kLocal);
    ASSERT_EQ(output.open(true, 0, AudioOutput::kNoFadeIn), 0);
    output.start(false);
    output.seekTo(30000);
    EXPECT_EQ(output.getCurrentPosition(), 30000);
    // The output resumes the player before it reports the seek complete.
    ASSERT_TRUE(fixture.listener.waitFor(Report::of(ReportMessage::BufferFilled)));
    ASSERT_EQ(device.consume(15), 15);
    EXPECT_NEAR(static_cast<double>(output.getCurrentPosition()), 31500.0, 50.0);
}

TEST(AudioOutputTest, SeeksDuringPlaybackLoseNoAudio) {
    // The device thread plays in real time while the test seeks. After each
    // seek the source holds back all but the first second after the
    // target for a while, so the refill stays short of the start threshold
    // and the old queue's device has time to ask for audio. Noise never
    // repeats, so the stretch right after each target shows up in the
    // recording only when nothing after the target was lost.
    test::TempDir dir;
    const auto wav = dir / "played.wav";
    // PCM seeks read nothing before the target, so the first block after
    // it comes at once.
    const auto path = generatedMedia("noise20.wav");
    const auto fileSize = static_cast<std::int64_t>(std::filesystem::file_size(path));
    const auto byteAt = [&](std::int64_t ms) { return 44 + ms * 44100 / 1000 * 4; };
    const std::vector<std::int16_t> whole = test::samplesOf(reference("noise20.wav"));
    const std::int64_t targets[] = {6000, 2500, 11000, 4200, 15300};
    {
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string() + ":realtime");
        auto* source = new test::GatedSource(path, fileSize);
        OutputFixture fixture(source);
        ASSERT_TRUE(fixture.ready());
        CacheAudioOutput& output = fixture.makeOutput(kLocal);
        ASSERT_EQ(output.open(true, 0, AudioOutput::kNoFadeIn), 0);
        output.start(false);
        std::int64_t from = 0;
        int seeks = 0;
        for (const std::int64_t target : targets) {
            ASSERT_TRUE(test::waitUntil([&] { return output.getCurrentPosition() >= from + 300; }));
            source->setLimit(byteAt(target + 1000));
            output.seekTo(target);
            ++seeks;
            // Not a synchronisation: the outcome must not depend on it.
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            source->setLimit(fileSize);
            ASSERT_TRUE(test::waitUntil([&] {
                return fixture.listener.count(Report::of(ReportMessage::BufferFilled)) == seeks;
            })) << "seek to "
                << target;
            from = target;
        }
        ASSERT_TRUE(test::waitUntil([&] { return output.getCurrentPosition() >= from + 300; }));
        output.stop();
    }
    const std::vector<std::int16_t> played = test::samplesOf(test::wavData(wav));
    constexpr std::size_t kFrames = 1024;
    for (const std::int64_t target : targets) {
        const auto first = whole.begin() + static_cast<long>(2 * (target * 44100 / 1000));
        const auto found = std::search(played.begin(), played.end(), first, first + 2 * kFrames);
        EXPECT_NE(found, played.end()) << "the audio right after " << target << " ms was not played";
    }
}

namespace {

// A track that hands out the real track's first packets, then fails every
// read, seeks included.
class FailingTrack final : public PlimoPlayer::MediaSource {
public:
    FailingTrack(PlimoPlayer::MediaSource* inner, int goodReads)
        : MediaSource(kAudio), inner_(inner), left_(goodReads) {}
    int read(std::unique_ptr<PlimoPlayer::MediaBuffer>* out, const ReadOptions* options) override {
        if (left_ <= 0) return kError;
        --left_;
        return inner_->read(out, options);
    }
    PlimoPlayer::MetaData* getMetaData() override { return inner_->getMetaData(); }

private:
    PlimoPlayer::MediaSource* const inner_;
    int left_;
};

}  // namespace

TEST(AudioOutputTest, ADecodeErrorIsReportedOncePerError) {
    OutputFixture fixture(generatedMedia("tone.flac"));
    ASSERT_TRUE(fixture.ready());
    FailingTrack track(fixture.track(), 3);
    CacheAudioOutput output(&track, kLocal, 0, 0, AudioTypeInfo_{}, OutputFixture::request());
    output.setListener(&fixture.listener);
    ASSERT_EQ(output.open(false, 0, 0), 0);  // no player: nothing to fail
    std::vector<char> block(kBlockBytes);
    int total = 0;
    for (int i = 0; i < 20; ++i) total += std::max(0, output.read(block.data(), kBlockBytes));
    EXPECT_GT(total, 0);  // what decoded before the error still plays
    EXPECT_EQ(fixture.listener.count(Report::of(ErrorReport::Unplayable, 0)), 1);
    output.seekTo(500);  // decoding again fails again: a new error
    ASSERT_TRUE(test::waitUntil([&] {
        output.read(block.data(), kBlockBytes);
        return fixture.listener.count(Report::of(ErrorReport::Unplayable, 0)) == 2;
    }));
    for (int i = 0; i < 20; ++i) output.read(block.data(), kBlockBytes);
    EXPECT_EQ(fixture.listener.count(Report::of(ErrorReport::Unplayable, 0)), 2);
    output.stop();
}

TEST(AudioOutputTest, AReadWhileASeekIsPendingGivesSilence) {
    const auto path = generatedMedia("long.flac");
    // About 5 s of the song: more than the pre-buffer, less than the high-water mark.
    auto* source = new test::GatedSource(path, static_cast<std::int64_t>(std::filesystem::file_size(path) / 8));
    OutputFixture fixture(source);
    CacheAudioOutput& output = fixture.makeOutput(kNoUrl, 0, 0, window(200, 8000));
    ASSERT_EQ(output.open(false, 0, 0), 0);
    // The decode thread waits at the gate, so the seek stays pending.
    ASSERT_TRUE(test::waitUntil([&] { return source->waiting() == 1; }));
    std::vector<char> block(kBlockBytes, 1);
    EXPECT_EQ(output.read(block.data(), kBlockBytes), kBlockBytes);
    output.seekTo(1000);
    EXPECT_EQ(output.read(block.data(), kBlockBytes), 0);
}

namespace {

// Takes the right to raise scheduling priority from the calling thread only
// (capabilities are per thread), so that even root is refused.
void refuseRealtimeToThisThread() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
    data[0].effective &= ~(1u << CAP_SYS_NICE);
    ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
}

int policyOfThisThread() {
    int policy = -1;
    sched_param parameter{};
    pthread_getschedparam(pthread_self(), &policy, &parameter);
    return policy;
}

}  // namespace

TEST(AudioOutputTest, RealtimePriorityGrantedOrRefusedStillPlays) {
    // Each case opens on a thread of its own, which the output raises when
    // it may.
    PlimoPlayer::allowRealtimePriority(true);
    struct Disallow {
        ~Disallow() { PlimoPlayer::allowRealtimePriority(false); }
    } disallow;
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "granted");
        int policy = -1;
        std::size_t played = 0;
        std::thread opener([&] {
            if (refused) refuseRealtimeToThisThread();
            OutputFixture fixture(generatedMedia("tone.flac"));
            CacheAudioOutput& output = fixture.makeOutput(kLocal);
            EXPECT_EQ(output.open(false, 0, 0), 0);
            policy = policyOfThisThread();
            played = fixture.readAll().size();
        });
        opener.join();
        if (!refused && policy != SCHED_RR) {
            GTEST_SKIP() << "real-time scheduling is not granted here";
        }
        EXPECT_EQ(policy, refused ? SCHED_OTHER : SCHED_RR);
        EXPECT_EQ(played, reference("tone.flac").size());
    }
}
