/*
 * Keeps why a stream was closed and turns that into its state number; the reason counts only while
 * the closed flag is set, and Reopen clears both.
 */
#include "engine/download/stream/StreamCloseState.h"

namespace engine {

namespace {
constexpr std::int32_t kTaskDestroyed = 110;
}

std::int32_t StateForCloseReason(std::int32_t reason) {
    switch (reason) {
        case 107: return 2;
        case 109: return 3;
        case 116: return 4;
        case 118: return 5;
        case 120:
        case 121:
        case 122:
        case 123: return -2;
        case 124: return -3;
        default: return -1;
    }
}

void StreamCloseState::Close(std::int32_t reason) {
    closed_ = true;
    // After Close(109), Close(110) leaves the state at 3, whereas Close(107) changes it to 2.
    if (reason_ == 0 || reason != kTaskDestroyed) reason_ = reason;
}

void StreamCloseState::Reopen() {
    closed_ = false;
    reason_ = 0;
    lastError_ = 0;
}

std::int32_t StreamCloseState::State(bool complete) const {
    if (closed_) return StateForCloseReason(reason_);
    return complete ? 1 : 0;
}

}  // namespace engine
