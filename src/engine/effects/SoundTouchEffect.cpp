/*
 * Feeds 16-bit frames through a stretcher whose output count need not match its input. `init` must
 * succeed before parameters or audio have any effect; after that `applyParameter` adjusts the
 * stretcher, and `process` queues a block and collects what is ready. The pitch is also published
 * in the global metadata.
 */
#include "engine/effects/SoundTouchEffect.h"

#include "engine/effects/EffectParamReader.h"
#include "engine/record/GlobalVariable.h"

#include <new>

namespace PlimoPlayer {

namespace {

constexpr int32_t kPitchKey = 0;
constexpr int32_t kRateKey = 1;
constexpr int32_t kTempoKey = 2;

}  // namespace

int SoundTouchEffect::init(int sampleRate, int channels) {
    if (!stretcher_.init(sampleRate, channels)) return -1;
    frameBytes_ = channels * 2;
    pitchSemitones_ = 0;
    // The published pitch must return to 0 together with the member, or readers would see the
    // previous stream's shift.
    GlobalVariable::shared()->getMetaData()->setInt32(kPitchShiftKey, 0);
    return 0;
}

int SoundTouchEffect::applyParameter(const effect_param_t* record) {
    if (record == nullptr || record->data == nullptr || !stretcher_.ready()) return 0;
    EffectParamReader reader(*record);
    int32_t key = 0;
    int32_t value = 0;
    while (reader.nextKey(&key)) {
        if (key != kPitchKey && key != kRateKey && key != kTempoKey) continue;
        if (!reader.nextValue(&value)) break;
        if (key == kPitchKey) {
            pitchSemitones_ = value;
            stretcher_.setPitchSemitones(value);
            GlobalVariable::shared()->getMetaData()->setInt32(kPitchShiftKey, value);
        } else if (key == kRateKey) {
            // A value of 150 becomes the factor 1.5.
            stretcher_.setRate(value / 100.0);
        } else {
            stretcher_.setTempo(value / 100.0);
        }
    }
    return 0;
}

int SoundTouchEffect::process(short* in, int size, char** out, int* outSize) {
    if (!stretcher_.ready() || out == nullptr || outSize == nullptr || frameBytes_ <= 0) return 0;
    const int frames = size / frameBytes_;
    stretcher_.put(in, frames);
    const int ready = stretcher_.available();
    short* target = in;
    int room = frames;
    // With 1024 stereo frames in and 1500 ready, the output needs 1500 * 4 = 6000 bytes but `in`
    // holds 4096. The new block is handed over through `*out` and not freed here.
    if (ready > frames) {
        // Without the larger buffer, as many frames as came in still fit.
        if (auto* grown = static_cast<char*>(::operator new(size_t(ready) * size_t(frameBytes_), std::nothrow))) {
            *out = grown;
            target = reinterpret_cast<short*>(grown);
            room = ready;
        }
    }
    *outSize = stretcher_.receive(target, room) * frameBytes_;
    return 0;
}

int SoundTouchEffect::reset() {
    stretcher_.clear();
    return 0;
}

}  // namespace PlimoPlayer
