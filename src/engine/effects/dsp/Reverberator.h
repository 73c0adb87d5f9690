#pragma once

#include "engine/effects/dsp/ReverbPanning.h"
#include "engine/effects/dsp/ReverbProperties.h"

#include <array>
#include <cstdint>
#include <memory>

namespace PlimoPlayer {

/// The room network behind a reverb stage: a mono input runs through a
/// master low-pass, an initial delay, four early-reflection lines, a
/// decorrelator, four damped late lines with all-pass diffusion and a
/// mixing matrix, and an echo line; the early and late outputs are panned
/// onto up to nine output channels. The full path adds input modulation,
/// the echo and panning by the properties' pan vectors; the standard path
/// has neither and gives every speaker the same gain. All lines share one
/// allocation, each a power of two long so that every access is a mask.
/// Thread contract: none; its owner serialises the calls.
class Reverberator {
public:
    static constexpr int kBlock = 4096;
    static constexpr int kLines = 4;

    /// One line of the shared delay memory.
    struct DelayLine {
        uint32_t mask = 0;
        uint32_t start = 0;
        uint32_t length() const { return mask + 1; }
    };

    /// Everything `update` derives from the properties.
    struct Parameters {
        float masterLowPass = 0.0f;
        uint32_t modulationIndex = 0;
        uint32_t modulationRange = 1;
        float modulationDepth = 0.0f;
        float modulationCoeff = 0.0f;
        uint32_t earlyTap = 0;
        uint32_t lateTap = 0;
        float earlyGain = 0.0f;
        std::array<float, kLines> earlyCoeff{};
        std::array<uint32_t, kLines> earlyOffset{};
        ChannelGains earlyPan{};
        std::array<uint32_t, 3> decorrelatorTap{};
        float lateGain = 0.0f;
        float densityGain = 0.0f;
        float mixingCoeff = 0.0f;
        float allPassFeed = 0.0f;
        std::array<float, kLines> allPassCoeff{};
        std::array<uint32_t, kLines> allPassOffset{};
        std::array<float, kLines> lineCoeff{};
        std::array<uint32_t, kLines> lineOffset{};
        std::array<float, kLines> lowPassCoeff{};
        /// Late panning on the full path, the equal speaker gains on the
        /// standard path.
        ChannelGains latePan{};
        uint32_t echoOffset = 0;
        uint32_t echoAllPassOffset = 0;
        float echoCoeff = 0.0f;
        float echoDensityGain = 0.0f;
        float echoAllPassFeed = 0.0f;
        float echoAllPassCoeff = 0.0f;
        float echoLowPassCoeff = 0.0f;
        std::array<float, 2> echoMix{};
    };

    /// `map` (speaker to output channel number) and `angles` (radians,
    /// ascending) hold nine entries each; the first `channels` are used.
    /// Null for a channel count outside 1-9, a missing map or angle list, a
    /// channel number outside 0-8, a rate below 1 or short memory.
    static std::unique_ptr<Reverberator> create(int rate, int channels, const int* map, const float* angles);

    /// Takes the layout and rate and rebuilds the delay memory, zeroed
    /// along with the filter histories;
    /// the property-derived parameters wait for the next `update`. False,
    /// with everything as it was, when the arguments are refused or the
    /// memory cannot be reallocated.
    bool configure(int rate, int channels, const int* map, const float* angles);
    /// `eaxMode` 1 selects the full path's parameters, anything else the
    /// standard path's.
    void update(const ReverbProperties& properties, int eaxMode, float slotGain);

    /// Adds the reverberation of `count` (at most `kBlock`) mono samples to
    /// `out`, one buffer per output channel number.
    void processFull(const float* in, int count, const std::array<float*, kReverbMaxChannels>& out);
    void processStandard(const float* in, int count, const std::array<float*, kReverbMaxChannels>& out);

    const Parameters& parameters() const { return p_; }
    uint32_t memoryLength() const { return memoryLength_; }

private:
    /// The network's lines in memory order.
    enum Line : int {
        kModulator,
        kInitial,
        kEarly0,
        kDecorrelator = kEarly0 + kLines,
        kAllPass0,
        kLate0 = kAllPass0 + kLines,
        kEchoAllPass = kLate0 + kLines,
        kEcho,
        kLineCount
    };

    Reverberator() = default;

    float read(Line line, uint32_t distance) const {
        const DelayLine& l = lines_[line];
        return memory_[l.start + ((offset_ - distance) & l.mask)];
    }
    void write(Line line, float value) {
        const DelayLine& l = lines_[line];
        memory_[l.start + (offset_ & l.mask)] = value;
    }
    /// A sample count truncated to a whole distance held within `line`.
    uint32_t distance(float samples, Line line) const;
    /// `seconds` at the rate as a whole distance held within `line`.
    uint32_t samplesIn(float seconds, Line line) const;

    float masterLowPass(float in);
    float modulate(float x);
    void early(std::array<float, kLines>& out);
    void decorrelate(float t, std::array<float, kLines>& taps);
    void late(const std::array<float, kLines>& taps, std::array<float, kLines>& out);
    void echo(float t, std::array<float, kLines>& lateOut);
    void updateLayout(const ReverbProperties& properties, int eaxMode, float slotGain);

    int rate_ = 0;
    SpeakerLayout layout_;
    std::unique_ptr<float[]> memory_;
    uint32_t memoryLength_ = 0;
    std::array<DelayLine, kLineCount> lines_{};
    Parameters p_;
    std::array<float, 2> masterHistory_{};
    float filteredDepth_ = 0.0f;
    std::array<float, kLines> lowPassSample_{};
    float echoLowPassSample_ = 0.0f;
    uint32_t offset_ = 0;
    std::array<std::array<float, kLines>, kBlock> earlyOut_{};
    std::array<std::array<float, kLines>, kBlock> lateOut_{};
};

}  // namespace PlimoPlayer
