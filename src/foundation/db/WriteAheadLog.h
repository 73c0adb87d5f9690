#pragma once

#include "foundation/db/Connection.h"
#include "foundation/db/DbResult.h"

#include <cstdint>

namespace db {

/// Frames (pages) in the write-ahead log after which a commit checkpoints
/// it without waiting, as SQLite would by itself.
inline constexpr int kPassiveCheckpointFrames = 1000;
/// Frames after which a commit waits (within the busy time-out) for the
/// readers' snapshots to move on, writes the log back and empties it. Readers
/// that always hold some snapshot starve the checkpoints that do not wait,
/// and the log then grows without end: 4096 frames are 16 MiB of 4 KiB pages.
inline constexpr int kForcedCheckpointFrames = 4096;
/// What a log that was written back is cut down to when it starts again.
inline constexpr std::int64_t kJournalSizeLimit = 4 * 1024 * 1024;

/// Keeps the connection's write-ahead log bounded: checkpoints after the
/// commits that pass the limits above, and the journal size limit.
///
/// Thread contract: the thread of the connection.
DbStatus boundWriteAheadLog(Connection& connection);

}  // namespace db
