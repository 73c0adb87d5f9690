#pragma once

#include <cstdint>

namespace PlimoPlayer {

class DBCVEngine;

/// The operations table of the bass engine, which carries the engine state.
/// The slots come in this fixed order; each takes the table first. Every
/// slot but `dbcv_create` does nothing and answers 0 while there is no
/// state.
/// Thread contract: that of `DBCVEngine`.
struct _DSPModule {
    /// Frees any state and builds a new one with its defaults; 1, or 0 (and
    /// no state) when its queues cannot be had.
    int (*dbcv_create)(_DSPModule* module);
    /// (rate, channels): 1, or 0 for anything but stereo at 44100 Hz or more.
    int (*dbcv_set_format)(_DSPModule* module, int rate, int channels);
    int (*dbcv_set_bass)(_DSPModule* module, int on);
    int (*dbcv_set_mode)(_DSPModule* module, int mode);
    int (*dbcv_set_level)(_DSPModule* module, float level);
    int (*dbcv_set_bass_type)(_DSPModule* module, int type);
    int (*dbcv_set_equaliser)(_DSPModule* module, int on);
    /// In place; the frames written back, or 0 while fewer are ready.
    int (*dbcv_process_s16)(_DSPModule* module, int16_t* samples, int frames);
    int (*dbcv_process_f32)(_DSPModule* module, float* samples, int frames);
    /// Frees the state and the table itself, state or not.
    int (*dbcv_release)(_DSPModule* module);
    DBCVEngine* state;
};

/// A table with every slot filled and no state yet; null when it cannot be
/// had.
_DSPModule* dbcvNewModule();

}  // namespace PlimoPlayer
