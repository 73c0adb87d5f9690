/*
 * Places each decoded block on the song's time line, from its own time or from the end of the
 * block before.
 */
#include "engine/media/decoder/DecodeClock.h"

namespace PlimoPlayer {

std::int64_t DecodeClock::blockTime(std::optional<std::int64_t> rawUs, std::int64_t seekPosMs, bool withSeekOffset) {
    if (!rawUs) return nextUs_;
    std::int64_t time = *rawUs;
    if (withSeekOffset) {
        // Decided once per new seek position: after a seek to 60000 ms, a first time of 0.2 s
        // becomes 60.2 s, while 59.9 s stays as it is.
        if (seekPosMs != lastSeekPosMs_) {
            lastSeekPosMs_ = seekPosMs;
            addSeekOffset_ = time < 1000000;
        }
        if (addSeekOffset_) time += seekPosMs * 1000;
    }
    return time;
}

void DecodeClock::advance(std::int64_t timeUs, std::int64_t samples, int sampleRate) {
    nextUs_ = sampleRate > 0 ? timeUs + samples * 1000000 / sampleRate : timeUs;
}

}  // namespace PlimoPlayer
