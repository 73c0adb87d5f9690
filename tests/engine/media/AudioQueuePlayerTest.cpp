/*
 * Drives the audio-queue player from both ends: a scripted source answers its read and end
 * callbacks, and a hand-stepped device decides when a buffer has been played. Starting the player
 * primes three buffers through the read callback, and each buffer consumed leads to one refill, so
 * most fixture tests can count reads exactly without timing. The sink is picked by an environment
 * variable that is set before the player is created and outlives it. The last tests choose a WAV
 * or ALSA sink instead and compare the recording with the source's samples.
 */
#include "engine/media/output/AudioPlayer.h"
#include "engine/media/output/AudioQueuePlayer.h"
#include "engine/media/output/TonraPlayer.h"
#include "platform/audio/ManualAudioDevice.h"

#include "support/Gate.h"
#include "support/PlayedAudio.h"
#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/ThreadWakes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using plat::ManualAudioDevice;
using PlimoPlayer::AudioPlayer;
using PlimoPlayer::AudioPlayerFormat;
using PlimoPlayer::AudioQueuePlayer;

namespace {

// Plays the part of the audio output: answers reads from a script and counts ends.
struct FakeOutput {
    // Each step: a positive byte count of PCM filled with `fill`, 0, or -1.
    std::deque<int> script;
    // Answers each read once the script is used up. -1 says that the data has ended, 0 only that
    // there is nothing at the moment.
    int afterScript = -1;
    std::int16_t fill = 1000;
    std::atomic<int> reads{0};
    std::atomic<int> ends{0};

    static std::int32_t read(void* user, void* buffer, std::int32_t capacity) {
        auto* self = static_cast<FakeOutput*>(user);
        ++self->reads;
        int n = self->afterScript;
        if (!self->script.empty()) {
            n = self->script.front();
            self->script.pop_front();
        }
        // Keeps the fill inside the player's buffer. A -1 passes through unchanged, and the loop
        // then runs zero times because -1 / 2 is 0.
        n = std::min(n, capacity);
        auto* samples = static_cast<std::int16_t*>(buffer);
        for (int i = 0; i < n / 2; ++i) samples[i] = self->fill;
        return n;
    }
    static void end(void* user, void*) { ++static_cast<FakeOutput*>(user)->ends; }
};

// `output` is the user pointer of both callbacks, so it has to outlive the player; the tests
// declare it first for that reason. Kind 0 gives the audio-queue player.
std::unique_ptr<AudioPlayer> makePlayer(FakeOutput& output, int rate = 44100, int channels = 2, int kind = 0) {
    const AudioPlayerFormat format{rate, channels, 16, 0, 0};
    return std::unique_ptr<AudioPlayer>(
        PlimoPlayer::createAudioPlayer(&output, FakeOutput::read, FakeOutput::end, &format, kind));
}

// Thread names on Linux hold at most 15 characters, and this one has 12; a longer one would be
// refused and the lookup by name would find nothing.
constexpr const char* kStopperThread = "test.stopper";

class AudioQueuePlayerTest : public ::testing::Test {
protected:
    // The device is shared between tests, so samples captured by an earlier one are dropped;
    // otherwise they would come ahead of this test's own in takePlayed.
    void SetUp() override { ManualAudioDevice::shared().takePlayed(); }
    test::ScopedEnv sink{"PLIMO_AUDIO_SINK", "manual"};
    ManualAudioDevice& device = ManualAudioDevice::shared();
};

}  // namespace

TEST_F(AudioQueuePlayerTest, FactoryAndBufferSizes) {
    FakeOutput output;
    struct Case {
        // `bytes` is rate / 10 rounded down, times channels, times 2 bytes a sample. For 11025 Hz
        // stereo that is 1102 * 2 * 2 = 4408; 4410 would cut a frame in half and swap left and
        // right from the next buffer on.
        int rate, channels, bytes;
    };
    // 11,025 Hz stereo is 1,102.5 frames in 100 ms: whole frames only.
    for (const Case c : {Case{44100, 2, 17640}, Case{48000, 1, 9600}, Case{22050, 2, 8820}, Case{11025, 2, 4408},
                         Case{11025, 1, 2204}, Case{44100, 6, 52920}}) {
        auto player = makePlayer(output, c.rate, c.channels);
        auto* queuePlayer = dynamic_cast<AudioQueuePlayer*>(player.get());
        ASSERT_NE(queuePlayer, nullptr);
        EXPECT_EQ(queuePlayer->bufferBytes(), c.bytes);
        EXPECT_TRUE(player->hasOwnClock());
        EXPECT_TRUE(player->supportsVolume());
        EXPECT_EQ(player->prepare(), 0);
    }
    auto device2 = makePlayer(output, 44100, 2, 2);
    EXPECT_NE(dynamic_cast<PlimoPlayer::TonraPlayer*>(device2.get()), nullptr);
    EXPECT_NE(device2->prepare(), 0);  // the device player is not wired yet
}

TEST_F(AudioQueuePlayerTest, EndIsRaisedOnceAtTheThirdEmptyRefillAfterTheLastPcm) {
    FakeOutput output;
    output.script = {17640, 0, 17640, 0, -1};  // the 0 after the last PCM counts toward three
    auto player = makePlayer(output);
    player->prepare();
    player->start(false);  // primes three buffers: PCM, 0, PCM
    EXPECT_EQ(output.reads, 3);
    // The 0 from the second read no longer counts, since PCM came after it. Had it counted, the
    // end would already come at refill 5.
    ASSERT_EQ(device.consume(), 1);  // refill 4: 0 -> one empty since the last PCM
    ASSERT_EQ(device.consume(), 1);  // refill 5: -1 -> two
    EXPECT_EQ(output.ends, 0);
    // With three buffers in rotation, the third empty refill goes into the buffer that held the
    // last PCM, so that PCM has been played by the time the end is raised.
    ASSERT_EQ(device.consume(), 1);  // refill 6: -1 -> three
    EXPECT_EQ(output.ends, 1);
    const int readsAtEnd = output.reads;
    EXPECT_EQ(device.consume(10), 10);  // silence goes on; no second end, no more reads
    EXPECT_EQ(output.ends, 1);
    EXPECT_EQ(output.reads, readsAtEnd);

    player->seekTo(0);  // clears the end
    player->seekTo(-1);
    // The script is used up, so these refills all read -1 and the count reaches three a second
    // time.
    device.consume(3);
    EXPECT_EQ(output.ends, 2);
    EXPECT_GT(output.reads, readsAtEnd);
}

TEST_F(AudioQueuePlayerTest, ZerosWithoutAnEndPlaySilenceForever) {
    FakeOutput output;
    output.afterScript = 0;
    auto player = makePlayer(output);
    player->start(false);
    // Three priming reads and twenty refills all get 0, far more than three empties: the end also
    // needs a -1.
    EXPECT_EQ(device.consume(20), 20);
    EXPECT_EQ(output.ends, 0);
}

TEST_F(AudioQueuePlayerTest, AfterStopRefillsNeitherReadNorEnqueue) {
    FakeOutput output;
    output.afterScript = 17640;
    auto player = makePlayer(output);
    player->start(false);
    const int reads = output.reads;
    player->stop();
    EXPECT_EQ(device.consume(5), 0);
    EXPECT_EQ(output.reads, reads);
}

TEST_F(AudioQueuePlayerTest, StopWaitsForAReadUnderWay) {
    struct BlockingOutput {
        // `entered` tells the test that a read is running, and `release` keeps it running until
        // the test has looked at the stopper.
        test::Gate entered, release;
        static std::int32_t read(void* user, void*, std::int32_t) {
            auto* self = static_cast<BlockingOutput*>(user);
            self->entered.open();
            self->release.wait();
            return 0;
        }
    } output;
    // Replaces the fixture's manual sink for this test. It is declared before the player so that
    // it is still set when the player is destroyed.
    test::ScopedEnv timed("PLIMO_AUDIO_SINK", "null:untimed");
    const AudioPlayerFormat format{8000, 1, 16, 0, 0};
    std::unique_ptr<AudioPlayer> player(
        PlimoPlayer::createAudioPlayer(&output, BlockingOutput::read, nullptr, &format, 0));
    // start makes the priming reads on the calling thread, so it needs a thread of its own or the
    // test would block here.
    std::thread starter([&] { player->start(false); });  // priming blocks in the first read
    ASSERT_TRUE(output.entered.wait());
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        // Named before the call to stop, because the test finds the thread by this name while it
        // is blocked.
        pthread_setname_np(pthread_self(), kStopperThread);
        player->stop();
        stopped = true;
    });
    // Blocked taking the lock the refill holds around the read.
    EXPECT_TRUE(test::waitUntil([] { return test::threadSleep(kStopperThread).inLockWait; }));
    // Means something only after the lock wait was seen: before that, false could just mean that
    // the stopper had not run yet.
    EXPECT_FALSE(stopped);  // still inside the read callback
    // Has to come before the joins, as both threads wait on this read.
    output.release.open();
    stopper.join();
    starter.join();
    EXPECT_TRUE(stopped);
}

TEST_F(AudioQueuePlayerTest, SeekingReadsZeroAndFlushThenResumeRebuilds) {
    FakeOutput output;
    output.afterScript = 17640;
    auto player = makePlayer(output);
    player->start(false);
    device.consume(5);
    EXPECT_EQ(player->getPosition(), 500);  // five 100 ms buffers played

    player->seekTo(5000);
    EXPECT_EQ(player->getPosition(), 0);
    device.consume(2);
    EXPECT_EQ(player->getPosition(), 0);
    // A negative target ends the seek. Until then the position stays at 0, even though two more
    // buffers were consumed.
    player->seekTo(-1);

    player->pause(false);
    player->flush();
    EXPECT_EQ(player->getPosition(), 0);  // reads the kept last position while flushed
    const int reads = output.reads;
    EXPECT_EQ(player->resume(false), 0);
    EXPECT_EQ(output.reads, reads + 3);   // three fresh buffers primed
    EXPECT_EQ(player->getPosition(), 0);  // a new queue counts from zero
    device.consume(1);
    // 100 and not 800: the seven buffers consumed before the flush are not carried into the new
    // queue.
    EXPECT_EQ(player->getPosition(), 100);
}

TEST_F(AudioQueuePlayerTest, StartFadesInOverOneSecondAndPauseFadesOut) {
    FakeOutput output;
    output.afterScript = 1600;  // 100 ms at 8 kHz mono
    output.fill = 10000;
    const AudioPlayerFormat format{8000, 1, 16, 0, 0};
    std::unique_ptr<AudioPlayer> player(
        PlimoPlayer::createAudioPlayer(&output, FakeOutput::read, FakeOutput::end, &format, 0));
    player->setVolume(0.5f);
    player->start(false);
    // Twelve buffers of 800 samples make 9600, which takes in the whole 8000-sample fade and some
    // samples at the full gain.
    device.consume(12);
    const auto played = device.takePlayed();
    ASSERT_EQ(played.size(), 12u * 800);
    EXPECT_LT(played[0], 10);             // from silence
    // Half of the 0.5 volume is a gain of 0.25, so 10000 becomes 2500; the tolerance allows for
    // the steps of the ramp.
    EXPECT_NEAR(played[4000], 2500, 20);  // half-way: half the gain
    EXPECT_EQ(played[8000 + 10], 5000);   // after one second: the gain
    player->pause(false);
    EXPECT_EQ(device.consume(), 0);  // paused
}

TEST_F(AudioQueuePlayerTest, QueueThatCannotBeMadeIsAFailure) {
    test::ScopedEnv broken("PLIMO_AUDIO_SINK", "nowhere");
    FakeOutput output;
    auto player = makePlayer(output);
    // Only prepare reports the failure. start and stop still return 0, and without a queue nothing
    // is primed, so the source is never read.
    EXPECT_NE(player->prepare(), 0);
    EXPECT_EQ(player->start(false), 0);  // harmless
    EXPECT_EQ(player->getPosition(), 0);
    EXPECT_EQ(player->stop(), 0);
    EXPECT_EQ(output.reads, 0);
}

// End to end: generated PCM through the player into a WAV file, compared after the fade.
TEST(AudioQueuePlayerWav, PlaysTheOutputsPcmIntoTheFile) {
    test::TempDir dir;
    const auto raw = dir / "tone.raw";
    ASSERT_EQ(test::runProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1.5", "-ar",
                                "8000", "-ac", "1", "-f", "s16le", raw.string()})
                  .exitCode,
              0);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> pcm((std::istreambuf_iterator<char>(in)), {});
    // 1.5 s * 8000 samples * 2 bytes. Of these 12000 samples the fade covers 8000, which leaves
    // 4000 to compare exactly.
    ASSERT_EQ(pcm.size(), 24000u);

    struct Source {
        const std::vector<char>& pcm;
        std::size_t at = 0;
        std::atomic<bool> done{false};
        static std::int32_t read(void* user, void* buffer, std::int32_t capacity) {
            auto* self = static_cast<Source*>(user);
            const auto n = std::min<std::size_t>(static_cast<std::size_t>(capacity), self->pcm.size() - self->at);
            // -1 comes only after every byte has been handed out, so a short last block is still
            // delivered in full.
            if (n == 0) return -1;
            std::memcpy(buffer, self->pcm.data() + self->at, n);
            self->at += n;
            return static_cast<std::int32_t>(n);
        }
        static void end(void* user, void*) { static_cast<Source*>(user)->done = true; }
    } source{pcm};

    const auto wav = dir / "out.wav";
    {
        // The inner scope destroys the player before the file is read back, and the variable
        // outlives the player.
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
        const AudioPlayerFormat format{8000, 1, 16, 0, 0};
        std::unique_ptr<AudioPlayer> player(
            PlimoPlayer::createAudioPlayer(&source, Source::read, Source::end, &format, 0));
        ASSERT_EQ(player->prepare(), 0);
        player->start(false);
        ASSERT_TRUE(test::waitUntil([&] { return source.done.load(); }));
        player->stop();
    }
    std::ifstream out(wav, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(out)), {});
    // 44 bytes of WAV header come before the samples. The file may be longer than the source,
    // since silence is queued behind the last PCM.
    ASSERT_GE(file.size(), 44u + pcm.size());
    const auto* played = reinterpret_cast<const std::int16_t*>(file.data() + 44);
    const auto* original = reinterpret_cast<const std::int16_t*>(pcm.data());
    // The first second fades in; from then on the samples are the source's own.
    for (std::size_t i = 8000; i < pcm.size() / 2; ++i) ASSERT_EQ(played[i], original[i]) << i;
    EXPECT_LT(std::abs(played[10]), std::abs(original[10]) + 1);
}

namespace {

// 2 s at 11,025 Hz stereo: a tone in the left channel, silence in the right.
std::vector<std::int16_t> leftToneAt11025() {
    std::vector<std::int16_t> samples(2 * 22050);
    for (std::size_t frame = 0; frame < samples.size() / 2; ++frame) {
        // The offset keeps the left channel between 1000 and 17000: never zero, so a silent left
        // sample shows a displaced channel, and within 16 bits.
        samples[2 * frame] = static_cast<std::int16_t>(8000 * std::sin(frame * 2 * M_PI * 441 / 11025) + 9000);
    }
    return samples;
}

// Plays `pcm` (11,025 Hz stereo) through an audio-queue player on the sink
// PLIMO_AUDIO_SINK names, until its end.
void playToTheEnd(const std::vector<std::int16_t>& pcm) {
    struct Source {
        const std::vector<std::int16_t>& pcm;
        std::size_t at = 0;  // bytes
        std::atomic<bool> done{false};
        static std::int32_t read(void* user, void* buffer, std::int32_t capacity) {
            auto* self = static_cast<Source*>(user);
            const std::size_t total = self->pcm.size() * 2;
            // The song is 88200 bytes. At a capacity of 4408 that is 20 full reads and a last one
            // of 40 bytes, or 10 whole frames.
            const auto n = std::min<std::size_t>(static_cast<std::size_t>(capacity), total - self->at);
            if (n == 0) return -1;
            std::memcpy(buffer, reinterpret_cast<const char*>(self->pcm.data()) + self->at, n);
            self->at += n;
            return static_cast<std::int32_t>(n);
        }
        static void end(void* user, void*) { static_cast<Source*>(user)->done = true; }
    } source{pcm};
    const AudioPlayerFormat format{11025, 2, 16, 0, 0};
    std::unique_ptr<AudioPlayer> player(PlimoPlayer::createAudioPlayer(&source, Source::read, Source::end, &format, 0));
    // A failed ASSERT leaves only this helper, not the calling test, which then goes on to check
    // the recording.
    ASSERT_EQ(player->prepare(), 0);
    player->start(false);
    ASSERT_TRUE(test::waitUntil([&] { return source.done.load(); }, 20s));
    player->stop();
}

// Every right sample silent and every left one the tone's (which never
// touches zero), over the whole recording.
void expectChannelsInPlace(const std::vector<std::int16_t>& played, std::size_t songSamples) {
    ASSERT_GE(played.size(), songSamples);
    ASSERT_EQ(played.size() % 2, 0u);
    std::size_t rightLoud = 0;
    std::size_t leftSilent = 0;
    // Stops at the song's length, because the silence recorded after it would count as silent left
    // samples.
    for (std::size_t i = 0; i < songSamples; i += 2) {
        if (played[i + 1] != 0) ++rightLoud;
        if (played[i] == 0) ++leftSilent;
    }
    EXPECT_EQ(rightLoud, 0u);
    EXPECT_EQ(leftSilent, 0u);
}

}  // namespace

TEST(AudioQueuePlayerFrames, ChannelsStayInPlaceThroughTheWavSink) {
    test::TempDir dir;
    const auto wav = dir / "out.wav";
    const auto pcm = leftToneAt11025();
    {
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
        playToTheEnd(pcm);
    }
    expectChannelsInPlace(test::samplesOf(test::wavData(wav)), pcm.size());
}

TEST(AudioQueuePlayerFrames, ChannelsStayInPlaceThroughAlsa) {
    // ALSA's file plugin records what the device is given, as raw samples.
    test::TempDir dir;
    const auto raw = dir / "out.raw";
    // The temporary stream is closed at the end of the statement, so the configuration is on disk
    // before ALSA looks for it. The null slave means that no sound hardware is needed.
    std::ofstream(dir / ".asoundrc") << "pcm.plimotest {\n  type file\n  slave.pcm \"null\"\n  file \"" << raw.string()
                                     << "\"\n  format \"raw\"\n}\n";
    const auto pcm = leftToneAt11025();
    {
        // ALSA reads .asoundrc from the home directory, so HOME has to point here before the
        // player opens the device.
        test::ScopedEnv home("HOME", dir.path().string());
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "alsa:plimotest");
        playToTheEnd(pcm);
    }
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    expectChannelsInPlace(test::samplesOf(bytes), pcm.size());
}
