#pragma once

#include "engine/download/core/DownCallbacks.h"

#include <string>

namespace engine {

class DownEngine;

/// What every task of the engine reports through: forwards each report to
/// the engine's own handler, which turns it into a job for the owner.
///
/// Thread contract: called by tasks with the engine lock held.
class DownTaskCallbackAdapter final : public DownTaskCallback {
public:
    using StateHandler = void (DownEngine::*)(const std::string& key, const DownStateInfo& state);
    using StatusHandler = void (DownEngine::*)(const std::string& key, const DownStatusInfo& status);

    DownTaskCallbackAdapter(DownEngine& engine, StateHandler onState, StatusHandler onStatus)
        : engine_(engine), onState_(onState), onStatus_(onStatus) {}

    void OnTaskState(const std::string& key, const DownStateInfo& state) override;
    void OnTaskStatus(const std::string& key, const DownStatusInfo& status) override;

private:
    DownEngine& engine_;
    const StateHandler onState_;
    const StatusHandler onStatus_;
};

}  // namespace engine
