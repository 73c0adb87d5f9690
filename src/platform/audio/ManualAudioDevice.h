#pragma once

#include "platform/audio/AudioSink.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace plat {

class AudioQueue;

/// The device of queues made with PLIMO_AUDIO_SINK=manual: nothing plays
/// until a test says the device consumed a buffer, so refills and positions
/// are exact. It also keeps every sample played. Thread-safe.
class ManualAudioDevice {
public:
    static ManualAudioDevice& shared();

    /// Plays up to `buffers` queued buffers of the newest live queue on the
    /// calling thread; gives how many were played.
    int consume(int buffers = 1);
    /// Whether a manual queue exists.
    bool hasQueue() const;
    /// Every sample played since the last call, taken out.
    std::vector<std::int16_t> takePlayed();
    /// From now on every write fails (an unplugged card), or succeeds again.
    void failWrites(bool fail) { failing_ = fail; }
    bool failing() const { return failing_; }

    // Called by AudioQueue.
    void attach(AudioQueue* queue);
    void detach(AudioQueue* queue);
    void played(std::span<const std::int16_t> samples);

private:
    mutable std::mutex mutex_;
    std::vector<AudioQueue*> queues_;
    std::vector<std::int16_t> played_;
    std::atomic<bool> failing_{false};
};

/// The sink of manual queues: hands what is played to ManualAudioDevice.
class ManualAudioSink final : public AudioSink {
public:
    bool open(const AudioFormat&) override { return true; }
    bool write(std::span<const std::int16_t> samples) override {
        ManualAudioDevice& device = ManualAudioDevice::shared();
        if (device.failing()) return false;
        device.played(samples);
        return true;
    }
    std::string name() const override { return "manual"; }
};

}  // namespace plat
