#pragma once

#include "engine/download/core/DownStateInfo.h"
#include "engine/download/core/DownStatusInfo.h"

#include <string>

namespace engine {

/// How a download task reports to the engine. Called with the engine lock
/// held; the engine turns each report into a job with copied records.
class DownTaskCallback {
public:
    virtual ~DownTaskCallback() = default;
    virtual void OnTaskState(const std::string& key, const DownStateInfo& state) = 0;
    virtual void OnTaskStatus(const std::string& key, const DownStatusInfo& status) = 0;
};

/// How the engine reports to its owner. Always called on a worker of the
/// engine's pool, never under the engine lock, with copies of the records.
class DownEngineCallback {
public:
    virtual ~DownEngineCallback() = default;
    virtual void OnDownStateChanged(const std::string& key, const DownStateInfo& state) = 0;
    virtual void OnDownStatus(const std::string& key, const DownStatusInfo& status) = 0;
};

}  // namespace engine
