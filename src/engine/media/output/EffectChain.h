#pragma once

#include "engine/core/EngineBytes.h"
#include "engine/core/Mutex.h"

#include <array>

namespace PlimoPlayer {

class AudioEffect;

/// The effect slots of one output: effects are opened with the output's
/// format when they are added and run in slot order over every block the
/// player pulls. The effects are not owned.
///
/// Thread contract: `add` on the controller's event thread, `run` on the
/// player's thread, `flush` on the decode or event thread. Every operation
/// holds the slot lock for its whole duration; an effect's own lock is
/// taken inside it, never the other way.
class EffectChain {
public:
    static constexpr int kSlotCount = 32;

    EffectChain() = default;
    EffectChain(const EffectChain&) = delete;
    EffectChain& operator=(const EffectChain&) = delete;

    /// Puts `effect` into the first empty slot and opens it for the format;
    /// false for a null effect or when every slot is taken.
    bool add(AudioEffect* effect, int sampleRate, int channels);
    /// Runs the occupied slots over `length` bytes at `data`; with
    /// `equalisersOnly` only the `IIREqualizer` and `Equalize` types run.
    /// Answers the bytes that came out and sets `*out` to them: `data`
    /// itself, or a buffer an effect handed back, then kept in `*adopted`. A
    /// block that shrinks below one byte reaches no later slot.
    int run(char* data, int length, bool equalisersOnly, EngineBytes* adopted, char** out);
    /// Drops the history of every effect (after a seek or at the end).
    void flush();
    /// Drops one effect's history; -1 when it was never opened.
    static int flushEffect(AudioEffect* effect);

private:
    std::array<AudioEffect*, kSlotCount> slots_{};
    Mutex lock_;
};

}  // namespace PlimoPlayer
