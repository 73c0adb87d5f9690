#pragma once

#include "engine/download/protocol/UrlObserver.h"
#include "engine/p2p/manager/P2PFileParams.h"
#include "engine/p2p/manager/TDownloadStatistics.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace plimo_p2p {

/// The peer-to-peer download manager as the download engine uses it: files
/// are registered by hash and named afterwards either by the id that
/// `AddDownloadFile` gave (ids above 0 are valid) or by their first URL.
/// The engine only keeps a reference; the manager outlives it.
///
/// Thread contract: any engine thread may call; the manager calls the files'
/// `IDownloadFileCallback` on its own thread "Download".
class CFtpManager {
public:
    using Quota = std::pair<std::int32_t, std::int32_t>;  // {value, percent}

    virtual ~CFtpManager() = default;

    virtual bool AddDownloadFile(const P2PFileParams& params, std::int32_t& id) = 0;
    /// The id of the live file with `params.hash`, or -1.
    virtual std::int32_t FindFile(const P2PFileParams& params) = 0;
    virtual void StartFile(std::int32_t id) = 0;
    /// Drops the file's pending requests, stops it and detaches its
    /// callback; false when no file matches `url`.
    virtual bool StopFile(const std::string& url) = 0;
    virtual void ClearFileRequests(const std::string& url) = 0;
    /// 0 stops the file's HTTP sources, -1 allows three, a positive value
    /// one capped at that many kilobytes.
    virtual void SetFileHttpMode(const std::string& url, std::int32_t kilobytes) = 0;
    virtual bool GetStatistics(const std::string& url, TDownloadStatistics& statistics) = 0;

    virtual void SetFileProviderFlag(std::int32_t id, std::int32_t on) = 0;
    virtual void SetFileFocus(std::int32_t id, bool on) = 0;
    virtual void SetFileSearchFlag(std::int32_t id, std::int32_t on) = 0;
    virtual void SetFileRetryMode(std::int32_t id, std::int32_t on) = 0;
    virtual void SetFileLevel(std::int32_t id, std::int32_t level) = 0;
    virtual void SetFilePureP2p(std::int32_t id, std::int32_t on) = 0;
    virtual void SetFileVip(std::int32_t id, std::int32_t on) = 0;
    virtual void SetFileExtraOption(std::int32_t id, std::int32_t option) = 0;
    virtual void SetFileRate(std::int32_t id, std::int32_t rate) = 0;
    virtual void SetFileQuota(std::int32_t id, Quota quota) = 0;
    virtual void SetFileText(std::int32_t id, const std::string& text) = 0;
    /// Where the file's own HTTP sources report their URL results.
    virtual void SetFileCallback(std::int32_t id, std::weak_ptr<engine::UrlObserver> observer) = 0;
    virtual void SetDownloadUrls(std::int32_t id, const std::vector<std::string>& urls,
                                 const std::string& urlText) = 0;
    virtual void SetFileSize(std::int32_t id, std::int64_t size) = 0;

    virtual void SetReadRange(std::int32_t id, std::int64_t offset, std::int64_t length) = 0;
    virtual void AddReadRange(std::int32_t id, std::int64_t offset, std::int64_t length) = 0;
    virtual void RemoveReadRange(std::int32_t id, std::int64_t offset, std::int64_t length) = 0;
};

}  // namespace plimo_p2p
