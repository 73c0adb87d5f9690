/*
 * Passes each pulled block through the added effects in slot order, each effect reading what the
 * one before it produced, while one lock keeps adding, running and flushing apart.
 */
#include "engine/media/output/EffectChain.h"

#include "engine/effects/AudioEffect.h"

namespace PlimoPlayer {

namespace {
// The two equalisers alone shape audio played in its source's own format.
bool isEqualiser(EffectType type) { return type == EffectType::IIREqualizer || type == EffectType::Equalize; }
}  // namespace

bool EffectChain::add(AudioEffect* effect, int sampleRate, int channels) {
    if (effect == nullptr) return false;
    AutoMutex lock(&lock_);
    for (auto& slot : slots_) {
        if (slot != nullptr) continue;
        slot = effect;
        // Opened while the lock is still held, so `run` does not meet an effect that sits in a
        // slot but is not open yet.
        effect->open(sampleRate, channels);
        return true;
    }
    return false;
}

int EffectChain::run(char* data, int length, bool equalisersOnly, EngineBytes* adopted, char** out) {
    *out = data;
    AutoMutex lock(&lock_);
    for (AudioEffect* effect : slots_) {
        if (effect == nullptr) continue;
        if (equalisersOnly && !isEqualiser(effect->effectType())) continue;
        char* produced = nullptr;
        int producedLength = length;
        effect->run(reinterpret_cast<short*>(*out), length, &produced, &producedLength);
        if (produced != nullptr) {
            // The effect has finished reading by now, so the buffer of an earlier effect may be
            // released here; before the call it was still the input.
            adopted->reset(reinterpret_cast<std::uint8_t*>(produced));
            *out = produced;
            length = producedLength;
        }
        if (length < 1) return 0;
    }
    return length;
}

void EffectChain::flush() {
    AutoMutex lock(&lock_);
    for (AudioEffect* effect : slots_) {
        if (effect != nullptr) effect->flush();
    }
}

int EffectChain::flushEffect(AudioEffect* effect) { return effect != nullptr ? effect->flush() : -1; }

}  // namespace PlimoPlayer
