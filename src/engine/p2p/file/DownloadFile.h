#pragma once

#include "engine/download/protocol/UrlObserver.h"
#include "engine/net/url/ConnectMannager.h"
#include "engine/p2p/manager/P2PFileParams.h"
#include "engine/p2p/manager/TDownloadStatistics.h"
#include "engine/p2p/packet/TResponseBlockData.h"
#include "engine/p2p/packet/TResponseSetSumID.h"
#include "engine/p2p/packet/TResponseSourceInfo.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace communicate {
class Network;
}

namespace plimo_p2p::detail {

class IFtpInfoProvider;

/// One file downloaded from peers and HTTP URLs, owned by the manager.
///
/// Thread contract: the manager's worker "Download" runs `Init` (before the
/// file is in the table), `Start`, `Run`, `Stop`, `RefillBlocks`, `SetUrls`
/// and the record handlers. The setters and queries also run on engine
/// threads, always under the manager's file-table lock; they touch atomics
/// or take one of the file's own locks, which come after the file-table
/// lock: the statistics mutex (size, tried URLs, URL manager, statistics)
/// and the callback mutex (both callbacks). The file never holds both.
class DownloadFile {
public:
    using Hash = P2PFileParams::Hash;

    /// Status values; the manager counts 2, 3 and 4 as active.
    enum DownStatus : std::int32_t { kCreated = 0, kDownloading = 3, kStopped = 5 };

    DownloadFile(IFtpInfoProvider& manager, communicate::Network* network);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    /// False when the hash is all zero: the file then keeps its URLs and
    /// size but nothing else of `params`.
    bool Init(std::int32_t id, const P2PFileParams& params);
    /// Keeps the URLs that are not "p2p://" ones in a new URL manager and
    /// records its current URL as tried.
    void SetUrls(const std::vector<std::string>& urls, const std::string& text);
    void Start();
    /// Does its work only while downloading; a pending stop ends in status 5.
    void Run(bool secondTick);
    void Stop();
    /// The manager's stop: the file stops in its next `Run` and then may go;
    /// one that never started is stopped at once.
    void RequestStop();
    void ClearSegments();
    /// Called once a second: how many blocks the next second may request.
    void RefillBlocks();

    void SetDataCallback(std::weak_ptr<IDownloadFileCallback> callback);
    void SetProtocolCallback(std::weak_ptr<engine::UrlObserver> callback);

    std::int32_t GetId() const { return id_; }
    std::int32_t GetStatus() const { return status_.load(std::memory_order_relaxed); }
    bool IsStopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }
    std::int64_t GetFileSize() const;
    bool HasSegments() const;
    /// Stopped with nothing left to cancel: the manager may delete it.
    bool CanRemove() const;
    bool MatchesHash(const Hash& hash) const;
    /// Against the URL manager's current URL and every tried URL, ignoring
    /// case.
    bool MatchesUrlText(const std::string& text) const;
    bool GetStatistics(TDownloadStatistics& statistics) const;
    /// Blocks the current second may still request; INT32_MAX without limit.
    std::int32_t GetBlocksLeft() const { return blocksLeft_; }

    // The per-file switches; the boolean ones answer the previous value.
    bool SetProviderFlag(bool on) { return providerFlag_.exchange(on, std::memory_order_relaxed); }
    bool SetFocus(bool on) { return focus_.exchange(on, std::memory_order_relaxed); }
    bool GetFocus() const { return focus_.load(std::memory_order_relaxed); }
    bool SetSearchFlag(bool on) { return searchFlag_.exchange(on, std::memory_order_relaxed); }
    bool SetRetryMode(bool on) { return retryMode_.exchange(on, std::memory_order_relaxed); }
    bool SetPureP2p(bool on) { return pureP2p_.exchange(on, std::memory_order_relaxed); }
    bool SetVip(bool on) { return vip_.exchange(on, std::memory_order_relaxed); }
    bool SetExtraOption(bool on) { return extraOption_.exchange(on, std::memory_order_relaxed); }
    void SetLevel(std::int32_t ms) { level_.store(ms, std::memory_order_relaxed); }
    /// KiB per second the file may request; -1 no limit, 0 nothing.
    void SetHttpMode(std::int32_t kilobytes) { rateLimit_.store(kilobytes, std::memory_order_relaxed); }
    /// A percent outside 0 to 100 is kept as 0.
    void SetQuota(std::int32_t mode, std::int32_t percent);
    /// Only a positive rate replaces the fallback rate.
    void SetRate(std::int64_t rate);
    void SetText(const std::string& text);
    std::string GetText() const;
    /// Taken only while the size is unknown and `size` is not 0.
    void SetFileSize(std::int64_t size);

    void SetReadRange(std::int64_t offset, std::int64_t length);
    void AddReadRange(std::int64_t offset, std::int64_t length);
    void RemoveReadRange(std::int64_t offset, std::int64_t length);

    void OnReceiveSeaFile(const TResponseSourceInfo& info);
    void OnConnectReply(const TResponseSetSumID& reply, std::uint32_t receiveTime);
    void OnPushResponse(bool packed, const TResponseBlockData& record);

private:
    void StopInternal();
    void RecordTriedUrl();

    IFtpInfoProvider& manager_;
    communicate::Network* const network_;
    std::int32_t id_ = -1;
    Hash hash_{};
    std::int32_t primaryFamily_ = 1;
    std::int32_t downloadKind_ = 0;

    std::atomic<bool> stopRequested_{false};
    bool internalStopPending_ = false;
    std::atomic<std::int32_t> status_{kCreated};

    std::atomic<bool> providerFlag_{false};
    std::atomic<bool> focus_{false};
    std::atomic<bool> searchFlag_{false};
    std::atomic<bool> retryMode_{false};
    std::atomic<bool> pureP2p_{false};
    std::atomic<bool> vip_{false};
    std::atomic<bool> extraOption_{false};
    std::atomic<std::int32_t> level_{0};
    std::atomic<std::int32_t> rateLimit_{-1};
    std::atomic<std::int32_t> quotaMode_{0};
    std::atomic<std::int32_t> quotaPercent_{0};
    std::atomic<std::int64_t> fallbackRate_{0};
    /// Worker only.
    std::int32_t blocksLeft_ = 0;

    /// Guards the members below up to the callback mutex.
    mutable std::mutex statsMutex_;
    std::string text_;
    std::int64_t fileSize_ = 0;
    std::vector<std::pair<std::string, std::string>> triedUrls_;
    std::unique_ptr<communicate::ConnectMannager> urlManager_;
    /// 0 while not running.
    std::uint32_t startTick_ = 0;

    mutable std::mutex callbackMutex_;
    std::weak_ptr<IDownloadFileCallback> dataCallback_;
    std::weak_ptr<engine::UrlObserver> protocolCallback_;
};

}  // namespace plimo_p2p::detail
