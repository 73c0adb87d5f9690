#include "engine/media/output/AudioQueuePlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace PlimoPlayer {

AudioQueuePlayer::AudioQueuePlayer(void* user, AudioReadCallback read, AudioEndCallback end, std::int32_t sampleRate,
                                   std::int32_t channels)
    : user_(user),
      readCallback_(read),
      endCallback_(end),
      sampleRate_(sampleRate),
      channels_(channels),
      frameBytes_(std::max(2 * channels, 1)),
      silenceBytes_(kSilenceBytes - kSilenceBytes % frameBytes_) {
    createQueue();
}

AudioQueuePlayer::~AudioQueuePlayer() {
    if (!stopped_) stop();
    releaseQueue();
}

void AudioQueuePlayer::createQueue() {
    queue_ = plat::AudioQueue::newOutput(
        {sampleRate_, channels_}, [this](plat::AudioQueue& queue, plat::AudioQueueBuffer& b) { refill(queue, &b); },
        [this](plat::AudioQueue&) { deviceFailed(); });
    // 100 ms of 16-bit audio, in whole frames: a buffer that ended inside a
    // frame would start the next one on the wrong channel.
    bufferBytes_ = static_cast<std::int32_t>(0.1 * static_cast<std::int32_t>(sampleRate_ * channels_ * 2.0));
    if (frameBytes_ > 0) bufferBytes_ -= bufferBytes_ % frameBytes_;
    readBuffer_.assign(static_cast<std::size_t>(std::max(bufferBytes_, 0)), 0);
    if (queue_) {
        for (auto& buffer : buffers_) buffer = queue_->allocateBuffer(static_cast<std::uint32_t>(bufferBytes_));
        queue_->setVolume(gain_);
    }
    endSeen_ = false;
}

void AudioQueuePlayer::releaseQueue() {
    queue_.reset();  // joins the device thread; the buffers go with the queue
    buffers_.fill(nullptr);
}

std::int32_t AudioQueuePlayer::prepare() {
    ended_ = false;
    return queue_ ? 0 : -1;
}

void AudioQueuePlayer::refill(plat::AudioQueue& queue, plat::AudioQueueBuffer* buffer) {
    bool endNow = false;
    {
        // Under the lock: a flush touches the same buffers, and once flushed
        // this queue must not take audio meant for the queue that replaces it.
        AutoMutex guard(&lock_);
        if (stopped_) return;
        // An untimed sink records: it waits for the song instead of taking
        // silence while there is nothing to play.
        const bool recording = !queue.isTimed();
        const std::uint8_t* data = silence_.data();
        std::size_t size = recording ? 0 : silenceBytes_;
        if (!seeking_ && !ended_ && !flushed_) {
            const std::int32_t n = readCallback_(user_, readBuffer_.data(), bufferBytes_);
            if (n > 0) {
                const std::int32_t bytes = std::min(n, bufferBytes_);
                data = readBuffer_.data();
                size = static_cast<std::size_t>(bytes - bytes % frameBytes_);
                emptyRefills_ = 0;
            } else {
                if (n < 0) endSeen_ = true;
                ++emptyRefills_;
                if (endSeen_ && emptyRefills_ >= kBufferCount) {
                    ended_ = true;
                    endNow = true;
                }
            }
        }
        // Once the song has ended a recording has nothing more to take; a
        // seek rebuilds the queue.
        if (!recording || !ended_) {
            size = std::min(size, buffer->audioData.size());
            std::memcpy(buffer->audioData.data(), data, size);
            buffer->audioDataByteSize = static_cast<std::uint32_t>(size);
            queue.enqueueBuffer(buffer);
        }
    }
    if (endNow && endCallback_) endCallback_(user_, this);
}

void AudioQueuePlayer::deviceFailed() {
    // The end callback tells the output, which asks hasFailed.
    failed_ = true;
    if (!ended_.exchange(true) && endCallback_) endCallback_(user_, this);
}

void AudioQueuePlayer::prime() {
    if (!queue_) return;
    for (auto* buffer : buffers_) refill(*queue_, buffer);
}

std::int32_t AudioQueuePlayer::start(bool) {
    flushed_ = false;
    if (queue_) {
        prime();
        // A one-second fade in from silence, whatever ramp an earlier pause
        // left; set before the queue runs, so it begins with the first frame.
        queue_->setVolumeRampTime(0);
        queue_->setVolume(0);
        queue_->setVolumeRampTime(kFadeSeconds);
        queue_->setVolume(gain_);
        queue_->start();
    }
    seeking_ = false;
    return 0;
}

std::int32_t AudioQueuePlayer::pause(bool) {
    if (!queue_) return -1;
    queue_->setVolumeRampTime(kFadeSeconds);
    queue_->setVolume(0);
    return queue_->pause() ? 0 : -1;
}

std::int32_t AudioQueuePlayer::resume(bool) {
    if (flushed_) {
        releaseQueue();
        createQueue();
        seeking_ = false;
        flushed_ = false;
        prime();
    }
    if (!queue_) return -1;
    // The fade in is set before the queue runs: started first, the queue
    // would go on with the pause's fade out, down to silence, until the
    // new volume came.
    queue_->setVolumeRampTime(kFadeSeconds);
    queue_->setVolume(gain_);
    const bool started = queue_->start();
    flushed_ = false;
    return started ? 0 : -1;
}

std::int32_t AudioQueuePlayer::stop() {
    stopped_ = true;
    if (queue_) {
        queue_->pause();
        queue_->flush();
        queue_->setVolumeRampTime(kFadeSeconds);
        queue_->setVolume(0);
        queue_->stop();
    }
    // A refill already inside the read callback finishes before we return.
    lock_.lock();
    lock_.unlock();
    return 0;
}

std::int32_t AudioQueuePlayer::flush() {
    if (!queue_) return 0;
    AutoMutex guard(&lock_);
    queue_->flush();
    for (auto* buffer : buffers_) buffer->audioDataByteSize = 0;
    flushed_ = true;
    return 0;
}

std::int32_t AudioQueuePlayer::seekTo(std::int64_t ms) {
    seeking_ = ms >= 0;
    lastPositionMs_ = 0;
    ended_ = false;
    endSeen_ = false;
    return 0;
}

std::int64_t AudioQueuePlayer::getPosition() {
    if (!queue_ || flushed_ || seeking_) return lastPositionMs_;
    const auto sampleTime = queue_->currentSampleTime();
    if (!sampleTime) return lastPositionMs_;
    const auto ms = std::max<std::int64_t>(0, static_cast<std::int64_t>(*sampleTime / sampleRate_ * 1000));
    lastPositionMs_ = ms;
    return ms;
}

void AudioQueuePlayer::primeAndStart() {
    if (!queue_) return;
    prime();
    queue_->start();
}

void AudioQueuePlayer::setVolume(float gain) {
    if (!queue_) return;
    gain_ = gain;
    queue_->setVolume(gain);
}

}  // namespace PlimoPlayer
