#pragma once

#include "engine/core/Mutex.h"
#include "engine/media/output/AudioPlayer.h"
#include "platform/audio/AudioQueue.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace PlimoPlayer {

/// Plays through an output audio queue of three 100 ms buffers, with a
/// one-second fade on start, resume and pause, and a clock read from the
/// queue's played samples.
///
/// Threads: refills run on the queue's device thread (and on the caller's
/// thread while priming); everything else on the output's threads. `lock_`
/// is held around a refill (the read callback and filling the buffer) and
/// around `flush`, so `stop` can wait for a refill under way and a flushed
/// queue never takes audio from the output. The end callback runs outside
/// it. The flags cross threads and are atomic.
class AudioQueuePlayer final : public AudioPlayer {
public:
    AudioQueuePlayer(void* user, AudioReadCallback read, AudioEndCallback end, std::int32_t sampleRate,
                     std::int32_t channels);
    ~AudioQueuePlayer() override;

    /// Non-zero when the queue could not be made: nothing could ever play.
    std::int32_t prepare() override;
    std::int32_t start(bool internal) override;
    std::int32_t pause(bool fromInside) override;
    std::int32_t resume(bool internal) override;
    std::int32_t stop() override;
    std::int32_t init(void*, AudioReadCallback, AudioEndCallback, const AudioPlayerFormat*) override { return 0; }
    std::int32_t reset() override { return 0; }
    std::int32_t flush() override;
    std::int64_t getPosition() override;
    std::int32_t seekTo(std::int64_t ms) override;
    void primeAndStart() override;
    bool hasOwnClock() override { return true; }
    bool supportsVolume() override { return true; }
    void setVolume(float gain) override;
    bool hasFailed() override { return failed_; }

    std::int32_t bufferBytes() const { return bufferBytes_; }

private:
    static constexpr int kBufferCount = 3;
    static constexpr double kFadeSeconds = 1.0;
    static constexpr std::int32_t kSilenceBytes = 1024;

    void createQueue();
    void releaseQueue();
    void prime();
    void refill(plat::AudioQueue& queue, plat::AudioQueueBuffer* buffer);
    void deviceFailed();

    void* const user_;
    const AudioReadCallback readCallback_;
    const AudioEndCallback endCallback_;
    const std::int32_t sampleRate_;
    const std::int32_t channels_;
    const std::int32_t frameBytes_;
    const std::int32_t silenceBytes_;  // whole frames of silence_
    std::int32_t bufferBytes_ = 0;
    std::unique_ptr<plat::AudioQueue> queue_;
    std::array<plat::AudioQueueBuffer*, kBufferCount> buffers_{};
    const std::array<std::uint8_t, kSilenceBytes> silence_{};
    Mutex lock_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> flushed_{false};
    std::atomic<bool> seeking_{false};
    std::atomic<bool> ended_{false};
    std::atomic<bool> endSeen_{false};
    std::atomic<bool> failed_{false};
    std::int32_t emptyRefills_ = 0;  // under lock_
    std::vector<std::uint8_t> readBuffer_;
    std::atomic<std::int64_t> lastPositionMs_{0};
    float gain_ = 1.0f;
};

}  // namespace PlimoPlayer
