#pragma once

#include "engine/download/TaskJob.h"
#include "engine/download/protocol/DownProtocolCallback.h"

#include <memory>

namespace engine {

/// Hands `event` to the task as a job on the engine's pool, so a protocol
/// never calls its task on the thread that noticed the event. A task that is
/// gone when the job runs drops the event; the task takes its own lock.
void PostProtocolEvent(TaskPool& pool, std::weak_ptr<DownProtocolCallback> callback, DownProtocolEventInfo event);

}  // namespace engine
