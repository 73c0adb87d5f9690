#pragma once

#include <cstdint>

namespace engine {

/// Where a download task stands. The numbers travel in state and status
/// records and in the download management's state dictionaries, so they
/// never change.
enum class DownTaskState : std::uint32_t {
    kIdle = 0,      // a slice child that was never started
    kStarting = 1,  // a protocol is being set up or waits for the file size
    kDownloading = 2,
    kStopped = 3,  // also where a new task begins
    kFailed = 4,   // the state record carries the error code
    kFinished = 5,
};

/// Starting or downloading: a task that the engine's tick still drives.
constexpr bool IsRunning(DownTaskState state) {
    return state == DownTaskState::kStarting || state == DownTaskState::kDownloading;
}

}  // namespace engine
