/*
 * Evens out frame times by comparing each with the previously returned time and keeping in debt_
 * the milliseconds taken off, to hand back when later frames bunch up.
 */
#include "engine/media/extractor/VideoPacer.h"

#include <cstdlib>

namespace PlimoPlayer {

std::int64_t VideoPacer::pace(std::int64_t t) {
    if (last_ <= 0) {
        debt_ = 0;
        count_ = 0;
    } else {
        const std::int64_t diff = t - last_;
        if (diff < 0) {
            std::int64_t add = debt_;
            if (debt_ >= 100) {
                add = 100;
                debt_ -= 100;
            }
            t += add;
        } else if (diff < 180) {
            const std::int64_t c = std::llabs(180 - diff) / 2;
            if (debt_ > c) {
                debt_ -= static_cast<std::int32_t>(c);
                t += c;
            } else {
                t += debt_;
                debt_ = 0;
            }
        } else if (diff < 980) {
            // Pulls a late frame to 170 ms after the last one: a gap of 300 gives c = 130, so t
            // drops by 130 and the debt grows by 130.
            const std::int64_t c = std::llabs(diff - 180) + 10;
            if (c + debt_ <= 800) {
                debt_ += static_cast<std::int32_t>(c);
                t -= c;
            } else {
                debt_ = 0;
            }
        } else {
            debt_ = 0;
        }
    }
    last_ = t;
    ++count_;
    return t;
}

}  // namespace PlimoPlayer
