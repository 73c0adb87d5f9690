#pragma once

#include "engine/p2p/common/IDownloadFileCallback.h"

#include <cstdint>
#include <memory>

namespace plimo_p2p::detail {

/// Blocks stored one after another from one buffer, handed to the engine
/// as one write when the run breaks or ends: the engine pays a write per
/// call, and an HTTP piece would otherwise cost one per 1024-byte block.
///
/// Thread contract: the file's worker only. The bytes added must stay valid
/// until `Flush` or destruction, which flushes.
class BlockWriteRun {
public:
    BlockWriteRun() = default;
    ~BlockWriteRun() { Flush(); }
    BlockWriteRun(const BlockWriteRun&) = delete;
    BlockWriteRun& operator=(const BlockWriteRun&) = delete;

    /// Extends the run when `data` and `offset` follow it for the same
    /// callback; otherwise writes the run and starts a new one.
    void Add(std::shared_ptr<IDownloadFileCallback> callback, const std::uint8_t* data, std::int32_t length,
             std::int64_t offset);
    void Flush();

private:
    std::shared_ptr<IDownloadFileCallback> callback_;
    const std::uint8_t* data_ = nullptr;
    std::int32_t length_ = 0;
    std::int64_t offset_ = 0;
};

}  // namespace plimo_p2p::detail
