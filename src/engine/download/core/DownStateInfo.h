#pragma once

#include "engine/download/core/DownTaskState.h"

#include <cstdint>
#include <memory>
#include <string>

namespace engine {

/// A task's state change, as the task reports it.
struct DownStateInfo {
    DownTaskState state = DownTaskState::kIdle;
    std::uint32_t errorCode = 0;
    std::int64_t fileSize = 0;
    std::int64_t averageSpeed = 0;  // bytes per second
    std::int32_t downMode = 0;      // 1 HTTP, 2 peer-to-peer, 3 sliced
    std::string statName;           // tells readers what `statData` points to
    std::shared_ptr<void> statData;
    std::string detail;
    std::string finalPath;
    bool completeOnDisk = false;
    std::string parentKey;  // set for a slice child
    std::uint32_t sliceIndex = 0;

    bool operator==(const DownStateInfo&) const = default;
};

}  // namespace engine
