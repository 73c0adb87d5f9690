#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

namespace PlimoPlayer {

/// The one door to the time-stretch library: owns an instance, hands it
/// 16-bit interleaved frames (the library works on floats: x 1/32768 in,
/// x 32768 out, rounded and saturated) and keeps its exceptions and the
/// values that crash it out of the audio path. Float scratch only grows.
/// Thread contract: none; its owner serialises the calls.
class SoundTouchStretcher {
public:
    SoundTouchStretcher();
    ~SoundTouchStretcher();
    SoundTouchStretcher(const SoundTouchStretcher&) = delete;
    SoundTouchStretcher& operator=(const SoundTouchStretcher&) = delete;

    /// Replaces the instance by a new one for the format at rate 1, tempo 1
    /// and pitch 0, with quick seek, an anti-alias filter of length 16 and
    /// sequence 60 ms, seek window 15 ms, overlap 8 ms. False (and no
    /// instance) when the library refuses the format.
    bool init(int sampleRate, int channels);
    bool ready() const { return touch_ != nullptr; }

    /// Rate and tempo are factors (1 = normal); values that are not
    /// positive and finite are refused (false) and change nothing.
    bool setRate(double rate);
    bool setTempo(double tempo);
    /// False (nothing changes) beyond kMaxSemitones either way.
    bool setPitchSemitones(int semitones);

    /// False when nothing could be put in.
    bool put(const int16_t* samples, int frames);
    /// Frames ready to be received.
    int available() const;
    /// Up to `maxFrames` frames; the count received.
    int receive(int16_t* samples, int maxFrames);
    /// Drops everything held inside the instance.
    void clear();

    static constexpr int kMaxSemitones = 48;

private:
    void release();

    std::unique_ptr<soundtouch::SoundTouch> touch_;
    std::vector<float> scratch_;
    int channels_ = 0;
};

}  // namespace PlimoPlayer
