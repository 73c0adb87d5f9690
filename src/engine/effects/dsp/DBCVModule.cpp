/*
 * Exposes the bass engine as a table of plain function pointers. dbcvNewModule() makes a table
 * without an engine, create() gives it one, and the setters and process calls reach it through
 * withState(). release() ends both, after which the caller's pointer is dead. The setters answer 0
 * whether or not there is an engine, so their result tells nothing.
 */
#include "engine/effects/dsp/DBCVModule.h"

#include "engine/effects/dsp/DBCVEngine.h"

#include <new>

namespace PlimoPlayer {

namespace {

int create(_DSPModule* module) {
    if (module == nullptr) return 0;
    // The old engine goes before the new one is built, so a failed create leaves no state rather
    // than the former one.
    delete module->state;
    module->state = new (std::nothrow) DBCVEngine;
    // The allocation can succeed while the engine's queues have no storage, hence the second test.
    if (module->state != nullptr && module->state->valid()) return 1;
    delete module->state;
    module->state = nullptr;
    return 0;
}

/// Runs `action` on the state; 0 without one, else what it answers.
template <typename Action>
int withState(_DSPModule* module, Action action) {
    if (module == nullptr || module->state == nullptr) return 0;
    return action(*module->state);
}

int setFormat(_DSPModule* module, int rate, int channels) {
    return withState(module, [&](DBCVEngine& e) { return e.setFormat(rate, channels) ? 1 : 0; });
}

int setBass(_DSPModule* module, int on) {
    return withState(module, [&](DBCVEngine& e) {
        e.setBass(on != 0);
        return 0;
    });
}

int setMode(_DSPModule* module, int mode) {
    return withState(module, [&](DBCVEngine& e) {
        e.setMode(mode);
        return 0;
    });
}

int setLevel(_DSPModule* module, float level) {
    return withState(module, [&](DBCVEngine& e) {
        e.setLevel(level);
        return 0;
    });
}

int setBassType(_DSPModule* module, int type) {
    return withState(module, [&](DBCVEngine& e) {
        e.setBassType(type);
        return 0;
    });
}

int setEqualiser(_DSPModule* module, int on) {
    return withState(module, [&](DBCVEngine& e) {
        e.setEqualiser(on != 0);
        return 0;
    });
}

int processS16(_DSPModule* module, int16_t* samples, int frames) {
    return withState(module, [&](DBCVEngine& e) { return e.process(samples, frames); });
}

int processF32(_DSPModule* module, float* samples, int frames) {
    return withState(module, [&](DBCVEngine& e) { return e.process(samples, frames); });
}

int release(_DSPModule* module) {
    if (module == nullptr) return 0;
    // The engine has to go first, since its only pointer here lives in the table.
    delete module->state;
    delete module;
    return 0;
}

}  // namespace

_DSPModule* dbcvNewModule() {
    // The order must follow the slots of the struct. Several setters share one signature, so
    // swapping them would still compile.
    return new (std::nothrow) _DSPModule{create,       setFormat,  setBass,    setMode, setLevel, setBassType,
                                         setEqualiser, processS16, processF32, release, nullptr};
}

}  // namespace PlimoPlayer
