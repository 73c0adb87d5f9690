#pragma once

#include "download/key/ZQDownLoadKey.h"

#include <cstdint>

/// The user-visible status of a download task.
enum class ZQDownloadStatus : std::uint64_t {
    Waiting = 0,      // the page asked to download or start it
    Downloading = 1,  // started (at most three at once)
    Paused = 2,
    Failed = 3,
    Succeeded = 4,  // the finished file is in place
    Deleted = 5,    // it left the list at once
};

/// A download key of the downloader, with its status.
/// Thread contract: as ZQDownLoadKey.
class ZQDownloadTask : public ZQDownLoadKey {
public:
    using ZQDownLoadKey::ZQDownLoadKey;

    ZQDownloadStatus downloadStatus() const { return read(downloadStatus_); }
    void setDownloadStatus(ZQDownloadStatus status) { write(downloadStatus_, status); }
    /// Given as the peer-to-peer priority whenever the task starts: set for
    /// playing tasks.
    bool isP2pPriority() const { return read(isP2pPriority_); }
    void setIsP2pPriority(bool isP2pPriority) { write(isP2pPriority_, isP2pPriority); }

private:
    ZQDownloadStatus downloadStatus_ = ZQDownloadStatus::Waiting;
    bool isP2pPriority_ = false;
};
