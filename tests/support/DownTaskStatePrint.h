#pragma once

#include "engine/download/core/DownTaskState.h"

#include <ostream>
#include <string>

namespace engine {

/// A task state as tests write it; a number no state has stays a number.
inline std::string TaskStateName(DownTaskState state) {
    switch (state) {
        case DownTaskState::kIdle: return "idle";
        case DownTaskState::kStarting: return "starting";
        case DownTaskState::kDownloading: return "downloading";
        case DownTaskState::kStopped: return "stopped";
        case DownTaskState::kFailed: return "failed";
        case DownTaskState::kFinished: return "finished";
    }
    return std::to_string(static_cast<std::uint32_t>(state));
}

/// Lets a failed expectation show a task state by name.
inline void PrintTo(DownTaskState state, std::ostream* os) { *os << TaskStateName(state); }

}  // namespace engine
