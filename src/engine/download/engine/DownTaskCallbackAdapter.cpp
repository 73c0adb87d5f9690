/*
 * Calls the engine's member functions through the two pointers given at construction, directly
 * within the reporting task's own call.
 */
#include "engine/download/engine/DownTaskCallbackAdapter.h"

#include "engine/download/engine/DownEngine.h"

namespace engine {

void DownTaskCallbackAdapter::OnTaskState(const std::string& key, const DownStateInfo& state) {
    (engine_.*onState_)(key, state);
}

void DownTaskCallbackAdapter::OnTaskStatus(const std::string& key, const DownStatusInfo& status) {
    (engine_.*onStatus_)(key, status);
}

}  // namespace engine
