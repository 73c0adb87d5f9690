#pragma once

#include "engine/net/common/AtomicInt64.h"
#include "engine/net/common/Event.h"
#include "engine/net/common/ThreadWrapper.h"
#include "engine/net/url/UrlObserver.h"
#include "engine/p2p/adapter/IP2PDownloaderCallback.h"
#include "engine/p2p/adapter/ITransmitProvider.h"
#include "engine/p2p/adapter/ProtocolAdapter.h"
#include "engine/p2p/common/IFtpInfoProvider.h"
#include "engine/p2p/common/P2PFileParams.h"
#include "engine/p2p/common/TDownloadStatistics.h"
#include "engine/p2p/file/DownloadFile.h"
#include "engine/p2p/manager/P2PManagerParams.h"
#include "engine/p2p/manager/PeerSourceCache.h"
#include "engine/p2p/manager/Transmitter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace communicate {
class Network;
}

namespace plimo_p2p::detail {

class BlockWriteRun;

/// The body of `CFtpManager`: the table of file downloads, run on one worker
/// thread "Download", the queues that carry records from the network's
/// receive thread onto that worker, the shared settings and the two peer
/// source caches.
///
/// Thread contract:
/// - Facade operations (`SetNetwork` to `SetMode`, the per-file operations)
///   run on engine threads. Per-file operations take the file-table lock and
///   call into the file with it held.
/// - The `IP2PDownloaderCallback` operations run on the network's receive
///   thread and only queue under the task lock.
/// - The worker runs everything in `WorkerLoop`: posted tasks, file passes,
///   file tasks (under the file-table lock), cache expiry and speed steps.
///   It alone deletes files; other threads only append to the table.
/// - Lock order: the file-table lock, then a file's own locks, then the file
///   task lock. The task lock is never held with another lock of the
///   manager. The settings are atomics read without a lock.
class CFtpManagerImpl final : public IFtpInfoProvider, public ITransmitProvider, public IP2PDownloaderCallback {
public:
    CFtpManagerImpl();
    /// Stops and joins the worker, then deletes every file still held.
    ~CFtpManagerImpl() override;
    CFtpManagerImpl(const CFtpManagerImpl&) = delete;
    CFtpManagerImpl& operator=(const CFtpManagerImpl&) = delete;

    /// `network` is not owned and must outlive the manager. The first
    /// network set gets the transmitter and both adapters' handlers.
    void SetNetwork(communicate::Network* network);
    /// The message adapter of family 1 or 2; any other value gives family 2's.
    ProtocolAdapter& GetAdapter(std::int32_t family) const override;
    /// Starts the worker once; true while it runs.
    bool Start();
    /// False, storing nothing, for a negative value or a limit below -1.
    bool SetParams(const P2PManagerParams& params);
    P2PManagerParams GetParams() const;
    void SetFirstByteSetting(std::int32_t value);
    void SetSecondByteSetting(std::int32_t value);
    void SetFirstCountSetting(std::int32_t value);
    void SetSecondCountSetting(std::int32_t value);
    void SetFirstLevelSetting(std::int32_t value);
    void SetSecondLevelSetting(std::int32_t value);

    /// A live file with the hash keeps its id and only takes the URLs and
    /// their text; otherwise a new file joins the table. Always true.
    bool AddDownloadFile(const P2PFileParams& params, std::int32_t& id);
    std::int32_t FindFile(const P2PFileParams& params);
    /// The file starts on the worker, in its next cycle.
    void StartFile(std::int32_t id);
    bool StopFile(const std::string& url);
    void ClearFileRequests(const std::string& url);
    void SetFileHttpMode(const std::string& url, std::int32_t kilobytes);
    bool GetStatistics(const std::string& url, TDownloadStatistics& statistics);
    void SetFileProviderFlag(std::int32_t id, std::int32_t on);
    void SetFileFocus(std::int32_t id, bool on);
    void SetFileSearchFlag(std::int32_t id, std::int32_t on);
    void SetFileRetryMode(std::int32_t id, std::int32_t on);
    void SetFileLevel(std::int32_t id, std::int32_t level);
    void SetFilePureP2p(std::int32_t id, std::int32_t on);
    void SetFileVip(std::int32_t id, std::int32_t on);
    void SetFileExtraOption(std::int32_t id, std::int32_t option);
    void SetFileRate(std::int32_t id, std::int32_t rate);
    void SetFileQuota(std::int32_t id, std::pair<std::int32_t, std::int32_t> quota);
    void SetFileText(std::int32_t id, const std::string& text);
    void SetFileCallback(std::int32_t id, std::weak_ptr<engine::UrlObserver> observer);
    void SetDownloadUrls(std::int32_t id, const std::vector<std::string>& urls, const std::string& urlText);
    void SetFileSize(std::int32_t id, std::int64_t size);
    void SetReadRange(std::int32_t id, std::int64_t offset, std::int64_t length);
    void AddReadRange(std::int32_t id, std::int64_t offset, std::int64_t length);
    void RemoveReadRange(std::int32_t id, std::int64_t offset, std::int64_t length);

    /// Calls `use` with the first file of that id under the file-table lock;
    /// false when there is none.
    bool WithFile(std::int32_t id, const std::function<void(DownloadFile&)>& use);
    /// The same for the file a URL text names: a live match before a
    /// stopped one.
    bool WithFileByUrl(const std::string& url, const std::function<void(DownloadFile&)>& use);

    // IFtpInfoProvider
    std::int32_t GetSearchCountLimit() const override;
    std::int32_t GetPeerLimit(std::int32_t kind, bool boosted, bool withExtra) const override;
    std::int32_t GetActiveFileCount() const override;
    std::int32_t GetMinSpeed(std::int32_t kind, bool flag) const override;
    std::int32_t GetSpeedLevel(std::int32_t kind, bool flag) const override;
    std::int32_t GetHeadBlockCount(std::int32_t kind) const override;
    void Wake() override;
    void WakeForPass() override;
    std::int32_t GetSearchInterval() const override;
    std::int32_t GetQuickSearchInterval() const override;
    bool AllowHttpAfterRefusal() const override;
    bool IsPushOffered() const override;
    void PostToFile(std::int32_t id, std::function<void()> task) override;
    std::map<std::int32_t, std::vector<TPeerInfo>> TakeCachedSources(const std::string& text, std::uint8_t n) override;
    void PutSources(const std::string& text, const std::vector<TPeerInfo>& peers) override;

    // ITransmitProvider
    /// False: nothing is relayed before the manager has its network.
    bool Transmit(const communicate::TSockAddr& target, std::uint16_t port, std::uint32_t peerId,
                  const std::uint8_t* data, std::int32_t length) override;

    // IP2PDownloaderCallback
    void OnReceiveSeaFile(const TResponseSourceInfo& info) override;
    void OnReceiveCheckSum(const TResponseSetSumID& reply, std::uint32_t receiveTime) override;
    void OnReceivePushResponse(std::uint8_t flag, TResponseBlockData record) override;

private:
    using FileList = std::list<std::unique_ptr<DownloadFile>>;
    struct PushEntry {
        std::uint8_t flag;
        TResponseBlockData record;
    };
    struct FileTask {
        std::int32_t id;
        std::function<void()> task;
    };
    /// Written by facade threads, read by the files on the worker.
    struct Settings {
        std::atomic<std::int32_t> peerLimit{5};
        std::atomic<std::int32_t> searchCountLimit{5};
        std::atomic<std::int32_t> thirdValue{3};
        std::atomic<std::int32_t> kind1Bytes{40960};
        std::atomic<std::int32_t> kind1FlagBytes{40960};
        std::atomic<std::int32_t> kind2Bytes{102400};
        std::atomic<std::int32_t> kind3Bytes{512000};
        std::atomic<std::int32_t> kind1ExtraPeers{0};
        std::atomic<std::int64_t> limit{-1};
        std::atomic<std::int32_t> kind1HeadBlocks{192};
        std::atomic<std::int32_t> kind2HeadBlocks{512};
        std::atomic<std::int32_t> kind1FlagLevel{120};
        std::atomic<std::int32_t> kind1Level{100};
        std::atomic<std::int32_t> kind2FlagLevel{120};
        std::atomic<std::int32_t> kind2Level{100};
    };

    void WorkerLoop();
    void ProcessPosts();
    /// The taken batch of pushed blocks, into `writes`.
    void ReadPushes(BlockWriteRun& writes);
    void RunFiles(bool secondTick);
    void ProcessFileTasks();
    void UpdateFileSpeeds();
    /// No file to run and no cached peer to expire: the worker then has
    /// nothing to do until something wakes it.
    bool HasNothingToRun();
    /// Calls `step` for each file outside the file-table lock, reading the
    /// next link under it; worker only.
    void ForEachFile(const std::function<void(DownloadFile&)>& step);
    /// Appends to the task queue and wakes the worker when the queue was empty.
    void Post(std::function<void()> task);
    void PostUrls(DownloadFile& file, std::vector<std::string> urls, std::string text);
    /// Under the file-table lock.
    DownloadFile* FindByHash(const P2PFileParams::Hash& hash, bool skipStopped) const;
    DownloadFile* FindById(std::int32_t id) const;
    DownloadFile* FindByUrlText(const std::string& url) const;

    std::atomic<communicate::Network*> network_{nullptr};
    /// Made with the network; read by the worker's sends after that.
    std::atomic<Transmitter*> transmitter_{nullptr};
    std::unique_ptr<Transmitter> ownedTransmitter_;
    /// Dropped in the destructor once the files are gone, which send through
    /// them, and before the members their handlers reach.
    std::unique_ptr<ProtocolAdapter> firstAdapter_;
    std::unique_ptr<ProtocolAdapter> secondAdapter_;
    FileList files_;
    common::AtomicInt64 idCounter_;
    common::ThreadWrapper worker_{"Download"};
    std::atomic<bool> running_{false};
    std::atomic<bool> dirty_{false};
    mutable std::mutex fileTableMutex_;
    Settings settings_;
    /// Guards the parameter text, and keeps `SetParams` whole against
    /// `GetParams`; a leaf lock.
    mutable std::mutex paramsMutex_;
    std::string paramsText_;
    std::atomic<std::int32_t> activeFileCount_{0};
    std::vector<std::function<void()>> tasks_;
    /// Pushed blocks waiting for the worker: the first `pushCount_` entries.
    /// The worker swaps the whole vector with `takenPushes_` and leaves the
    /// entries it read in place; the listener thread then trades each one
    /// for a new block, so the memory it allocated is freed by it too, not
    /// by the worker against its allocator's lock.
    std::vector<PushEntry> pushes_;
    std::size_t pushCount_ = 0;
    /// The batch the worker reads: its first `takenCount_` entries.
    std::vector<PushEntry> takenPushes_;
    std::size_t takenCount_ = 0;
    std::mutex taskMutex_;
    std::vector<FileTask> fileTasks_;
    std::mutex fileTaskMutex_;
    common::Event wake_{100};
    /// Key 1 holds first-family peers (every family byte but 2), key 2 the
    /// second family's.
    PeerSourceCache firstFamilyCache_;
    PeerSourceCache secondFamilyCache_;
};

}  // namespace plimo_p2p::detail
