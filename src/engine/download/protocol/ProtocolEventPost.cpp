/*
 * Packs an event and a weak reference to its receiver into a pool job.
 */
#include "engine/download/protocol/ProtocolEventPost.h"

#include <utility>

namespace engine {

void PostProtocolEvent(TaskPool& pool, std::weak_ptr<DownProtocolCallback> callback, DownProtocolEventInfo event) {
    pool.Post([callback = std::move(callback), event = std::move(event)] {
        // The locked pointer keeps the receiver alive until `OnEvent` returns.
        if (const std::shared_ptr<DownProtocolCallback> task = callback.lock()) task->OnEvent(event);
    });
}

}  // namespace engine
