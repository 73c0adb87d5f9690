#pragma once

#include "engine/p2p/common/IDownloadFileCallback.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plimo_p2p::detail {

/// Blocks stored one after another in the file, gathered and handed to the
/// engine as one write when the run breaks, fills or ends: the engine pays
/// a write per call, and blocks come 1024 bytes at a time.
///
/// Thread contract: the manager's worker only. The bytes are copied, so a
/// run may outlive the buffers its blocks came in; whoever holds one flushes
/// it (or lets it go, which flushes) before its batch of work ends.
class BlockWriteRun {
public:
    static constexpr std::size_t kCapacity = 256 * 1024;

    BlockWriteRun() = default;
    ~BlockWriteRun() { Flush(); }
    BlockWriteRun(const BlockWriteRun&) = delete;
    BlockWriteRun& operator=(const BlockWriteRun&) = delete;

    /// Extends the run when `offset` follows it for the same callback and
    /// the run has room; otherwise writes the run and starts a new one.
    void Add(std::shared_ptr<IDownloadFileCallback> callback, const std::uint8_t* data, std::int32_t length,
             std::int64_t offset);
    void Flush();

private:
    std::shared_ptr<IDownloadFileCallback> callback_;
    std::vector<std::uint8_t> bytes_;
    std::int64_t offset_ = 0;
};

}  // namespace plimo_p2p::detail
