#pragma once

#include "engine/download/core/DownTaskState.h"

#include <cstdint>
#include <string>

namespace engine {

/// A task's progress, reported every second and whenever the player's bytes
/// grow.
struct DownStatusInfo {
    std::string key;
    DownTaskState state = DownTaskState::kIdle;
    std::int32_t downMode = 0;
    std::int64_t fileSize = 0;
    std::int64_t continuousSize = 0;  // bytes present from offset 0
    std::int64_t downloadedSize = 0;  // bytes present in all ranges
    std::int64_t averageSpeed = 0;
    std::int64_t currentSpeed = 0;
    std::int64_t smoothSpeed = 0;
    bool unhealthy = false;

    bool operator==(const DownStatusInfo&) const = default;
};

}  // namespace engine
