/*
 * Feeds 16-bit frames through a SoundTouch instance and hands back the stretched or shifted
 * result. init() builds and configures the instance; put() converts a block to floats and queues
 * it, and receive() drains what is ready and converts it back. Both go through the same scratch
 * buffer, so its contents last only for one call. Without an instance the setters and put() return
 * false and the counts are 0.
 */
#include "engine/effects/dsp/SoundTouchStretcher.h"

#include <SoundTouch.h>

#include <algorithm>
#include <exception>

namespace PlimoPlayer {

namespace {

constexpr float kToFloat = 1.0f / 32768.0f;

// Rounds half away from zero; a plain conversion lets the loop vectorise.
int16_t toPcm16(float sample) {
    const float scaled = std::clamp(sample * 32768.0f, -32768.0f, 32767.0f);
    // Clamping comes first so that rounding cannot leave the 16-bit range: 32767.5 truncates to
    // 32767 and -32768.5 to -32768.
    return static_cast<int16_t>(scaled + (scaled < 0.0f ? -0.5f : 0.5f));
}

}  // namespace

SoundTouchStretcher::SoundTouchStretcher() = default;

// Defined here because destroying the unique_ptr needs the complete SoundTouch type, which the
// header only forward-declares.
SoundTouchStretcher::~SoundTouchStretcher() = default;

void SoundTouchStretcher::release() {
    touch_.reset();
    channels_ = 0;
}

// The old instance goes first, so a failed call leaves ready() false rather than the previous
// format in use.
bool SoundTouchStretcher::init(int sampleRate, int channels, int antiAliasLength) {
    release();
    if (sampleRate <= 0 || channels <= 0) return false;
    // The library throws for formats it cannot take; nothing above it
    // expects an exception.
    try {
        auto touch = std::make_unique<soundtouch::SoundTouch>();
        touch->setChannels(static_cast<unsigned>(channels));
        touch->setSampleRate(static_cast<unsigned>(sampleRate));
        touch->setRate(1.0);
        touch->setTempo(1.0);
        touch->setSetting(SETTING_USE_QUICKSEEK, 1);
        touch->setSetting(SETTING_USE_AA_FILTER, 1);
        touch->setSetting(SETTING_AA_FILTER_LENGTH, antiAliasLength);
        touch->setSetting(SETTING_SEQUENCE_MS, 60);
        touch->setSetting(SETTING_SEEKWINDOW_MS, 15);
        touch->setSetting(SETTING_OVERLAP_MS, 8);
        // Handed over only after every setting has gone through; if one throws, the
        // half-configured local object is destroyed and touch_ stays null.
        touch_ = std::move(touch);
        channels_ = channels;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

bool acceptable(double factor) {
    // NaN fails both comparisons, so it is refused along with the values out of range.
    return factor >= SoundTouchStretcher::kMinFactor && factor <= SoundTouchStretcher::kMaxFactor;
}

}  // namespace

bool SoundTouchStretcher::setRate(double rate) {
    if (!touch_ || !acceptable(rate)) return false;
    touch_->setRate(rate);
    return true;
}

bool SoundTouchStretcher::setTempo(double tempo) {
    if (!touch_ || !acceptable(tempo)) return false;
    touch_->setTempo(tempo);
    return true;
}

bool SoundTouchStretcher::setPitchSemitones(int semitones) {
    if (!touch_ || semitones < -kMaxSemitones || semitones > kMaxSemitones) return false;
    touch_->setPitchSemiTones(semitones);
    return true;
}

bool SoundTouchStretcher::put(const int16_t* samples, int frames) {
    if (!touch_ || samples == nullptr || frames <= 0) return false;
    try {
        // Widened before multiplying, so that frames times channels cannot overflow an int.
        const size_t count = size_t(frames) * size_t(channels_);
        if (scratch_.size() < count) scratch_.resize(count);
        std::transform(samples, samples + count, scratch_.begin(),
                       [](int16_t s) { return static_cast<float>(s) * kToFloat; });
        touch_->putSamples(scratch_.data(), static_cast<unsigned>(frames));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int SoundTouchStretcher::available() const {
    // The library counts in unsigned; the cap keeps a huge count from turning negative.
    return touch_ ? static_cast<int>(std::min<unsigned>(touch_->numSamples(), INT32_MAX)) : 0;
}

int SoundTouchStretcher::receive(int16_t* samples, int maxFrames) {
    if (!touch_ || samples == nullptr || maxFrames <= 0) return 0;
    try {
        // The caller's buffer needs room for maxFrames times channels_ samples, not just
        // maxFrames: 512 stereo frames take 1024.
        const size_t room = size_t(maxFrames) * size_t(channels_);
        if (scratch_.size() < room) scratch_.resize(room);
        const auto frames = static_cast<int>(touch_->receiveSamples(scratch_.data(), static_cast<unsigned>(maxFrames)));
        // Converts only the frames actually received; the rest of the caller's buffer keeps its
        // old content.
        std::transform(scratch_.data(), scratch_.data() + size_t(frames) * size_t(channels_), samples, toPcm16);
        return frames;
    } catch (const std::exception&) {
        return 0;
    }
}

int SoundTouchStretcher::initialLatency() const {
    if (!touch_) return 0;
    return std::max(0, touch_->getSetting(SETTING_INITIAL_LATENCY));
}

void SoundTouchStretcher::clear() {
    if (touch_) touch_->clear();
}

}  // namespace PlimoPlayer
