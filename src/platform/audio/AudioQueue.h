#pragma once

#include "platform/audio/AudioSink.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace plat {

/// One buffer of an audio queue: the owner fills `audioData` and sets
/// `audioDataByteSize` before enqueuing it.
struct AudioQueueBuffer {
    std::vector<std::uint8_t> audioData;  // capacity, allocated once
    std::uint32_t audioDataByteSize = 0;
};

/// An output audio queue: the owner enqueues buffers of PCM; a device thread
/// plays them in order through a sink and hands each played buffer back
/// through the callback, which normally refills and enqueues it again.
/// Volume changes glide over the ramp time. The sample time counts frames
/// played since the queue was made; pausing keeps it.
///
/// Threads: the callback runs on the queue's device thread (in manual mode,
/// on the thread that calls ManualAudioDevice::consume). Every other
/// operation may come from any thread. `stop` does not wait for a callback
/// under way (the owner may hold locks that callback needs); the destructor
/// joins the device thread, so it must not run inside a callback.
class AudioQueue {
public:
    using Callback = std::function<void(AudioQueue& queue, AudioQueueBuffer& buffer)>;
    /// The sink failed a write (a card unplugged, a disc full): the queue
    /// has stopped for good. Called once, on the device thread.
    using FailureCallback = std::function<void(AudioQueue& queue)>;

    /// A queue on the sink that PLIMO_AUDIO_SINK chooses; nothing when that
    /// sink cannot be opened.
    static std::unique_ptr<AudioQueue> newOutput(const AudioFormat& format, Callback callback,
                                                 FailureCallback failed = {});
    /// A queue on a given, opened sink. In manual mode no device thread runs.
    AudioQueue(const AudioFormat& format, Callback callback, std::unique_ptr<AudioSink> sink, bool manual,
               FailureCallback failed = {});
    ~AudioQueue();
    AudioQueue(const AudioQueue&) = delete;
    AudioQueue& operator=(const AudioQueue&) = delete;

    AudioQueueBuffer* allocateBuffer(std::uint32_t capacity);
    bool enqueueBuffer(AudioQueueBuffer* buffer);

    bool start();
    bool pause();
    /// Drops the queued buffers; no callback starts after this.
    bool stop();
    /// Drops the queued buffers without handing them back.
    bool flush();

    /// Linear gain 0 to 1; glides over the ramp time when one is set.
    void setVolume(float gain);
    void setVolumeRampTime(double seconds);
    /// Frames played since the queue was made; nothing before the first start.
    std::optional<double> currentSampleTime() const;
    /// The frame being heard now: the sample time less what the sink still
    /// holds. Nothing before the first start.
    std::optional<double> heardSampleTime() const;
    /// Whether the sink plays in real time (see AudioSink::timed).
    bool isTimed() const { return sink_->timed(); }

    /// Plays the next queued buffer and hands it back. False when the queue
    /// is not running or nothing is queued. A write the sink fails stops the
    /// queue and calls the failure callback instead. Called by the device
    /// thread, or by the test in manual mode.
    bool consumeNext();
    /// Whether the sink failed a write.
    bool failed() const;

private:
    enum class State { Idle, Running, Paused, Stopped };

    void deviceLoop();
    void applyGain(std::vector<std::int16_t>& samples);

    const AudioFormat format_;
    const Callback callback_;
    const FailureCallback failedCallback_;
    const std::unique_ptr<AudioSink> sink_;
    std::vector<std::unique_ptr<AudioQueueBuffer>> buffers_;
    std::vector<std::int16_t> scratch_;  // played samples, sized once per buffer size

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Never longer than buffers_, and reserved to that size, so that playing
    // does not allocate.
    std::vector<AudioQueueBuffer*> queued_;
    State state_ = State::Idle;
    bool started_ = false;
    bool disposing_ = false;
    bool failed_ = false;
    // The sink's pause is due on the device thread before its next write.
    bool sinkPauseDue_ = false;
    double sampleTime_ = 0;
    float gain_ = 1.0f;
    float targetGain_ = 1.0f;
    double rampSeconds_ = 0;
    double gainStepPerFrame_ = 0;

    std::thread device_;
};

}  // namespace plat
