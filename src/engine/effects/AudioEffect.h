#pragma once

#include "engine/core/Mutex.h"
#include "engine/core/Queue.h"

#include <cstdint>
#include <memory>

namespace PlimoPlayer {

/// One parameter record: `psize` key bytes immediately followed by `vsize`
/// value bytes at `data`, all integers in host byte order. Keys and values
/// are int32 unless an effect says otherwise.
struct effect_param_t {
    int32_t psize = 0;
    int32_t vsize = 0;
    char* data = nullptr;
};

/// Releases a record made by `AudioEffect::copy_effect_param_t`.
struct EffectParamDeleter {
    void operator()(effect_param_t* record) const;
};
using EffectParamPtr = std::unique_ptr<effect_param_t, EffectParamDeleter>;

/// The numbers that select an effect from the factory. The numbers skipped
/// here (9, 16, 17, 100, 103) belong to effects this engine does not have.
enum class EffectType : std::int32_t {
    /// An effect made directly rather than by the factory.
    None = -1,
    IIREqualizer = 0,
    Bass = 1,
    Surround = 2,
    Reverb = 3,
    Equalize = 4,
    SoundTouch = 5,
    BassBoost = 6,
    OldSurround = 7,
    VolumeBoost = 8,
    Acappella = 10,
    Shift = 11,
    Stage = 12,
    Electric = 13,
    /// Makes the same class as `SoundTouch`; only the stored type differs.
    SoundTouchAlias = 14,
    KrAIT3D = 15,
    Iireq10 = 18,
    Denoiser = 101,
    DRC = 102,
    AGC = 104,
};

/// The base of every audio effect. Audio is interleaved signed 16-bit PCM in
/// host byte order, lengths in bytes, in the format given to `open`.
///
/// Thread contract: the effect chain's host threads call `setParameter` and
/// `setEnable`; the audio output calls `open` (event thread), `run` (its
/// player's thread) and `flush` (decode or event thread). Each of these
/// holds `mLock` for its whole duration, so the virtual operations below
/// always run under `mLock` and never concurrently with one another. Lock
/// order: the output's slot lock, then `mLock`. A virtual operation must
/// not call back into the public operations (the lock is not recursive).
class AudioEffect {
public:
    AudioEffect();
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    /// Makes the effect of the given type with its type stored, or null for
    /// a number that has no effect.
    static std::unique_ptr<AudioEffect> create(EffectType type);

    /// Copies a record into storage of its own; null when the record or its
    /// data is missing, a size is negative, nothing would be copied, or the
    /// storage cannot be had.
    static EffectParamPtr copy_effect_param_t(const effect_param_t* record);
    /// Frees a record made by `copy_effect_param_t`; null is allowed.
    static void free_effect_param_t(void* record);

    /// The fixed name of the effect's class.
    virtual const char* name() const = 0;

    /// Set once by the factory before the effect is shared.
    void setEffectType(EffectType type) { mEffectType = type; }
    EffectType effectType() const { return mEffectType; }

    /// Builds (or rebuilds) the audio state for a format and replays the
    /// parameter history oldest first. 0, -1 for a non-positive rate or
    /// channel count (nothing changes), or the effect's own failure code
    /// (the effect then passes audio through until a later `open` succeeds).
    int open(int sampleRate, int channels);

    /// Processes one block. `*out` is set to null and `*outSize` to `size`
    /// first (either pointer may be null). When the effect hands back a new
    /// buffer in `*out`, the caller owns it and frees it with
    /// `engineRelease`; `*outSize` then tells its length, which may be 0.
    /// Returns 0.
    int run(short* in, int size, char** out, int* outSize);

    /// Drops the effect's history; -1 when it was never opened.
    int flush();

    void setEnable(bool enabled);

    /// Keeps a copy of the record in the history (the 16 newest are kept)
    /// and applies it at once when the effect is open; -1 otherwise, and the
    /// copy is applied at the next `open`. The caller keeps its record.
    int setParameter(const effect_param_t* record);

    /// Two mono inputs of `size` bytes each to two outputs of the same size,
    /// for effects that mix a pair of voices. Not locked; the default writes
    /// nothing and returns 0.
    virtual int processPair(short* in1, short* in2, int size, int position, short* out1, short* out2);

protected:
    /// Builds the audio state for the format; 0 on success.
    virtual int init(int sampleRate, int channels) = 0;
    /// Rebuilds it when the effect was opened before; the default calls `init`.
    virtual int reinit(int sampleRate, int channels);
    /// Applies one record: 0 when accepted (or ignored), -1 when the record
    /// or its data is missing.
    virtual int applyParameter(const effect_param_t* record) = 0;
    /// Processes a non-empty block, in place or into a new buffer allocated
    /// with `::operator new` (see `run`).
    virtual int process(short* in, int size, char** out, int* outSize) = 0;
    /// Drops filter memories and internal buffers, keeping parameters.
    virtual int reset();
    /// Called by `setEnable` before the flag changes.
    virtual void onEnableChanged(bool enabled);
    /// Runs instead of `process` while the effect is disabled or the block
    /// is empty; the default leaves the block untouched.
    virtual int processDisabled(short* in, int size, char** out, int* outSize);
    /// Files a copy of the record in the history; a null copy is filed too
    /// and dropped at the next replay.
    virtual void storeParameter(const effect_param_t* record);

    int mSampleRate = 0;
    int mChannels = 0;
    bool mInited = false;
    bool mEnabled = true;
    Mutex mLock;
    EffectType mEffectType = EffectType::None;
    /// Lets effects that buffer input process their last partial block.
    /// Cleared by `open` and `flush`.
    bool mEndOfStream = false;
    /// The parameter history, oldest first. Touched only under `mLock`.
    Queue mParams;

private:
    // The caller holds mLock.
    void replayParameters();
};

}  // namespace PlimoPlayer
