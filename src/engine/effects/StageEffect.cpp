/*
 * Renders two voices together through `StageVoices`. `init` builds the stage, `applyParameter`
 * replaces its schedule, and `processPair` renders a block into two scratch buffers before copying
 * it out. A reset or being enabled restarts the stage.
 */
#include "engine/effects/StageEffect.h"

#include <cstring>
#include <utility>
#include <vector>

namespace PlimoPlayer {

int StageEffect::init(int sampleRate, int) {
    stage_ = StageVoices::create(sampleRate);
    return stage_ ? 0 : -1;
}

int StageEffect::applyParameter(const effect_param_t* record) {
    if (record == nullptr || record->data == nullptr) return -1;
    if (record->psize < 0 || record->vsize < int(sizeof(int32_t)) || !stage_) return 0;
    // A trailing partial value is dropped: a `vsize` of 10 gives 2 entries.
    const int count = record->vsize / int(sizeof(int32_t));
    // The value part need not be aligned.
    std::vector<int32_t> schedule(count);
    std::memcpy(schedule.data(), record->data + record->psize, size_t(count) * sizeof(int32_t));
    stage_->setSchedule(std::move(schedule));
    return 0;
}

int StageEffect::process(short*, int, char**, int*) { return 0; }

int StageEffect::reset() {
    if (stage_) stage_->restart();
    return 0;
}

void StageEffect::onEnableChanged(bool enabled) {
    if (enabled && stage_) stage_->restart();
}

int StageEffect::processPair(short* in1, short* in2, int size, int position, short* out1, short* out2) {
    if (in1 == nullptr || in2 == nullptr || out1 == nullptr || out2 == nullptr || size <= 0) return 0;
    AutoMutex lock(&mLock);
    // Checked under the lock because `init` replaces the stage.
    if (!stage_) return 0;
    auto* work1 = reinterpret_cast<int16_t*>(work1_.zeroFill(size));
    auto* work2 = reinterpret_cast<int16_t*>(work2_.zeroFill(size));
    if (work1 == nullptr || work2 == nullptr) return 0;
    stage_->process(in1, in2, size / 2, position, work1, work2);
    // Outputs are written only after both inputs have been processed, so an output may share
    // memory with an input.
    std::memcpy(out1, work1, size_t(size));
    std::memcpy(out2, work2, size_t(size));
    return 0;
}

}  // namespace PlimoPlayer
