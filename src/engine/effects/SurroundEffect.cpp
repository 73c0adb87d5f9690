/*
 * Runs audio through a `SurroundProcessor` in place, in chunks of at most 100 ms. `init` sets the
 * defaults and the chunk size that `process` depends on; before it, blocks pass unchanged.
 * `applyParameter` adjusts the same processor and switches its delay and leveller on or off.
 * Without a processor, `init` fails and audio is left alone.
 */
#include "engine/effects/SurroundEffect.h"

#include "engine/effects/EffectParamReader.h"

#include <algorithm>

namespace PlimoPlayer {

namespace {

constexpr int32_t kDelayKey = 0;
constexpr int32_t kRatioKey = 1;
constexpr int32_t kMaxGainKey = 2;

}  // namespace

SurroundEffect::SurroundEffect() : processor_(SurroundProcessor::make()) {}

int SurroundEffect::init(int sampleRate, int channels) {
    if (!processor_) return -1;
    processor_->setRate(sampleRate);
    processor_->setChannels(channels);
    processor_->setDelayEnabled(false);
    processor_->setLevellerEnabled(true);
    processor_->setRatio(2.0f);
    processor_->setPostGain(1.0f);
    processor_->setMaxGain(8.0f);
    frameBytes_ = channels * 2;
    // 100 ms in whole frames: a chunk that ended mid-frame would swap the
    // channels of every chunk after it.
    chunkBytes_ = sampleRate / 10 * frameBytes_;
    processor_->reset();
    return 0;
}

int SurroundEffect::applyParameter(const effect_param_t* record) {
    if (record == nullptr || record->data == nullptr) return -1;
    if (!processor_) return 0;
    EffectParamReader reader(*record);
    int32_t key = 0;
    int32_t value = 0;
    while (reader.nextKey(&key)) {
        if (key != kDelayKey && key != kRatioKey && key != kMaxGainKey) continue;
        if (!reader.nextValue(&value)) break;
        // A value of 250 becomes 2.5, which as a ratio turns the leveller on; 100 becomes 1.0,
        // which turns it off.
        const float amount = static_cast<float>(value) / 100.0f;
        switch (key) {
            case kDelayKey:
                if (amount <= 0.0f) {
                    processor_->setDelayEnabled(false);
                } else {
                    processor_->setDelayEnabled(true);
                    processor_->setDelayAmount(amount);
                }
                break;
            case kRatioKey:
                if (amount <= 1.0f) {
                    processor_->setLevellerEnabled(false);
                } else {
                    processor_->setLevellerEnabled(true);
                    processor_->setRatio(amount);
                }
                break;
            // Only `kMaxGainKey` gets here, as unknown keys were skipped above.
            default: processor_->setMaxGain(amount); break;
        }
    }
    return 0;
}

int SurroundEffect::process(short* in, int size, char**, int*) {
    // A sample rate below 10 gives a chunk of 0 bytes, with which the loop would never advance.
    if (!processor_ || frameBytes_ == 0 || chunkBytes_ <= 0) return 0;
    // At 44100 Hz stereo a chunk is 4410 * 4 = 17640 bytes, so a block of 40000 bytes goes through
    // as 4410, 4410 and 1180 frames.
    for (int done = 0; done < size; done += chunkBytes_) {
        const int bytes = std::min(chunkBytes_, size - done);
        processor_->process(in + done / 2, bytes / frameBytes_);
    }
    return 0;
}

int SurroundEffect::reset() {
    if (processor_) processor_->reset();
    return 0;
}

}  // namespace PlimoPlayer
