#pragma once

#include "engine/download/stream/NetStreamObject.h"
#include "engine/download/stream/StreamAutoPtr.h"

namespace engine::stream_helper {

/// Lets shared and weak references share one intrusively counted stream: the
/// holder keeps one reference of the stream and lives in a std::shared_ptr,
/// so the stream is released when the last shared reference (the task's, a
/// reader wrapper's, the checksum verifier's) goes.
///
/// Thread contract: immutable after construction; any thread.
class RefForShared {
public:
    /// Takes a reference of its own on `stream`.
    explicit RefForShared(NetStreamObject* stream) : stream_(stream) {}

    NetStreamObject* GetStream() const { return stream_.get(); }

private:
    const StreamAutoPtr<NetStreamObject> stream_;
};

}  // namespace engine::stream_helper
