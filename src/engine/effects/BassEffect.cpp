/*
 * Drives the bass engine through its function table, keeping a fixed delay by priming it with
 * silence. `init` sets the format, the neutral settings and the piece size, then feeds the first
 * silence; `process` feeds audio in the same pieces. `reset` and switching on both go through
 * `restart`, which empties the engine and primes it again.
 */
#include "engine/effects/BassEffect.h"

#include "engine/effects/EffectParamReader.h"

#include <algorithm>

namespace PlimoPlayer {

namespace {

constexpr int32_t kDynamicBassKey = 0;
constexpr int32_t kClearVoiceKey = 1;
constexpr int kBytesPerSample = 2;
constexpr int kDefaultBassType = 1;

}  // namespace

BassEffect::BassEffect() : engine_(dbcvNewModule()) {
    // A zero result means the engine could not be set up; dropping it here lets the other methods
    // test only the pointer.
    if (engine_ && engine_->dbcv_create(engine_.get()) == 0) engine_.reset();
}

int BassEffect::init(int sampleRate, int channels) {
    // Succeeds without an engine, so `open` does not fail and `process` leaves the blocks as they
    // are.
    if (!engine_) return 0;
    _DSPModule* const engine = engine_.get();
    if (engine->dbcv_set_format(engine, sampleRate, channels) == 0) return -1;
    engine->dbcv_set_mode(engine, 0);
    engine->dbcv_set_level(engine, 0.0f);
    engine->dbcv_set_bass_type(engine, kDefaultBassType);
    // Both off until the replayed history switches them on again.
    engine->dbcv_set_bass(engine, 0);
    engine->dbcv_set_equaliser(engine, 0);
    frameBytes_ = channels * kBytesPerSample;
    // 100 ms in whole frames, so that no piece starts inside a frame.
    chunkBytes_ = sampleRate * channels * kBytesPerSample / 10 / frameBytes_ * frameBytes_;
    // At 44100 Hz stereo a piece is 17640 bytes, so the buffer holds 8820 samples, or 4410 frames.
    silence_.assign(static_cast<size_t>(chunkBytes_ / kBytesPerSample), 0);
    feed(silence_.data(), chunkBytes_);
    return 0;
}

int BassEffect::applyParameter(const effect_param_t* record) {
    if (record == nullptr || record->data == nullptr) return -1;
    EffectParamReader reader(*record);
    _DSPModule* const engine = engine_.get();
    int32_t key = 0;
    int32_t value = 0;
    while (reader.nextKey(&key)) {
        if (key != kDynamicBassKey && key != kClearVoiceKey) continue;
        // The value is consumed even without an engine; a key whose value is missing changes
        // nothing.
        if (!reader.nextValue(&value) || !engine) continue;
        if (key == kDynamicBassKey) {
            engine->dbcv_set_bass(engine, value);
        } else {
            engine->dbcv_set_equaliser(engine, value);
        }
    }
    return 0;
}

int BassEffect::process(short* in, int size, char**, int*) {
    if (!engine_ || frameBytes_ == 0) return 0;
    feed(in, size);
    return 0;
}

int BassEffect::reset() {
    restart();
    return 0;
}

void BassEffect::onEnableChanged(bool enabled) {
    // `mEnabled` still holds the old state here, so only a change from off to on restarts;
    // switching on twice does not interrupt the sound.
    if (enabled && !mEnabled && mInited) restart();
}

void BassEffect::restart() {
    if (!engine_ || frameBytes_ == 0) return;
    _DSPModule* const engine = engine_.get();
    // Setting the same format again empties the queues and clears every
    // filter; the switches, mode, level and bass type stay.
    engine->dbcv_set_format(engine, mSampleRate, mChannels);
    // The engine works in place, so the last feed may have left other samples in this buffer.
    std::fill(silence_.begin(), silence_.end(), 0);
    feed(silence_.data(), chunkBytes_);
}

void BassEffect::feed(short* samples, int size) {
    _DSPModule* const engine = engine_.get();
    // A block of 40000 bytes at 44100 Hz stereo goes in as 4410, 4410 and 1180 frames. The piece
    // size must be set first, as a zero step would never end the loop.
    for (int done = 0; done < size; done += chunkBytes_) {
        const int piece = std::min(chunkBytes_, size - done);
        engine->dbcv_process_s16(engine, samples + done / kBytesPerSample, piece / frameBytes_);
    }
}

}  // namespace PlimoPlayer
