#pragma once

#include "foundation/log/LogBuffer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace applog {

/// Follows a live buffer file from snapshot to snapshot, as `tail -f` follows
/// a file: each step gives the lines not given before. The writer moves lines
/// out to the day's file now and then; lines that arrived and left between
/// two snapshots cannot be given, and the step says so.
///
/// Threads: one caller at a time.
class LogBufferFollower {
public:
    struct Step {
        std::string text;
        /// Lines left the buffer before a snapshot could show them.
        bool missedLines = false;
    };

    /// The first step gives every line of the snapshot.
    Step next(const LogBuffer::Snapshot& snapshot);

private:
    // Where the lines given so far end, counted as the snapshot's written-out bytes.
    std::optional<std::uint32_t> givenUpTo_;
};

}  // namespace applog
