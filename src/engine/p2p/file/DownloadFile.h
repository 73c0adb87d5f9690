#pragma once

#include "engine/net/common/SlidingAverage.h"
#include "engine/net/url/ConnectManager.h"
#include "engine/net/url/UrlObserver.h"
#include "engine/p2p/common/FileDownloadStats.h"
#include "engine/p2p/common/P2PFileParams.h"
#include "engine/p2p/common/TDownloadStatistics.h"
#include "engine/p2p/file/BlockWriteRun.h"
#include "engine/p2p/file/HttpEvent.h"
#include "engine/p2p/file/HttpSource.h"
#include "engine/p2p/file/IDownloadDataReceiver.h"
#include "engine/p2p/file/SegmentList.h"
#include "engine/p2p/packet/TPeerInfo.h"
#include "engine/p2p/packet/TResponseBlockData.h"
#include "engine/p2p/packet/TResponseSetSumID.h"
#include "engine/p2p/packet/TResponseSourceInfo.h"
#include "engine/p2p/source/DownloadSourceList.h"
#include "engine/p2p/source/SeaFile.h"
#include "engine/p2p/source/SessionHost.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace communicate {
class Network;
}

namespace plimo_p2p::detail {

class IFtpInfoProvider;

/// One file downloaded from peers and HTTP URLs, owned by the manager.
///
/// Thread contract: `Init` runs before the file is in the manager's table.
/// The manager's worker "Download" runs `Start`, `Run`, `Stop`,
/// `calcSpeed`, `RefillBlocks`, `SetUrls`, the record handlers and every
/// step on peer sessions and search records; the thread that last ran
/// `Start` or `Run` counts as the worker. The setters and queries also run
/// on engine threads, always under the manager's file-table lock; they touch
/// atomics or take the file's own locks, in this order after the file-table
/// lock: the segment mutex (segments, read ranges), the statistics mutex
/// (statistics, tried URLs, URL manager, text, connect waits, latched
/// flags), the callback mutex (both callbacks). The nonce mutex is taken
/// alone.
class DownloadFile final : public IDownloadDataReceiver, public SessionHost {
public:
    using Hash = P2PFileParams::Hash;
    /// Peers of one family that the manager's caches gave the file.
    class CachePeerProvider;

    /// Status values; the manager counts 2, 3 and 4 as active.
    enum DownStatus : std::int32_t { kCreated = 0, kDownloading = 3, kStopped = 5 };

    /// Segment sizes by file size.
    static constexpr std::int64_t kSmallSegment = 262144;
    static constexpr std::int64_t kMediumSegment = 524288;
    static constexpr std::int64_t kLargeSegment = 1048576;
    /// Peers taken from the manager's source caches at a start.
    static constexpr std::uint8_t kCachedSourcesTaken = 60;
    /// `Network::GetProxyType` of an HTTP proxy, behind which peers are never used.
    static constexpr std::int32_t kHttpProxyType = 2;
    static constexpr std::int32_t kFirstFamilyServerType = 44;
    static constexpr std::int32_t kSecondFamilyServerType = 600;

    /// `network` may be null for a file that never searches.
    DownloadFile(IFtpInfoProvider& manager, communicate::Network* network);
    ~DownloadFile() override;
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
    /// The once-a-second speed step; `force` takes a period under a second.
    void calcSpeed(bool force);
    /// Adds one wait for a peer's connect reply to the direct or the relay
    /// figures.
    void AddConnectWait(std::int32_t count, std::int32_t waitMs, bool relay) override;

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
    /// On the worker the speeds are brought up to date first; any other
    /// thread gets them as the last speed step left them.
    bool GetStatistics(TDownloadStatistics& statistics);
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
    /// Taken only while the size is unknown and `size` is not 0; the
    /// segments are built at once, the sessions hear of it on the worker.
    void SetFileSize(std::int64_t size);
    std::int64_t GetSegmentSize() const { return segmentSize_; }
    std::int64_t GetStartOffset() const { return startOffset_; }
    std::int32_t GetBlockCount() const { return blockCount_.load(std::memory_order_relaxed); }
    /// The read position block, read offset and read length, in that order.
    std::array<std::int64_t, 3> GetReadPosition() const;
    std::size_t GetReadRangeCount() const;

    void SetReadRange(std::int64_t offset, std::int64_t length);
    void AddReadRange(std::int64_t offset, std::int64_t length);
    void RemoveReadRange(std::int64_t offset, std::int64_t length);

    void OnReceiveSeaFile(const TResponseSourceInfo& info);
    void OnConnectReply(const TResponseSetSumID& reply, std::uint32_t receiveTime);
    /// With `run`, the response is one of the worker's batch: the blocks
    /// stored go into the run (see `OnBlockReceived`), and the push request
    /// it calls for waits for `SendOwedPushRequests` at the batch's end.
    void OnPushResponse(bool packed, const TResponseBlockData& record, BlockWriteRun* run = nullptr);
    void SendOwedPushRequests();

    // IDownloadDataReceiver
    void OnHttpData(std::int32_t block, const std::uint8_t* data, std::int32_t length, std::int32_t sourceId) override;
    void OnHttpResponse(std::int32_t sourceId, std::uint64_t requestId, std::int32_t startBlock, std::int32_t code,
                        std::int64_t value) override;
    void OnHttpClose(std::int32_t sourceId, std::uint64_t requestId, std::int32_t startBlock) override;

    /// Every block from an HTTP source or a peer passes here: it is checked,
    /// filler is turned away, and it is handed to the data callback once.
    /// A peer's block comes with its `session` and the record that carried
    /// it, which the session's accounting and pusher read. With `run`, a
    /// stored block is added to it instead of being handed over at once.
    enum class Intake { kStored, kFetchedByHttp, kUseless };
    /// `kFetchedByHttp`: a sound block that an HTTP range brought first.
    /// HTTP may fetch a run that a peer was asked for, so the peer's copy
    /// comes late through no fault of its own.
    Intake OnBlockReceived(std::uint64_t sourceId, std::int32_t block, const std::uint8_t* data, std::int32_t length,
                           DownloadSource* session = nullptr, const TResponseBlockData* holder = nullptr,
                           BlockWriteRun* run = nullptr);
    /// Counts a size a peer reported while the file size is unknown; true
    /// when the votes settled it or more than 4 votes are held. A settled
    /// size is taken at once; votes that settle nothing fail the file (15).
    bool AddSizeVote(std::uint64_t peerId, std::int64_t size);
    /// True when the size is known or the votes settle it now: the smallest
    /// size with 3 votes, or with `allowFew` a single size with 2 votes, or
    /// with 1 when there is no URL.
    bool DecideSizeFromVotes(bool allowFew);
    /// The votes name different sizes and no size can reach 3 votes even if
    /// every peer still to answer or to be asked agreed with it.
    bool SizeVotesCannotAgree() const;
    /// The download gives up with `code`; reported once, the file runs on.
    void Fail(std::int32_t code, bool httpDead);
    /// Called once a speed step: the bytes HTTP may take to reach the target rate.
    void UpdateHttpBudget();
    /// Bytes per second the file should get; 0 without a target.
    std::int64_t GetTargetRate() const;
    std::int32_t GetHttpBudget() const { return httpBudget_; }

    // SessionHost: what the peer sessions and their lists ask of the file.
    std::int32_t SendCallMe(DownloadSource& session) override;
    std::int32_t SendConnect(DownloadSource& session) override;
    void RequestBlocks(DownloadSource& session, RequestWindow& window, bool idleRetry) override;
    void ResumeRequests(DownloadSource& session, bool flag) override;
    void RemoveSessionRequests(DownloadSource& session, bool noCancel) override;
    void StopPushes(DownloadSource& session) override;
    void ReturnPeer(const DownloadSource& session, bool front) override;
    void AddConnectTimeout() override;

    /// The resource search of family 1 ("PC") or 2 ("Mobile").
    const SeaFile& GetSearch(std::int32_t family) const { return family == 1 ? pcSearch_ : mobileSearch_; }
    /// Whether to search the family and how many of its peers to take, out
    /// of the peer limit `limit`.
    std::pair<bool, std::int32_t> GetFirstFamilyShare(std::int32_t limit) const;
    std::pair<bool, std::int32_t> GetSecondFamilyShare(std::int32_t limit) const;
    std::int32_t GetRefusalCode() const { return refusalCode_; }
    /// The sessions, for what the file's owner and tests may look at.
    const DownloadSourceList& GetSources() const { return sources_; }

private:
    using PeerMap = std::map<std::int32_t, std::vector<TPeerInfo>>;

    void StopInternal();
    void SetStatus(std::int32_t status);

    // The block intake's steps.
    enum class Storing { kTurnedAway, kStored, kDuplicate };
    /// Whether `block` of `length` bytes can be a block of this file.
    bool IsSoundBlock(std::int32_t block, const std::uint8_t* data, std::int32_t length) const;
    std::shared_ptr<IDownloadFileCallback> DataCallback() const;
    /// The intake's part under the segment mutex, which the caller holds:
    /// filler and blocks of no live segment are turned away, a block
    /// already written is a duplicate, any other is stored and handed to
    /// `callback` (through `run` when given).
    Storing StoreBlock(std::uint64_t sourceId, std::int32_t block, const std::uint8_t* data, std::int32_t length,
                       const std::shared_ptr<IDownloadFileCallback>& callback, bool fromHttp, BlockWriteRun* run);
    /// The blocks of an HTTP data event from `firstBlock` on, each through
    /// the intake as `OnBlockReceived` takes it.
    void TakeHttpPiece(std::int32_t sourceId, std::int32_t firstBlock, const std::vector<std::uint8_t>& bytes,
                       BlockWriteRun& run);
    bool OnWorker() const;
    void RecordTriedUrl();
    std::string CurrentUrlText() const;
    /// The segment half of `UpdateFileSize`: block count, segments and read
    /// position for the known size.
    void BuildSegmentsForSize();
    /// True, after giving up every peer session, while an HTTP proxy is in force.
    bool CheckHttpProxy();

    // The HTTP side: events of the range sources and their scheduling.
    void ProcessHttpEvents();
    void CheckHttpSources();
    void ScheduleHttpSources();
    /// Detaches every HTTP source from this file before it goes.
    void ReleaseHttpSources();
    /// Runs with the segment mutex held; true when a request started.
    bool ScheduleHttp(bool fromReadPos);
    HttpSource* GetIdleHttpSource();
    bool NeedHttp(bool focus, std::int32_t firstBlock) const;
    bool StartHttpRequest(HttpSource& slot, bool head);
    void QueueHttpEvent(HttpEvent event);
    /// Tells the URL observer, once per tried URL pair, how the pair fared.
    void TellUrlObserver(std::int32_t result, const std::string& url, const std::string& host);
    void ReportFileInfo();

    // Search records, peer sessions and the resource search.
    /// Both records start over and take their server type's current index.
    void ResetSearchRecords();
    /// True while the connecting or the data list holds a session.
    bool HasSessions() const;
    void LoadCachedSources(const PeerMap& peers);
    /// Arms the primary family's search timer with the quick interval and
    /// sends a search on it at once.
    void StartQuickSearch();
    void FindSources();
    void SaveSources();
    void SearchResource(SeaFile& search);
    void CheckSearch(SeaFile& search, bool wantMore);
    void TakeFreeSources(CachePeerProvider* cache, SeaFile& search, std::int32_t wanted, std::int32_t have,
                         bool cacheSessions);
    /// The family's share by the quota; `other` is the other family's search.
    std::pair<bool, std::int32_t> GetFamilyShare(std::int32_t family, const SeaFile& other, std::int32_t limit) const;
    /// Fails with `code` unless HTTP may carry on after a refusal.
    void FailOnRefusal(std::int32_t code);
    /// True when the URL manager holds a URL and no HTTP slot exists yet.
    bool OnlyUrlsLeft() const;
    std::uint64_t GetRequesterToken(std::uint64_t peerId);
    /// The extensions a connect or call-me offers.
    std::vector<std::uint16_t> OfferedExtensions() const;
    std::uint8_t OwnNatType() const;
    /// The connecting session of `peerId`, ordinary or cache one, or null.
    DownloadSource* FindConnectingSession(std::uint64_t peerId) const;
    /// Removes and destroys the connecting session of `peerId`.
    void DropConnectingSession(std::uint64_t peerId);
    /// Whether a connect reply may act on `session`.
    bool ReplyMatches(const DownloadSource& session, const TResponseSetSumID& reply) const;
    /// Whether `relay` is where the first-family `session` sends its
    /// call-mes: the peer's listed address, or a call-me server when it has
    /// none. A peer reached directly uses no relay.
    bool IsRelayInUse(const DownloadSource& session, const communicate::TSockAddr& relay) const;
    void OnCallMeAnswer(std::uint64_t peerId, const communicate::TSockAddr& address);
    /// Builds the segments for a size just learnt and unparks the sessions
    /// that waited for it.
    void UpdateFileSize();
    /// Gives up every session; their requested blocks are taken back.
    void ClearAllSessions();
    void CheckTimeouts(bool secondTick);
    /// The session half of `UpdateFileSize`: parked sessions hear the size.
    void UnparkBySize();

    // Peer requests, pushes and the failure decision.
    /// Refills the window that the answer for `block` frees.
    void ContinueRequests(DownloadSource& session, std::int32_t block);
    std::int32_t SendBlockRequest(DownloadSource& session, const std::vector<RequestSlot>& list);
    void CancelBlockRequests(DownloadSource& session);
    std::int32_t ReleaseWindow(RequestWindow& window);
    /// Adds up to `cap` blocks to `list` for a peer; returns those added.
    std::int32_t PickBlocks(std::vector<RequestSlot>& list, std::int32_t cap, bool fromReadPos, bool resend, bool fast,
                            bool push, std::int32_t rtt, std::uint64_t id, bool cache);
    /// Sizes the session's window by how many of its requests came late.
    void AdjustWindow(DownloadSource& session);
    /// The session's push rate for the speed step.
    std::int32_t PushRateFor(const DownloadSource& session, std::int32_t dataSessions) const;
    /// The blocks each of `pushers` peers may have on the way at once, so
    /// that all of them together fit in the UDP port's receive queue; 0 when
    /// the queue's size is unknown.
    std::uint32_t PushWindowFor(std::int32_t pushers) const;
    bool BehindHttpProxy() const;
    /// Sends the pusher's request of `session` to its peer.
    bool SendPushRequest(DownloadSource& session, const mobilep2p::push::PushRequest& request);
    void CheckSegmentsByPush();
    /// Stops asking a peer whose blocks are mostly useless, hands its blocks
    /// back, and keeps it from being taken again.
    void DropFlooder(DownloadSource& session);
    /// At the end of each pass: fails the file once when neither HTTP nor
    /// peers can go on.
    void CheckFailure();
    /// Whether no peer can carry the file; `code` is then the reason.
    bool CheckP2pFailure(std::int32_t& code);

    IFtpInfoProvider& manager_;
    communicate::Network* const network_;
    std::int32_t id_ = -1;
    Hash hash_{};
    std::int32_t primaryFamily_ = 1;
    std::int32_t downloadKind_ = 0;
    std::atomic<std::int64_t> fileSize_{0};
    /// Sizes reported by peers while the size is unknown; worker only.
    std::map<std::uint64_t, std::int64_t> sizeVotes_;
    std::atomic<std::int32_t> blockCount_{0};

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
    /// Picks the first resource server.
    std::int32_t hashSum_ = 0;

    // Worker only, up to the segment list.
    std::atomic<std::thread::id> worker_{};
    std::int32_t blocksLeft_ = 0;
    /// 0, or the code of a refusing resource answer.
    std::int32_t refusalCode_ = 0;
    /// Bytes the HTTP sources may still take.
    std::int32_t httpBudget_ = 0;
    bool httpRefused_ = false;
    bool kindIs2_ = false;
    /// Bits per second.
    std::int64_t mediaRate_ = 0;
    std::set<std::uint64_t> badSources_;
    /// Peers dropped for sending mostly useless blocks; never taken again.
    std::set<std::uint64_t> floodingPeers_;
    std::string requestText1_;
    std::int16_t requestValue1_ = 0;
    std::array<std::string, 4> requestTexts_{};
    std::int32_t requestValue2_ = 0;
    bool shortSearchForm_ = false;
    bool fileInfoReported_ = false;
    bool failed_ = false;
    bool protocolCallbackTold_ = false;
    std::int32_t httpRequestCounter_ = 0;
    std::int64_t segmentSize_ = kSmallSegment;
    std::int64_t startOffset_ = 0;
    /// 0 while not running.
    std::uint32_t startTick_ = 0;
    std::uint32_t speedTick_ = 0;
    SlidingAverage fiveSecondSpeed_{5};
    SlidingAverage twoSecondSpeed_{2};

    /// The peer sessions; worker only.
    DownloadSourceList sources_;

    /// Slot ids 2, 3, 4 by position.
    std::vector<std::unique_ptr<HttpSource>> httpSources_;

    /// Its own mutex guards the segments and read ranges.
    SegmentList segments_;

    /// Guards the members below up to the callback mutex.
    mutable std::mutex statsMutex_;
    FileDownloadStats stats_;
    std::string text_;
    std::vector<std::pair<std::string, std::string>> triedUrls_;
    std::unique_ptr<communicate::ConnectManager> urlManager_;
    std::vector<HttpEvent> httpEvents_;
    /// Direct count, direct ms, relay count, relay ms.
    std::array<std::int32_t, 4> connectWaits_{};
    /// Set when a resource search goes out while the switch is on.
    bool searchedWithFocus_ = false;
    bool searchedWithProviderFlag_ = false;
    bool searchedWithSearchFlag_ = false;

    mutable std::mutex callbackMutex_;
    std::weak_ptr<IDownloadFileCallback> dataCallback_;
    std::weak_ptr<engine::UrlObserver> protocolCallback_;

    // Worker only; they count into the statistics under the statistics mutex.
    SeaFile pcSearch_;
    SeaFile mobileSearch_;
    /// Made when the manager's caches first give peers of the family.
    std::unique_ptr<CachePeerProvider> firstCache_;
    std::unique_ptr<CachePeerProvider> secondCache_;

    std::mutex nonceMutex_;
    /// Peer id to its nonce, kept for the file's life.
    std::map<std::uint64_t, std::uint64_t> requesterNonces_;
};

}  // namespace plimo_p2p::detail
