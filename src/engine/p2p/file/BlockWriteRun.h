#pragma once

#include "engine/p2p/common/IDownloadFileCallback.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace plimo_p2p::detail {

/// Blocks stored one after another in the file, gathered and handed to the
/// engine as one write when the run breaks, fills or ends: the engine pays
/// a write per call, and blocks come 1024 bytes at a time. Several runs stay
/// open at once, because pushing peers each send their own stretch of the
/// file and their blocks arrive interleaved.
///
/// Thread contract: the manager's worker only. The bytes are copied, so a
/// run may outlive the buffers its blocks came in; whoever holds one flushes
/// it (or lets it go, which flushes) before its batch of work ends.
class BlockWriteRun {
public:
    static constexpr std::size_t kCapacity = 256 * 1024;
    static constexpr std::size_t kOpenRuns = 4;

    BlockWriteRun() = default;
    ~BlockWriteRun() { Flush(); }
    BlockWriteRun(const BlockWriteRun&) = delete;
    BlockWriteRun& operator=(const BlockWriteRun&) = delete;

    /// Extends the open run that `offset` follows for the same callback when
    /// it has room; otherwise starts a new run, writing the full one or, with
    /// every run taken, the one extended longest ago.
    void Add(const std::shared_ptr<IDownloadFileCallback>& callback, const std::uint8_t* data, std::int32_t length,
             std::int64_t offset);
    /// Writes every open run.
    void Flush();

private:
    struct Run {
        std::shared_ptr<IDownloadFileCallback> callback;  // none while the run is closed
        std::vector<std::uint8_t> bytes;
        std::int64_t offset = 0;
        std::uint64_t lastUse = 0;

        std::int64_t End() const { return offset + static_cast<std::int64_t>(bytes.size()); }
        void Write();
    };

    Run& RunFor(const std::shared_ptr<IDownloadFileCallback>& callback, std::int32_t length, std::int64_t offset);

    std::array<Run, kOpenRuns> runs_;
    std::uint64_t uses_ = 0;
};

}  // namespace plimo_p2p::detail
