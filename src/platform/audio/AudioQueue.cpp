/*
 * Moves PCM buffers from their owner to a sink and back. Enqueued buffers wait in a list;
 * consumeNext takes the first, copies and scales it, writes it to the sink and hands it back
 * through the callback. A thread of the queue's own drives this, or ManualAudioDevice in manual
 * mode. One mutex guards the state, list, gain and sample time, and it is released around sink
 * writes and callbacks. Control calls change state under the mutex, and those the device thread
 * must act on also wake it.
 */
#include "platform/audio/AudioQueue.h"

#include "platform/audio/ManualAudioDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <pthread.h>
#include <utility>

namespace plat {

std::unique_ptr<AudioQueue> AudioQueue::newOutput(const AudioFormat& format, Callback callback,
                                                  FailureCallback failed) {
    bool manual = false;
    auto sink = openConfiguredAudioSink(format, &manual);
    if (!sink) return nullptr;
    return std::make_unique<AudioQueue>(format, std::move(callback), std::move(sink), manual, std::move(failed));
}

AudioQueue::AudioQueue(const AudioFormat& format, Callback callback, std::unique_ptr<AudioSink> sink, bool manual,
                       FailureCallback failed)
    : format_(format), callback_(std::move(callback)), failedCallback_(std::move(failed)), sink_(std::move(sink)) {
    if (manual) {
        ManualAudioDevice::shared().attach(this);
    } else {
        // Started in the body, when every member the loop touches has been built.
        device_ = std::thread([this] { deviceLoop(); });
    }
}

// Setting the flag under the lock and waking the loop makes the thread return, after finishing a
// write or callback under way. A manual queue has no thread to join; detaching takes the device's
// lock instead, which waits for a consume in progress. Members are destroyed after that.
AudioQueue::~AudioQueue() {
    {
        std::unique_lock lock(mutex_);
        disposing_ = true;
        state_ = State::Stopped;
        queued_.clear();
        changed_.notify_all();
    }
    if (device_.joinable()) {
        device_.join();
    } else {
        ManualAudioDevice::shared().detach(this);
    }
}

AudioQueueBuffer* AudioQueue::allocateBuffer(std::uint32_t capacity) {
    std::lock_guard lock(mutex_);
    buffers_.push_back(std::make_unique<AudioQueueBuffer>());
    buffers_.back()->audioData.resize(capacity);
    // A buffer can be queued once at a time, so room for one entry per buffer means enqueuing does
    // not allocate.
    queued_.reserve(buffers_.size());
    return buffers_.back().get();
}

bool AudioQueue::enqueueBuffer(AudioQueueBuffer* buffer) {
    std::lock_guard lock(mutex_);
    if (!buffer || buffer->audioDataByteSize > buffer->audioData.size() || disposing_) return false;
    // A pointer from elsewhere is refused, as is a buffer still waiting. A second entry would let
    // the owner refill data that is yet to play, and could outgrow the reserved list.
    const bool ours = std::any_of(buffers_.begin(), buffers_.end(), [&](const auto& b) { return b.get() == buffer; });
    if (!ours || std::find(queued_.begin(), queued_.end(), buffer) != queued_.end()) return false;
    queued_.push_back(buffer);
    changed_.notify_all();
    return true;
}

bool AudioQueue::start() {
    std::lock_guard lock(mutex_);
    if (disposing_) return false;
    // A resume after a pause or stop has the sink paused once more before it is written to. The
    // very first start has no old pacing to clear.
    if (state_ != State::Running && started_) sinkPauseDue_ = true;
    state_ = State::Running;
    started_ = true;
    changed_.notify_all();
    return true;
}

bool AudioQueue::pause() {
    std::lock_guard lock(mutex_);
    if (state_ == State::Running) {
        state_ = State::Paused;
        sinkPauseDue_ = true;
        changed_.notify_all();
    }
    return true;
}

bool AudioQueue::stop() {
    std::lock_guard lock(mutex_);
    // A buffer already being written finishes, but consumeNext then finds this state and does not
    // hand it back.
    state_ = State::Stopped;
    queued_.clear();
    sinkPauseDue_ = true;
    changed_.notify_all();
    return true;
}

bool AudioQueue::flush() {
    // The state stays as it is, so a running queue plays whatever is enqueued next. A buffer
    // already taken by consumeNext is not affected.
    std::lock_guard lock(mutex_);
    queued_.clear();
    return true;
}

void AudioQueue::setVolume(float gain) {
    std::lock_guard lock(mutex_);
    targetGain_ = std::clamp(gain, 0.0f, 1.0f);
    const double rampFrames = rampSeconds_ * format_.sampleRate;
    // A ramp shorter than one frame takes effect at once, which also keeps a zero out of the
    // division below.
    if (rampFrames < 1) {
        gain_ = targetGain_;
        gainStepPerFrame_ = 0;
    } else {
        // The glide starts from the present gain, even in the middle of another ramp. From 1 to 0
        // over 0.5 s at 44100 Hz is 22050 frames, a step of about -0.000045 each.
        gainStepPerFrame_ = (targetGain_ - gain_) / rampFrames;
    }
}

void AudioQueue::setVolumeRampTime(double seconds) {
    // Read when a volume is set, so a ramp under way keeps its step.
    std::lock_guard lock(mutex_);
    rampSeconds_ = std::max(0.0, seconds);
}

std::optional<double> AudioQueue::currentSampleTime() const {
    std::lock_guard lock(mutex_);
    if (!started_) return std::nullopt;
    return sampleTime_;
}

std::optional<double> AudioQueue::heardSampleTime() const {
    const std::optional<double> written = currentSampleTime();
    if (!written) return std::nullopt;
    // The sink is asked after the mutex has been released. The floor covers a delay larger than
    // the count so far.
    return std::max(0.0, *written - sink_->delay());
}

// Called with mutex_ held; moves the gain along its ramp frame by frame.
void AudioQueue::applyGain(std::vector<std::int16_t>& samples) {
    const auto channels = static_cast<std::size_t>(format_.channels);
    for (std::size_t frame = 0; frame * channels < samples.size(); ++frame) {
        if (gainStepPerFrame_ != 0) {
            gain_ += static_cast<float>(gainStepPerFrame_);
            // Rounded steps may pass the target without ever equalling it, so the test follows the
            // direction of the ramp and then settles on the exact value.
            if ((gainStepPerFrame_ > 0 && gain_ >= targetGain_) || (gainStepPerFrame_ < 0 && gain_ <= targetGain_)) {
                gain_ = targetGain_;
                gainStepPerFrame_ = 0;
            }
        }
        if (gain_ == 1.0f) continue;
        // All channels of a frame share one gain, so the balance holds during a ramp.
        for (std::size_t c = 0; c < channels && frame * channels + c < samples.size(); ++c) {
            auto& sample = samples[frame * channels + c];
            // A gain from 0 to 1 cannot push a sample out of 16-bit range: -32768 at 0.5 becomes
            // -16384.
            sample = static_cast<std::int16_t>(std::lround(sample * gain_));
        }
    }
}

// Works in three stages: take and copy a buffer under the lock, write it without the lock, then
// lock again to count it. A blocking write therefore does not hold up the owner's calls, and the
// callback can enqueue without deadlock.
bool AudioQueue::consumeNext() {
    AudioQueueBuffer* buffer = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Running || queued_.empty()) return false;
        buffer = queued_.front();
        queued_.erase(queued_.begin());
        // Whole frames only: a sink given half a frame would start the next
        // buffer on the wrong channel.
        const std::size_t frames = buffer->audioDataByteSize / static_cast<std::size_t>(format_.bytesPerFrame());
        // For stereo, 1026 bytes at 4 per frame give 256 frames and 512 samples; the 2 bytes left
        // over are dropped.
        const std::size_t count = frames * static_cast<std::size_t>(format_.channels);
        scratch_.resize(count);  // allocates only when a larger buffer first comes
        // An empty buffer (a recording waiting for the song) copies nothing.
        if (count > 0) std::memcpy(scratch_.data(), buffer->audioData.data(), count * sizeof(std::int16_t));
        // At full volume with no ramp under way every sample stays as it is.
        if (gain_ != 1.0f || gainStepPerFrame_ != 0) applyGain(scratch_);
    }
    const bool written = sink_->write(scratch_);
    bool handBack;
    {
        std::lock_guard lock(mutex_);
        if (written) {
            // Counted in frames after the write succeeds: 512 stereo samples add 256.
            sampleTime_ += static_cast<double>(scratch_.size()) / format_.channels;
        } else {
            // Playing on would only run through the song at CPU speed.
            failed_ = true;
            state_ = State::Stopped;
            queued_.clear();
        }
        // Read after the write, because a stop may have come while it blocked. A pause in that
        // time still hands the buffer back.
        handBack = state_ != State::Stopped;
    }
    if (!written) {
        if (failedCallback_) failedCallback_(*this);
        return false;
    }
    if (handBack) callback_(*this, *buffer);
    return true;
}

bool AudioQueue::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

void AudioQueue::deviceLoop() {
    pthread_setname_np(pthread_self(), "plat.audio");
    for (;;) {
        bool pauseSink = false;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(
                lock, [this] { return disposing_ || sinkPauseDue_ || (state_ == State::Running && !queued_.empty()); });
            // Checked first, so a queue being destroyed neither pauses the sink nor plays again.
            if (disposing_) return;
            // Cleared as it is read, so requests that pile up before the thread wakes cost one
            // pause of the sink.
            pauseSink = std::exchange(sinkPauseDue_, false);
        }
        // A paced sink that kept its clock through a pause would play the
        // pause's length at once on resume to catch up; it forgets it on
        // the pause and again before the first write after it.
        if (pauseSink) {
            sink_->pause();
            continue;
        }
        // The lock was let go after the wait, so a pause, stop or flush may have left nothing to
        // play. A failed write also ends up here.
        if (!consumeNext()) sink_->pause();
    }
}

}  // namespace plat
