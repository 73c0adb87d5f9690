/*
 * Flat functions over one engine object, so that callers hold a plain pointer and get status
 * codes. Calls test the handle for null, then forward to one member function. Where that member
 * returns nothing, 0 means only that the call was delivered, not that the value had an effect. A
 * handle comes from the create function, goes to the others and ends with the destroy function,
 * after which it must not be used.
 */
#include "engine/effects/dsp/EffectEngineApi.h"

#include <algorithm>
#include <new>

namespace PlimoPlayer {

// The nothrow form turns a failed allocation of the object into null, which the other functions
// then refuse or ignore.
EffectEngineHandle effect_engine_create() { return new (std::nothrow) EffectEngine; }

void effect_engine_destroy(EffectEngineHandle engine) { delete engine; }

int effect_engine_set_sample_rate(int rate, EffectEngineHandle engine) {
    return engine != nullptr && engine->setSampleRate(rate) ? 0 : -1;
}

int effect_engine_check_channels(int channels, EffectEngineHandle engine) {
    return engine != nullptr && channels == EffectEngine::kChannels ? 0 : -1;
}

int effect_engine_enable(int id, int on, EffectEngineHandle engine) {
    if (engine == nullptr) return -1;
    // Any nonzero value turns the stage on. An unknown id still returns 0 and still resets the
    // engine, though it changes no switch.
    engine->enable(id, on != 0);
    return 0;
}

int effect_engine_set_autogain_a(float ratio, float gain, float maxGain, EffectEngineHandle engine) {
    if (engine == nullptr) return -1;
    engine->setAutoGainA(ratio, gain, maxGain);
    return 0;
}

int effect_engine_set_autogain_b(float ratio, float gain, float maxGain, EffectEngineHandle engine) {
    if (engine == nullptr) return -1;
    engine->setAutoGainB(ratio, gain, maxGain);
    return 0;
}

int effect_engine_set_width(float width, float centreGain, EffectEngineHandle engine) {
    if (engine == nullptr) return -1;
    engine->setWidth(width, centreGain);
    return 0;
}

int effect_engine_set_reverb_a(int preset, float dry, float wet, EffectEngineHandle engine) {
    if (engine == nullptr) return -1;
    engine->setReverbA(preset, dry, wet);
    return 0;
}

int effect_engine_set_reverb_b(int preset, float dry, float wet, EffectEngineHandle engine) {
    if (engine == nullptr) return -1;
    engine->setReverbB(preset, dry, wet);
    return 0;
}

int effect_engine_set_reverb_preset(int preset, EffectEngineHandle engine) {
    if (engine == nullptr) return -1;
    engine->setReverbPreset(preset);
    return 0;
}

int effect_engine_get_reverb_properties_a(ReverbProperties* out, EffectEngineHandle engine) {
    // The pointer tests come first because `out` is dereferenced in the call; a stage that cannot
    // supply its properties also gives -1.
    return engine != nullptr && out != nullptr && engine->reverbA().getProperties(*out) ? 0 : -1;
}

int effect_engine_get_reverb_properties_b(ReverbProperties* out, EffectEngineHandle engine) {
    return engine != nullptr && out != nullptr && engine->reverbB().getProperties(*out) ? 0 : -1;
}

void effect_engine_set_reverb_properties_a(const ReverbProperties* properties, EffectEngineHandle engine) {
    if (engine != nullptr && properties != nullptr) engine->reverbA().setProperties(*properties);
}

void effect_engine_set_reverb_properties_b(const ReverbProperties* properties, EffectEngineHandle engine) {
    if (engine != nullptr && properties != nullptr) engine->reverbB().setProperties(*properties);
}

int effect_engine_set_lowpass_frequency(int frequency, EffectEngineHandle engine) {
    if (engine == nullptr) return -1;
    engine->setLowPassFrequency(frequency);
    return 0;
}

int effect_engine_set_harmonics(const float* levels, EffectEngineHandle engine) {
    if (engine == nullptr || levels == nullptr) return -1;
    std::array<float, HarmonicShaper::kHarmonics> copy{};
    // Reads exactly kHarmonics floats from the bare pointer, so the caller's array must hold at
    // least that many.
    std::copy_n(levels, copy.size(), copy.begin());
    engine->setHarmonics(copy);
    return 0;
}

int effect_engine_reset(EffectEngineHandle engine) {
    if (engine == nullptr) return -1;
    engine->reset();
    return 0;
}

int effect_engine_flush(EffectEngineHandle engine) {
    if (engine == nullptr) return -1;
    engine->flush();
    return 0;
}

int effect_engine_process_a_s16(int16_t* samples, int frames, EffectEngineHandle engine) {
    // The pointer type picks the 16-bit overload. A result of 0 is no error, since a reverb stage
    // may still be filling its first block; only a negative value is a refusal.
    return engine != nullptr ? engine->processA(samples, frames) : -1;
}

int effect_engine_process_b_s16(int16_t* samples, int frames, EffectEngineHandle engine) {
    return engine != nullptr ? engine->processB(samples, frames) : -1;
}

int effect_engine_process_a_f32(float* samples, int frames, EffectEngineHandle engine) {
    return engine != nullptr ? engine->processA(samples, frames) : -1;
}

int effect_engine_process_b_f32(float* samples, int frames, EffectEngineHandle engine) {
    return engine != nullptr ? engine->processB(samples, frames) : -1;
}

}  // namespace PlimoPlayer
