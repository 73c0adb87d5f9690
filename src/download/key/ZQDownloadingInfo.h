#pragma once

#include "download/key/ZQFileDownloadInfo.h"
#include "engine/download/core/DownTaskState.h"

#include <cstdint>
#include <string>

/// One status report of the engine for a task.
/// Thread contract: a plain value; guarded by whoever holds it.
struct ZQDownloadingInfo : ZQFileDownloadInfo {
    engine::DownTaskState stateNow = engine::DownTaskState::kIdle;
    /// 1 HTTP, 2 peer-to-peer, 3 sliced.
    std::uint64_t downMode = 0;
    /// Bytes per second, smoothed by the engine.
    std::int64_t speedNow = 0;
    /// Bytes per second.
    std::int64_t speedAvg = 0;
    bool unHealth = false;

    /// "downloaded progress:%f" of the progress.
    std::string description() const;
};
