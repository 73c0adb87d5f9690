/*
 * Plays buffers through a queue into the sink that PLIMO_AUDIO_SINK names and checks what comes
 * out, when buffers come back, and how time is counted. A caller allocates a buffer, sets its byte
 * size, enqueues it and starts the queue; the callback then returns the buffer, which may be
 * enqueued again from there. With the manual device nothing plays until consume() is called, so
 * results are exact. The recording, paced and ALSA sinks play on their own, so those tests use
 * atomics and wait.
 */
#include "platform/audio/AudioQueue.h"
#include "platform/audio/ManualAudioDevice.h"
#include "platform/audio/WavAudioSink.h"

#include "support/Process.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

using namespace std::chrono_literals;
using plat::AudioQueue;
using plat::AudioQueueBuffer;
using plat::ManualAudioDevice;
using plat::WavAudioSink;

namespace {

// Writes samples that count up from `first`, so a sample's value tells which buffer it came from
// and where. The size is in bytes, two for each sample, and the caller must have allocated at
// least that many.
void fill(AudioQueueBuffer& buffer, std::int16_t first, std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>(first + i);
    std::memcpy(buffer.audioData.data(), samples.data(), count * 2);
    buffer.audioDataByteSize = static_cast<std::uint32_t>(count * 2);
}

}  // namespace

TEST(AudioQueue, ManualDevicePlaysInOrderAndHandsBuffersBack) {
    // The variable is looked at when the queue is made, so it has to be set before newOutput.
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    std::vector<AudioQueueBuffer*> handedBack;
    auto queue = AudioQueue::newOutput({8000, 2}, [&](AudioQueue&, AudioQueueBuffer& b) { handedBack.push_back(&b); });
    ASSERT_TRUE(queue);
    auto& device = ManualAudioDevice::shared();
    // The device is shared by the tests; this throws away samples an earlier one may have left.
    device.takePlayed();
    AudioQueueBuffer* a = queue->allocateBuffer(64);
    AudioQueueBuffer* b = queue->allocateBuffer(64);
    fill(*a, 100, 8);
    fill(*b, 200, 4);
    queue->enqueueBuffer(a);
    queue->enqueueBuffer(b);
    EXPECT_FALSE(queue->currentSampleTime());
    EXPECT_EQ(device.consume(), 0);  // not started
    queue->start();
    // Asks for up to five buffers and gets the two that are queued; the result is the number
    // played.
    EXPECT_EQ(device.consume(5), 2);
    EXPECT_EQ(handedBack, (std::vector<AudioQueueBuffer*>{a, b}));
    const auto played = device.takePlayed();
    // 8 samples of the first buffer and 4 of the second, so the second begins at index 8.
    ASSERT_EQ(played.size(), 12u);
    EXPECT_EQ(played[0], 100);
    EXPECT_EQ(played[8], 200);
    // Two channels make a frame of two samples: 12 / 2 = 6.
    EXPECT_EQ(queue->currentSampleTime(), 6.0);  // frames, not samples
    EXPECT_EQ(queue->heardSampleTime(), 6.0) << "the manual device holds nothing back";

    // From here on nothing plays: the queue is paused, then emptied by the flush, then stopped.
    // The buffer enqueued each time does not come back through the callback either, so the count
    // stays at 2 and the time at 6.
    queue->enqueueBuffer(a);
    queue->pause();
    EXPECT_EQ(device.consume(), 0);
    queue->start();
    queue->flush();
    EXPECT_EQ(device.consume(), 0);
    queue->enqueueBuffer(a);
    queue->stop();
    EXPECT_EQ(device.consume(), 0);
    EXPECT_EQ(handedBack.size(), 2u);
    EXPECT_EQ(queue->currentSampleTime(), 6.0);
}

TEST(AudioQueue, AFailedWriteStopsTheQueueAndIsToldOnce) {
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    auto& device = ManualAudioDevice::shared();
    // The failing state belongs to the shared device, so it is cleared even when an ASSERT leaves
    // the test early. Declared before the queue, it runs after the queue is gone.
    struct Restore {
        ~Restore() { ManualAudioDevice::shared().failWrites(false); }
    } restore;
    int handedBack = 0;
    int failures = 0;
    auto queue = AudioQueue::newOutput(
        {8000, 2},
        [&](AudioQueue& q, AudioQueueBuffer& b) {
            ++handedBack;
            q.enqueueBuffer(&b);  // a device playing on would keep this going
        },
        [&](AudioQueue&) { ++failures; });
    ASSERT_TRUE(queue);
    AudioQueueBuffer* a = queue->allocateBuffer(64);
    AudioQueueBuffer* b = queue->allocateBuffer(64);
    fill(*a, 100, 8);
    fill(*b, 200, 8);
    queue->enqueueBuffer(a);
    queue->enqueueBuffer(b);
    queue->start();
    // The first and second buffers, then the first again, since the callback enqueues each one
    // anew.
    EXPECT_EQ(device.consume(3), 3);
    EXPECT_FALSE(queue->failed());
    device.failWrites(true);
    // The call returns at the failed write although more buffers are waiting: five were asked for
    // and none counts as played.
    EXPECT_EQ(device.consume(5), 0);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(handedBack, 3);  // the buffer that failed is not handed back
    EXPECT_TRUE(queue->failed());
    device.failWrites(false);
    queue->start();  // stopped for good
    EXPECT_EQ(device.consume(5), 0);
    EXPECT_EQ(failures, 1);
    // Three buffers of 8 samples at two channels: 3 * 8 / 2 = 12 frames.
    EXPECT_EQ(queue->currentSampleTime(), 12.0);  // what failed was never played
}

TEST(AudioQueue, VolumeGlidesOverTheRampTime) {
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "manual");
    auto queue = AudioQueue::newOutput({1000, 1}, [](AudioQueue&, AudioQueueBuffer&) {});
    ASSERT_TRUE(queue);
    auto& device = ManualAudioDevice::shared();
    device.takePlayed();
    // Room for 1000 mono samples of two bytes, one second at this rate and so twice the length of
    // the glide.
    AudioQueueBuffer* buffer = queue->allocateBuffer(2000);
    queue->setVolume(0);  // no ramp yet: at once
    queue->setVolumeRampTime(0.5);
    queue->setVolume(1);  // glides over 500 frames
    queue->start();
    std::vector<std::int16_t> full(1000, 10000);
    std::memcpy(buffer->audioData.data(), full.data(), 2000);
    buffer->audioDataByteSize = 2000;
    queue->enqueueBuffer(buffer);
    ASSERT_EQ(device.consume(), 1);
    const auto played = device.takePlayed();
    ASSERT_EQ(played.size(), 1000u);
    // The volume rises by 1/500 a frame, starting with the first: 10000 * 1/500 = 20, then 10000 *
    // 250/500 = 5000 at index 249, and the full 10000 from index 499 on.
    EXPECT_NEAR(played[0], 20, 2);
    EXPECT_NEAR(played[249], 5000, 30);
    EXPECT_EQ(played[499], 10000);
    EXPECT_EQ(played[999], 10000);
}

TEST(AudioQueue, WavSinkWritesWhatIsPlayedAndALaterQueueGoesOn) {
    test::TempDir dir;
    const auto wav = dir / "out.wav";
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + wav.string());
    // Plays buffers of 50 samples counting from first, first + 100, ... below last.
    const auto play = [](std::int16_t first, std::int16_t last, int rate = 22050) {
        // The first buffer is filled by hand below, so the callback goes on at the next hundred.
        // Both variables are atomic because the callback runs while this thread waits, and they
        // are declared before the queue so that they outlive it.
        std::atomic<int> next{first + 100};
        std::atomic<bool> done{false};
        auto queue = AudioQueue::newOutput({rate, 2}, [&](AudioQueue& q, AudioQueueBuffer& b) {
            // For play(0, 500) the buffers start at 0, 100, 200, 300 and 400; when the one with
            // 400 comes back, `next` is 500 and playing ends. `last` itself is never played.
            if (next < last) {
                fill(b, static_cast<std::int16_t>(next.load()), 50);
                next += 100;
                q.enqueueBuffer(&b);
            } else {
                done = true;
            }
        });
        ASSERT_TRUE(queue);
        AudioQueueBuffer* buffer = queue->allocateBuffer(100);
        fill(*buffer, first, 50);
        queue->enqueueBuffer(buffer);
        queue->start();
        // The last buffer has been handed back by now, so all of the samples were written before
        // the queue goes out of scope.
        ASSERT_TRUE(test::waitUntil([&] { return done.load(); }));
    };

    // Prints channels, rate and sample width from the header, then every 50th sample, which is the
    // first of each buffer. A header that did not match the data would show here as missing or
    // extra numbers.
    std::ofstream(dir / "read.py") << R"(
import wave, sys, struct
w = wave.open(sys.argv[1])
frames = w.readframes(w.getnframes())
print(w.getnchannels(), w.getframerate(), w.getsampwidth(), *struct.unpack("<%dh" % (len(frames) // 2), frames)[::50])
)";
    // Without an argument the path is empty, which stands for the main recording.
    const auto read = [&](const std::filesystem::path& file = {}) {
        return test::runProcess({"python3", (dir / "read.py").string(), (file.empty() ? wav : file).string()}).output;
    };
    play(0, 500);
    EXPECT_EQ(read(), "2 22050 2 0 100 200 300 400\n");
    play(500, 700);  // a player that remakes its queue keeps one recording
    EXPECT_EQ(read(), "2 22050 2 0 100 200 300 400 500 600\n");
    // A song at another rate goes on beside it, and the first rate's file
    // goes on after that: nothing played is written over.
    const auto other = dir / "out.48000Hz.2ch.wav";
    // The rate and channel count go in before the extension, so each format has its own file name.
    EXPECT_EQ(WavAudioSink::formatPath(wav, {48000, 2}), other);
    play(700, 900, 48000);
    EXPECT_EQ(read(other), "2 48000 2 700 800\n");
    play(900, 1100);
    EXPECT_EQ(read(), "2 22050 2 0 100 200 300 400 500 600 900 1000\n");
    play(1100, 1300, 48000);
    EXPECT_EQ(read(other), "2 48000 2 700 800 1100 1200\n");
}

// An unknown sink name or a recording that cannot be created gives no queue at all, rather than
// falling back to another sink. Callers therefore have to test the result.
TEST(AudioQueue, SinkChoices) {
    {
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "nowhere");
        EXPECT_FALSE(AudioQueue::newOutput({44100, 2}, [](AudioQueue&, AudioQueueBuffer&) {}));
    }
    {
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:/nonexistent-folder/x.wav");
        EXPECT_FALSE(AudioQueue::newOutput({44100, 2}, [](AudioQueue&, AudioQueueBuffer&) {}));
    }
    {
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "null:untimed");
        EXPECT_TRUE(AudioQueue::newOutput({44100, 2}, [](AudioQueue&, AudioQueueBuffer&) {}));
    }
    {
        // The paced recording goes to the path without the suffix.
        test::TempDir dir;
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", "wav:" + (dir / "x.wav").string() + ":realtime");
        EXPECT_TRUE(AudioQueue::newOutput({44100, 2}, [](AudioQueue&, AudioQueueBuffer&) {}));
        // The file is there as soon as the queue is made, before anything is played.
        EXPECT_TRUE(std::filesystem::exists(dir / "x.wav"));
    }
}

// A paced sink holds one write, as a device's buffer does: what is heard
// trails what was written by at most that write, and catches up with it.
TEST(AudioQueue, WhatAPacedSinkHoldsIsNotHeardYet) {
    constexpr int kRate = 8000;
    // The whole second goes down in one write, which makes the gap between written and heard as
    // wide as possible.
    constexpr std::uint32_t kBufferBytes = kRate * 2;  // 1 s of mono
    test::TempDir dir;
    for (const std::string& choice : {std::string("null"), "wav:" + (dir / "paced.wav").string() + ":realtime"}) {
        SCOPED_TRACE(choice);
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", choice);
        std::atomic<int> handedBack{0};
        auto queue = AudioQueue::newOutput({kRate, 1}, [&](AudioQueue&, AudioQueueBuffer&) { ++handedBack; });
        ASSERT_TRUE(queue);
        AudioQueueBuffer* buffer = queue->allocateBuffer(kBufferBytes);
        buffer->audioDataByteSize = kBufferBytes;
        queue->enqueueBuffer(buffer);
        // No time exists before the start: the result is empty, not 0, so it must be tested before
        // it is read.
        EXPECT_FALSE(queue->heardSampleTime());
        // Taken before start(), so the measured span can only be longer than the playing time,
        // never shorter.
        const auto started = std::chrono::steady_clock::now();
        queue->start();
        ASSERT_TRUE(test::waitUntil([&] { return handedBack == 1; }));
        // Read before the clock below, again so that the limit can only be too generous: 0.1 s
        // measured would allow 800 frames.
        const double heard = *queue->heardSampleTime();
        const std::chrono::duration<double> since = std::chrono::steady_clock::now() - started;
        // The written time already stands at the full 8000 frames, whatever has been heard of
        // them.
        EXPECT_EQ(queue->currentSampleTime(), double{kRate});
        EXPECT_GE(heard, 0);
        // No more than real time plays: a slow machine may have heard it all.
        EXPECT_LE(heard, since.count() * kRate) << "the written buffer was heard before it could be played";
        // Nothing more is enqueued, so the heard time has to reach the end by the passing of time
        // alone.
        EXPECT_TRUE(test::waitUntil([&] { return *queue->heardSampleTime() == double{kRate}; }));
        queue->stop();
    }
}

// ALSA's "null" device plays nowhere but goes through the real library.
TEST(AudioQueue, AlsaNullDeviceSmoke) {
    test::ScopedEnv sink("PLIMO_AUDIO_SINK", "alsa:null");
    std::atomic<int> handedBack{0};
    auto queue = AudioQueue::newOutput({44100, 2}, [&](AudioQueue&, AudioQueueBuffer&) { ++handedBack; });
    if (!queue) GTEST_SKIP() << "ALSA's null device is not available here";
    // 17640 bytes at four bytes a stereo frame are 4410 frames, a tenth of a second at 44100 Hz.
    AudioQueueBuffer* buffer = queue->allocateBuffer(17640);
    buffer->audioDataByteSize = 17640;
    queue->enqueueBuffer(buffer);
    queue->start();
    EXPECT_TRUE(test::waitUntil([&] { return handedBack != 0; }));
    // The callback does not enqueue the buffer again, so it can come back only once.
    EXPECT_EQ(handedBack, 1);
}

namespace {

// Sends standard error into a file while it lives.
class StderrCapture {
public:
    // Redirects the descriptor, not just the C++ stream, so what a C library prints is caught as
    // well. The flush first sends older text to where it belonged.
    StderrCapture() {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, 2);
        ::close(file);
    }
    // Text still in the buffer goes into the file before the old descriptor is put back.
    ~StderrCapture() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    std::string text() const {
        std::fflush(stderr);
        std::ifstream in(path_);
        return {std::istreambuf_iterator<char>(in), {}};
    }

private:
    // Must stay above `path_`: members are set up in the order they are declared, and the path is
    // built from this folder.
    test::TempDir dir_;
    std::filesystem::path path_ = dir_ / "stderr.txt";
    int saved_ = -1;
};

}  // namespace

TEST(AudioQueue, WithoutASoundDeviceOneLineIsPrintedOnce) {
    // A default device that names a card nobody has.
    test::TempDir home;
    // ALSA reads this file from the home folder, so it is written and HOME is pointed here before
    // the first queue is made.
    std::ofstream(home / ".asoundrc")
        << "pcm.!default {\n  type hw\n  card 97\n}\nctl.!default {\n  type hw\n  card 97\n}\n";
    test::ScopedEnv homeEnv("HOME", home.path().string());
    // With no sink chosen the queue tries the default sound device, the case wanted here.
    unsetenv("PLIMO_AUDIO_SINK");
    StderrCapture captured;
    // Three queues but one line expected: the notice is held back after the first time, not
    // printed for each queue.
    for (int i = 0; i < 3; ++i) {
        auto queue = AudioQueue::newOutput({44100, 2}, [](AudioQueue&, AudioQueueBuffer&) {});
        EXPECT_TRUE(queue);  // the null sink plays instead
    }
    // The whole text is compared, so a message of ALSA's own about the missing card would fail the
    // test too.
    const std::string text = captured.text();
    EXPECT_EQ(text, "audio: no sound device could be opened; playing to the null sink\n");
}

// A paced sink must not make up for a pause: after a resume it plays about
// as fast as a device would, not the pause's length at once.
TEST(AudioQueue, APacedSinkDoesNotCatchUpAfterAPause) {
    constexpr int kRate = 8000;
    // 800 frames of two bytes, 1600 bytes. Short buffers let the written time move in small steps.
    constexpr std::uint32_t kBufferBytes = kRate / 10 * 2;  // 0.1 s of mono
    constexpr double kPauseSeconds = 2;
    test::TempDir dir;
    for (const std::string& choice : {std::string("null"), "wav:" + (dir / "paced.wav").string() + ":realtime"}) {
        SCOPED_TRACE(choice);
        test::ScopedEnv sink("PLIMO_AUDIO_SINK", choice);
        // Each buffer goes straight back into the queue, so the three below keep it playing for as
        // long as it runs.
        auto queue = AudioQueue::newOutput({kRate, 1}, [](AudioQueue& q, AudioQueueBuffer& b) { q.enqueueBuffer(&b); });
        ASSERT_TRUE(queue);
        for (int i = 0; i < 3; ++i) {
            AudioQueueBuffer* buffer = queue->allocateBuffer(kBufferBytes);
            buffer->audioDataByteSize = kBufferBytes;
            queue->enqueueBuffer(buffer);
        }
        queue->start();
        // The time is empty until playing begins, hence the 0. Half a second, 4000 frames, has to
        // be written first so that the sink is well under way when paused.
        ASSERT_TRUE(test::waitUntil([&] { return queue->currentSampleTime().value_or(0) >= kRate / 2; }));
        queue->pause();
        std::this_thread::sleep_for(std::chrono::duration<double>(kPauseSeconds));
        // Read at the end of the pause, so a buffer that was still being finished when pause() was
        // called does not count as played after the resume.
        const double before = *queue->currentSampleTime();
        const auto resumed = std::chrono::steady_clock::now();
        queue->start();
        std::this_thread::sleep_for(1s);
        // A machine may be slow to resume; this wait tells a late start from a queue that stays
        // silent.
        EXPECT_TRUE(test::waitUntil([&] { return *queue->currentSampleTime() > before; })) << "it never played on";
        const double played = *queue->currentSampleTime() - before;
        // Taken after `played`, so the limit is never too tight. With 1 s gone, steady playing
        // gives about 8000 frames and the limit is (1 + 1) * 8000 = 16000; making up the 2 s pause
        // would give about 24000.
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - resumed;
        // A slow machine only plays less; catching up would add the pause.
        EXPECT_LT(played, (elapsed.count() + kPauseSeconds / 2) * kRate);
        queue->stop();
    }
}
