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
    /// and pitch 0, with quick seek, an anti-alias filter of the given
    /// length and sequence 60 ms, seek window 15 ms, overlap 8 ms. False
    /// (and no instance) when the library refuses the format.
    bool init(int sampleRate, int channels, int antiAliasLength = kDefaultAntiAliasLength);
    bool ready() const { return touch_ != nullptr; }

    /// Rate and tempo are factors (1 = normal); values outside
    /// [kMinFactor, kMaxFactor] are refused (false) and change nothing.
    bool setRate(double rate);
    bool setTempo(double tempo);
    /// False (nothing changes) beyond kMaxSemitones either way.
    bool setPitchSemitones(int semitones);

    // The library hangs on a tempo of 0 and crashes on a rate of 0 or
    // below; near 0 one block would turn into minutes of work on the audio
    // thread. The bounds keep every factor within 20 times either way and
    // the pitch within four octaves.
    static constexpr double kMinFactor = 0.05;
    static constexpr double kMaxFactor = 20.0;
    static constexpr int kMaxSemitones = 48;
    static constexpr int kDefaultAntiAliasLength = 16;

    /// False when nothing could be put in.
    bool put(const int16_t* samples, int frames);
    /// Frames ready to be received.
    int available() const;
    /// Frames the instance takes in before its first output, as the
    /// library reports it for the current settings; 0 without an instance.
    int initialLatency() const;
    /// Up to `maxFrames` frames; the count received.
    int receive(int16_t* samples, int maxFrames);
    /// Drops everything held inside the instance.
    void clear();

private:
    void release();

    std::unique_ptr<soundtouch::SoundTouch> touch_;
    std::vector<float> scratch_;
    int channels_ = 0;
};

}  // namespace PlimoPlayer
