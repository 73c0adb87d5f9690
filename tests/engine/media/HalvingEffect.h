#pragma once

#include "engine/effects/AudioEffect.h"

#include <atomic>
#include <cstring>
#include <new>

namespace test {

/// Halves every sample (truncating), into a buffer of its own that the
/// caller adopts; remembers the format it was opened with and counts its
/// runs and flushes.
class HalvingEffect final : public PlimoPlayer::AudioEffect {
public:
    explicit HalvingEffect(PlimoPlayer::EffectType type = PlimoPlayer::EffectType::OldSurround) { setEffectType(type); }
    const char* name() const override { return "Halving"; }

    std::atomic<int> openedRate{0};
    std::atomic<int> openedChannels{0};
    std::atomic<int> runs{0};
    std::atomic<int> resets{0};

protected:
    int init(int sampleRate, int channels) override {
        openedRate = sampleRate;
        openedChannels = channels;
        return 0;
    }
    int applyParameter(const PlimoPlayer::effect_param_t*) override { return 0; }
    int process(short* in, int size, char** out, int* outSize) override {
        ++runs;
        auto* halved = static_cast<short*>(::operator new(static_cast<std::size_t>(size)));
        for (int i = 0; i < size / 2; ++i) halved[i] = static_cast<short>(in[i] / 2);
        *out = reinterpret_cast<char*>(halved);
        *outSize = size;
        return 0;
    }
    int reset() override {
        ++resets;
        return 0;
    }
};

}  // namespace test
