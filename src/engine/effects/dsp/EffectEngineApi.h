#pragma once

#include "engine/effects/dsp/EffectEngine.h"
#include "engine/effects/dsp/ReverbProperties.h"

#include <cstdint>

namespace PlimoPlayer {

/// The plain functions through which the effects drive an `EffectEngine`.
/// The handle comes last; a null handle is refused (-1, or nothing for the
/// functions without a result). Otherwise 0 is success and -1 refusal.
/// Thread contract: that of `EffectEngine`.
using EffectEngineHandle = EffectEngine*;

/// Null when the engine cannot be had.
EffectEngineHandle effect_engine_create();
/// Null is ignored.
void effect_engine_destroy(EffectEngineHandle engine);

/// -1 below 22050 Hz.
int effect_engine_set_sample_rate(int rate, EffectEngineHandle engine);
/// 0 for 2 channels, -1 otherwise: the engine is stereo only.
int effect_engine_check_channels(int channels, EffectEngineHandle engine);
int effect_engine_enable(int id, int on, EffectEngineHandle engine);
int effect_engine_set_autogain_a(float ratio, float gain, float maxGain, EffectEngineHandle engine);
int effect_engine_set_autogain_b(float ratio, float gain, float maxGain, EffectEngineHandle engine);
int effect_engine_set_width(float width, float centreGain, EffectEngineHandle engine);
int effect_engine_set_reverb_a(int preset, float dry, float wet, EffectEngineHandle engine);
int effect_engine_set_reverb_b(int preset, float dry, float wet, EffectEngineHandle engine);
int effect_engine_set_reverb_preset(int preset, EffectEngineHandle engine);
/// -1 without a record or without a reverberator.
int effect_engine_get_reverb_properties_a(ReverbProperties* out, EffectEngineHandle engine);
int effect_engine_get_reverb_properties_b(ReverbProperties* out, EffectEngineHandle engine);
/// A null record is ignored.
void effect_engine_set_reverb_properties_a(const ReverbProperties* properties, EffectEngineHandle engine);
void effect_engine_set_reverb_properties_b(const ReverbProperties* properties, EffectEngineHandle engine);
int effect_engine_set_lowpass_frequency(int frequency, EffectEngineHandle engine);
/// `levels` holds HarmonicShaper::kHarmonics floats; -1 when null.
int effect_engine_set_harmonics(const float* levels, EffectEngineHandle engine);
int effect_engine_reset(EffectEngineHandle engine);
/// A reset that also empties the reverb stages' queues (see
/// `EffectEngine::flush`).
int effect_engine_flush(EffectEngineHandle engine);

/// Interleaved stereo in place; the frames now valid in the buffer, -1 for
/// a null buffer or a negative count.
int effect_engine_process_a_s16(int16_t* samples, int frames, EffectEngineHandle engine);
int effect_engine_process_b_s16(int16_t* samples, int frames, EffectEngineHandle engine);
int effect_engine_process_a_f32(float* samples, int frames, EffectEngineHandle engine);
int effect_engine_process_b_f32(float* samples, int frames, EffectEngineHandle engine);

}  // namespace PlimoPlayer
