// Parameter records come from the host's interface and are replayed on
// every open. Each input's records go to every effect the factory makes
// (the 3D effect, type 15, builds its renderer on a worker thread and stays
// out; the electric voice, type 13, takes no parameters and only fills its
// first segment here), opened at 44100 Hz stereo, with a block (and a pair of voices)
// run after each record and a flush near the end: no crash, hang or
// sanitizer report, and any buffer handed out is within the size it
// reports.
#include "EffectParamInput.h"

#include "engine/core/Allocation.h"
#include "engine/effects/AudioEffect.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using PlimoPlayer::AudioEffect;
using PlimoPlayer::EffectType;

constexpr int kFrames = 256;
constexpr int kHighestType = static_cast<int>(EffectType::AGC);

void RunBlock(AudioEffect& effect, std::vector<short>& block) {
    for (int i = 0; i < kFrames * 2; ++i) block[i] = static_cast<short>(12000 * std::sin(0.05 * i));
    char* out = nullptr;
    int outSize = 0;
    effect.run(block.data(), kFrames * 4, &out, &outSize);
    if (out != nullptr) {
        // Touch every byte it claims to hold.
        volatile char last = outSize > 0 ? out[outSize - 1] : 0;
        (void)last;
        PlimoPlayer::engineRelease(out);
    } else if (outSize > kFrames * 4 || outSize < 0) {
        __builtin_trap();
    }
    std::vector<short> voices(kFrames * 2);
    effect.processPair(block.data(), block.data() + kFrames, kFrames * 2, outSize, voices.data(),
                       voices.data() + kFrames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<effect_param_input::Record> records = effect_param_input::Decode(data, size);
    std::vector<short> block(kFrames * 2);
    for (int number = 0; number <= kHighestType; ++number) {
        const auto type = static_cast<EffectType>(number);
        if (type == EffectType::KrAIT3D) continue;
        const auto effect = AudioEffect::create(type);
        if (!effect) continue;
        // A record set before open waits for the replay.
        if (!records.empty()) {
            std::vector<std::int32_t> bytes = records[0].keys;
            bytes.insert(bytes.end(), records[0].values.begin(), records[0].values.end());
            PlimoPlayer::effect_param_t first{static_cast<std::int32_t>(4 * records[0].keys.size()),
                                              static_cast<std::int32_t>(4 * records[0].values.size()),
                                              reinterpret_cast<char*>(bytes.data())};
            effect->setParameter(&first);
        }
        if (effect->open(44100, 2) != 0) continue;
        for (const auto& record : records) {
            std::vector<std::int32_t> bytes = record.keys;
            bytes.insert(bytes.end(), record.values.begin(), record.values.end());
            PlimoPlayer::effect_param_t param{static_cast<std::int32_t>(4 * record.keys.size()),
                                              static_cast<std::int32_t>(4 * record.values.size()),
                                              reinterpret_cast<char*>(bytes.data())};
            effect->setParameter(&param);
            RunBlock(*effect, block);
        }
        RunBlock(*effect, block);
        effect->flush();
        RunBlock(*effect, block);
        effect->open(48000, 2);
        RunBlock(*effect, block);
    }
    return 0;
}
