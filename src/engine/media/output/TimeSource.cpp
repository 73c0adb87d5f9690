/*
 * Keeps two millisecond times behind one mutex, so that a 64-bit value set by one thread is read
 * whole by another.
 */
#include "engine/media/output/TimeSource.h"

namespace PlimoPlayer {

std::int64_t TimeSource::now() {
    AutoMutex lock(&mutex_);
    return nowMs_;
}

void TimeSource::setNow(std::int64_t ms) {
    AutoMutex lock(&mutex_);
    nowMs_ = ms;
}

void TimeSource::setBase(std::int64_t ms) {
    AutoMutex lock(&mutex_);
    baseMs_ = ms;
}

std::int64_t TimeSource::getBase() {
    AutoMutex lock(&mutex_);
    return baseMs_;
}

}  // namespace PlimoPlayer
