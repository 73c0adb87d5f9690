#pragma once

#include "engine/download/protocol/DownProtocolEvent.h"

#include <cstdint>

namespace engine {

/// The download task as its protocol sees it. Protocols reach it only
/// through `PostProtocolEvent`, never by a direct call; `AddBytes` and
/// `OpenStream` are what the task offers its other callers.
class DownProtocolCallback {
public:
    virtual void OnEvent(const DownProtocolEventInfo& event) = 0;
    virtual ~DownProtocolCallback() = default;
    /// Counts bytes received outside the task's own write path.
    virtual void AddBytes(std::int64_t bytes) = 0;
    /// Opens or reuses the task's stream; `errorNumber` (may be null) gets
    /// the system error number of a failed open.
    virtual bool OpenStream(int* errorNumber) = 0;
};

}  // namespace engine
