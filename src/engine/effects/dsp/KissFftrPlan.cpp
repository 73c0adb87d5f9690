/*
 * Has kissfft allocate a real-input plan itself and turns a null result into an exception.
 */
#include "engine/effects/dsp/KissFftrPlan.h"

#include <new>

namespace PlimoPlayer {

KissFftrPlan::KissFftrPlan(int size, Direction direction)
    : plan_(kiss_fftr_alloc(size, direction == Direction::kInverse ? 1 : 0, nullptr, nullptr)) {
    if (!plan_) throw std::bad_alloc();
}

}  // namespace PlimoPlayer
