#pragma once

#include "engine/download/stream/ByteRange.h"
#include "engine/download/stream/NetStreamBase.h"

#include <cstdint>
#include <vector>

namespace engine {

/// The cache stream interface of the download engine: the reader side of
/// `NetStreamBase` and the operations of its writer. Only the download task
/// writes, flushes, closes and reopens. Implementations: the file stream, the
/// huge stream over slice streams and the shared reader wrapper.
///
/// Thread contract: as `NetStreamBase`.
class NetStreamObject : public NetStreamBase {
public:
    virtual void SetFileSize(std::int64_t size) = 0;
    /// Clears the closed flag, the close reason and the last system error.
    virtual void Reopen() = 0;
    virtual bool IsClosed() = 0;
    /// Sets the closed flag. The reason is taken unless one is set and the new
    /// one is 110 (the task was destroyed), so an earlier cause survives.
    virtual void Close(std::int32_t reason) = 0;
    /// Writes at the offset; the bytes become present on success. `error`
    /// receives 0 or the failure's code.
    virtual std::int32_t Write(std::int32_t& error, std::int64_t offset, const void* data, std::int32_t length) = 0;
    /// Makes the written data, then the record of present ranges, durable.
    virtual void Flush(std::int32_t& error) = 0;
    /// The sum of the lengths of all present ranges.
    virtual std::int64_t GetDownloadedBytes() = 0;
    /// Every present range in offset order; the list is cleared first.
    virtual void GetRanges(std::vector<ByteRange>& ranges) = 0;
    /// The system error number of the last failed file operation, 0 when none.
    virtual std::int32_t GetLastError() = 0;

protected:
    ~NetStreamObject() override = default;
};

}  // namespace engine
