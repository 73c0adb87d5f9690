#include "engine/media/output/EffectChain.h"

namespace PlimoPlayer {

// The effect library is built on its own branch; until it joins the build
// no effect can be made, so every slot stays empty and the fallbacks below
// are never reached. Once the header is present the real calls take over.
#if __has_include("engine/effects/AudioEffect.h")
}  // namespace PlimoPlayer
#include "engine/effects/AudioEffect.h"
namespace PlimoPlayer {
namespace {
int openEffect(AudioEffect* effect, int sampleRate, int channels) { return effect->open(sampleRate, channels); }
int runEffect(AudioEffect* effect, short* in, int size, char** out, int* outSize) {
    return effect->run(in, size, out, outSize);
}
int flushOne(AudioEffect* effect) { return effect->flush(); }
int typeOf(const AudioEffect* effect) { return effect->effectType(); }
}  // namespace
#else
namespace {
int openEffect(AudioEffect*, int, int) { return -1; }
int runEffect(AudioEffect*, short*, int, char** out, int* outSize) {
    *out = nullptr;
    (void)outSize;
    return 0;
}
int flushOne(AudioEffect*) { return -1; }
int typeOf(const AudioEffect*) { return -1; }
}  // namespace
#endif

namespace {
// The effect types of the two equalisers, which alone shape audio played in
// its source's own format.
constexpr int kIIREqualizer = 0;
constexpr int kEqualizer = 4;
}  // namespace

bool EffectChain::add(AudioEffect* effect, int sampleRate, int channels) {
    if (effect == nullptr) return false;
    AutoMutex lock(&lock_);
    for (auto& slot : slots_) {
        if (slot != nullptr) continue;
        slot = effect;
        openEffect(effect, sampleRate, channels);
        return true;
    }
    return false;
}

int EffectChain::run(char* data, int length, bool equalisersOnly, EngineBytes* adopted, char** out) {
    *out = data;
    AutoMutex lock(&lock_);
    for (AudioEffect* effect : slots_) {
        if (effect == nullptr) continue;
        if (equalisersOnly) {
            const int type = typeOf(effect);
            if (type != kIIREqualizer && type != kEqualizer) continue;
        }
        char* produced = nullptr;
        int producedLength = length;
        runEffect(effect, reinterpret_cast<short*>(*out), length, &produced, &producedLength);
        if (produced != nullptr) {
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
        if (effect != nullptr) flushOne(effect);
    }
}

int EffectChain::flushEffect(AudioEffect* effect) { return effect != nullptr ? flushOne(effect) : -1; }

}  // namespace PlimoPlayer
