#pragma once

#include "engine/download/stream/StreamBase.h"
#include "platform/files/FileSpan.h"

#include <cstdint>
#include <string>

namespace engine {

class IStreamData;

/// What readers of a cache stream use: the player's stream data source, the
/// video proxy and the checksum verifier. Nothing here blocks: a reader asks
/// how much is present at its offset, reads that, says where it wants data,
/// and waits on its own condition until an observer notice or its time-out.
///
/// Thread contract: every operation may be called from any thread; an
/// implementation guards its data with one lock and its observers with a
/// second.
class NetStreamBase : public StreamBase {
public:
    /// 1 complete (a read-only stream: open), 0 open and not complete, -1
    /// failed; a closed stream maps its close reason (`StateForCloseReason`).
    virtual std::int32_t GetState() = 0;
    /// Bytes present without a gap from `offset` to the end of the present
    /// range holding it; 0 when the offset is not present.
    virtual std::int64_t GetAvailable(std::int64_t offset) = 0;
    /// Copies at most min(length, available) bytes; 0 when nothing is present
    /// there (the buffer is untouched); -1 on a read error, after which the
    /// stream is closed with reason 106.
    virtual std::int32_t Read(void* buffer, std::int32_t length, std::int64_t offset) = 0;
    /// The bytes `Read` would copy, as a span of the file that holds them, for
    /// a reader that sends them on without copying; an empty span when none
    /// are present there or the stream keeps them in no single file.
    virtual plat::FileSpan ShareSpan(std::int64_t /*offset*/, std::int32_t /*length*/) { return {}; }
    /// The whole file's size; 0 or below while unknown.
    virtual std::int64_t GetFileSize() = 0;
    /// A reader wants data here now (length -1: to the end); the owner may
    /// steer the download to it.
    virtual void SetReaderPosition(std::int64_t offset, std::int32_t length) = 0;
    /// Adds the observer unless it is registered; null is ignored.
    virtual void AddObserver(IStreamData* observer) = 0;
    /// Once this returns the observer is not called any more.
    virtual void RemoveObserver(IStreamData* observer) = 0;
    /// True for a stream a download writes, false for a local file.
    virtual bool IsWritable() = 0;
    /// The reason given to `Close` (an engine error code plus 100), 0 when none.
    virtual std::int32_t GetCloseReason() = 0;
    /// "NetFileStream", "HugeStream" or "NetStreamInShared".
    virtual std::string GetTypeName() = 0;
    /// The implementation object; with the type name it tells the kind.
    virtual NetStreamBase* GetSelf() = 0;
    /// A reader range becomes wanted (the video proxy's open requests).
    virtual void AddReadRange(std::int64_t offset, std::int64_t length) = 0;
    virtual void RemoveReadRange(std::int64_t offset, std::int64_t length) = 0;

protected:
    ~NetStreamBase() override = default;
};

}  // namespace engine
