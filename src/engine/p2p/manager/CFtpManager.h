#pragma once

#include "engine/net/url/UrlObserver.h"
#include "engine/p2p/common/P2PFileParams.h"
#include "engine/p2p/common/TDownloadStatistics.h"
#include "engine/p2p/manager/P2PManagerParams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace communicate {
class Network;
}

namespace plimo_p2p {

namespace detail {
class CFtpManagerImpl;
}

/// The peer-to-peer download manager as the download engine uses it: files
/// are registered by hash and named afterwards either by the id that
/// `AddDownloadFile` gave (ids above 0 are valid) or by their first URL.
/// The engine only keeps a reference; the manager outlives it.
///
/// Thread contract: any engine thread may call; the manager calls the files'
/// `IDownloadFileCallback` on its own thread "Download". Every operation
/// forwards to `detail::CFtpManagerImpl`, whose declaration holds the lock
/// rules.
class CFtpManager {
public:
    using Quota = std::pair<std::int32_t, std::int32_t>;  // {value, percent}

    /// Settings at their defaults, no file, no thread yet.
    CFtpManager();
    /// Stops and joins the worker and deletes every file.
    virtual ~CFtpManager();
    CFtpManager(const CFtpManager&) = delete;
    CFtpManager& operator=(const CFtpManager&) = delete;

    /// `network` is not owned and must outlive the manager.
    virtual void SetNetwork(communicate::Network* network);
    /// Starts the thread "Download" once; its cycles begin when the network
    /// reports itself started. True while it runs.
    virtual bool Start();
    /// False, storing nothing, when a count is negative or the limit below -1.
    virtual bool SetParams(const P2PManagerParams& params);
    /// A stored limit of "none" reads 0; the second text is always empty.
    virtual P2PManagerParams GetParams() const;
    /// Negative values are ignored.
    virtual void SetFirstByteSetting(std::int32_t bytesPerSecond);
    virtual void SetSecondByteSetting(std::int32_t bytesPerSecond);
    virtual void SetFirstCountSetting(std::int32_t blocks);
    virtual void SetSecondCountSetting(std::int32_t blocks);
    /// A negative value restores the default.
    virtual void SetFirstLevelSetting(std::int32_t percent);
    virtual void SetSecondLevelSetting(std::int32_t percent);
    /// Kept for callers; it changes nothing.
    virtual void SetMode(std::int32_t mode);

    virtual bool AddDownloadFile(const P2PFileParams& params, std::int32_t& id);
    /// The id of the live file with `params.hash`, or -1.
    virtual std::int32_t FindFile(const P2PFileParams& params);
    virtual void StartFile(std::int32_t id);
    /// Drops the file's pending requests, stops it and detaches its
    /// callback; false when no file matches `url`.
    virtual bool StopFile(const std::string& url);
    virtual void ClearFileRequests(const std::string& url);
    /// 0 stops the file's HTTP sources, -1 allows three, a positive value
    /// one capped at that many kilobytes.
    virtual void SetFileHttpMode(const std::string& url, std::int32_t kilobytes);
    virtual bool GetStatistics(const std::string& url, TDownloadStatistics& statistics);

    virtual void SetFileProviderFlag(std::int32_t id, std::int32_t on);
    virtual void SetFileFocus(std::int32_t id, bool on);
    virtual void SetFileSearchFlag(std::int32_t id, std::int32_t on);
    virtual void SetFileRetryMode(std::int32_t id, std::int32_t on);
    virtual void SetFileLevel(std::int32_t id, std::int32_t level);
    virtual void SetFilePureP2p(std::int32_t id, std::int32_t on);
    virtual void SetFileVip(std::int32_t id, std::int32_t on);
    virtual void SetFileExtraOption(std::int32_t id, std::int32_t option);
    virtual void SetFileRate(std::int32_t id, std::int32_t rate);
    virtual void SetFileQuota(std::int32_t id, Quota quota);
    virtual void SetFileText(std::int32_t id, const std::string& text);
    /// Where the file's own HTTP sources report their URL results.
    virtual void SetFileCallback(std::int32_t id, std::weak_ptr<engine::UrlObserver> observer);
    virtual void SetDownloadUrls(std::int32_t id, const std::vector<std::string>& urls, const std::string& urlText);
    virtual void SetFileSize(std::int32_t id, std::int64_t size);

    virtual void SetReadRange(std::int32_t id, std::int64_t offset, std::int64_t length);
    virtual void AddReadRange(std::int32_t id, std::int64_t offset, std::int64_t length);
    virtual void RemoveReadRange(std::int32_t id, std::int64_t offset, std::int64_t length);

private:
    const std::unique_ptr<detail::CFtpManagerImpl> impl_;
};

}  // namespace plimo_p2p
