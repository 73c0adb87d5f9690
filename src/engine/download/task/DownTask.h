#pragma once

#include "engine/download/ChecksumVerifier.h"
#include "engine/download/EngineLock.h"
#include "engine/download/HugeStreamTask.h"
#include "engine/download/TaskJob.h"
#include "engine/download/core/DownCallbacks.h"
#include "engine/download/core/DownFileInfo.h"
#include "engine/download/core/DownOption.h"
#include "engine/download/protocol/DownProtocolCallback.h"
#include "engine/download/protocol/IDownProtocol.h"
#include "engine/download/protocol/ProtocolSource.h"
#include "engine/download/stream/FileCopier.h"
#include "engine/download/stream/NetStreamObject.h"
#include "engine/download/stream/RefForShared.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "engine/download/stream/StreamRegistry.h"
#include "engine/download/task/IRecvBytes.h"
#include "engine/net/common/SlidingAverage.h"
#include "engine/net/url/UrlObserver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

/// One download of the engine: one file, named by its key, fetched by one
/// protocol at a time (HTTP ranges or peer to peer) into one cache stream
/// that readers read while it fills. The task picks, starts, switches and
/// stops protocols, turns their events into state and status reports, and
/// keeps the speed statistics the engine's tick asks for.
///
/// Thread contract: every public operation is called with the engine lock
/// held. Protocol events, stream callbacks and deferred steps arrive as jobs
/// on the engine's pool bound to a weak reference of the task, so they take
/// the lock themselves and do nothing once the task is gone. The MD5 steps
/// alone run without the lock, on a pool of their own: they touch only the
/// verifier, and hand back to the task through such a job. Create it only
/// through std::make_shared: it hands out weak references of itself.
class DownTask final : public DownProtocolCallback,
                       public IRecvBytes,
                       public HugeStreamTask,
                       public std::enable_shared_from_this<DownTask> {
public:
    /// What the engine lends every task; all of it outlives the task and
    /// every job it posts.
    struct Links {
        EngineLock& lock;
        TaskPool& pool;
        /// Runs the MD5 steps: behind the writes and ticks of the engine's
        /// pool they waited longer than they ran, and the hash of a fast
        /// download trailed its last byte by a tenth of a second.
        TaskPool& hashPool;
        DownTaskCallback& callback;
        ProtocolSource& factory;
        StreamRegistry& registry;
        std::weak_ptr<UrlObserver> urlObserver;
    };

    /// Holds back received data until this much has arrived, unless the
    /// player waits for it.
    static constexpr std::int64_t kWriteBatchBytes = 10240;
    /// Below this 5-sample mean speed a running download reports itself unhealthy.
    static constexpr std::uint64_t kHealthySpeed = 30720;
    /// Tags of the write failure detail: where the write was asked for.
    static constexpr std::int32_t kTagReceived = 941;
    static constexpr std::int32_t kTagFinished = 966;
    static constexpr std::int32_t kTagPeriodic = 633;

    DownTask(Links links, const DownFileInfo& info);
    ~DownTask() override;
    DownTask(const DownTask&) = delete;
    DownTask& operator=(const DownTask&) = delete;

    // DownProtocolCallback and IRecvBytes.
    void OnEvent(const DownProtocolEventInfo& event) override;
    void AddBytes(std::int64_t bytes) override;
    bool OpenStream(int* errorNumber) override;

    // HugeStreamTask: a sliced parent's huge stream reports here.
    void HandPartStream(std::int32_t partIndex) override;
    void OnHugeRead(std::int32_t partIndex, std::int64_t offset, bool nearEnd) override;
    void SetReadRange(std::int64_t offset, std::int64_t length) override;
    void ChangeReadRange(bool add, std::int64_t offset, std::int64_t length) override;

    void UpdateFileInfo(const DownFileInfo& info);
    /// The download management knows now whether the file has URLs.
    void OnUrlState(bool hasUrls);
    /// True at once while downloading; else starts a protocol.
    bool Start();
    /// Ends the download with `reason` as the stream's close reason.
    void Stop(std::int32_t reason);

    void SetPriority(std::int32_t priority) { priority_ = priority; }
    void SetProviderFlag(bool on);
    void SetFocus(bool on);
    void SetSearchFlag(bool on);
    void SetRetryMode(bool on);
    void SetLevel(std::int32_t level);
    void SetSpeedUp(bool on);
    /// Kept only while unset since the last reset.
    void SetWaitForUrls(bool on);
    void SetPureP2p(bool on);
    /// Below 0 is kept as 0; reaches the protocol when it is set up.
    void SetSpeedCap(std::int32_t bytesPerSecond);
    /// Reaches the protocol when it is set up.
    void SetRequestTimeout(std::int32_t timeout) { requestTimeout_ = timeout; }
    void SetQuota(const P2PDownloadOption& quota);
    void SetExtraOption(std::int32_t option);
    void SetRate(std::int32_t rate);
    void SetTargetPath(const std::string& path) { targetPath_ = path; }
    /// Bytes per second, -1 for none.
    void SetSpeedLimit(std::int32_t bytesPerSecond);

    /// The engine's tick, every second.
    void UpdateSpeed();
    void GetStatus(DownStatusInfo& status) const;
    /// The tick job: lets a running protocol take its scheduling step and a
    /// running copy to the target path take one.
    void Tick();
    /// The periodic forced write of a downloading task.
    void FlushWrites();

    /// A new reader wrapper of the task's stream (one reference for the
    /// caller), or none when the stream cannot open. A finished task with a
    /// target path hands out a read-only stream of the target file instead.
    StreamAutoPtr<NetStreamObject> GetReaderStream();
    /// Lets an open stream take up its file again (a new description may
    /// have changed it); opens none.
    void ReopenStream();

    // Slices: a sliced parent runs one child task per slice.
    /// Marks a new task as the child for slice `index` of `parentKey`.
    void MarkAsChild(std::int32_t index, const std::string& parentKey);
    bool IsChild() const { return isChild_; }
    bool IsSlicedParent() const { return sliced_ && !isChild_; }
    const std::string& GetParentKey() const { return parentKey_; }
    /// Takes the children in slice order; a list that does not match the
    /// slices is kept but nothing is handed to it.
    void SetChildren(std::vector<std::shared_ptr<DownTask>> children);
    std::vector<std::string> GetChildKeys() const;
    void OnChildState(const DownTask& child, const DownStateInfo& record);
    /// Starts the next slice; true when one runs.
    bool StartSlices();
    /// Continues when no slice runs; true when every slice is finished.
    bool ScheduleSlices(std::int64_t start);

    DownTaskState GetState() const { return state_; }
    std::int32_t GetPriority() const { return priority_; }
    std::int32_t GetSpeedCap() const { return speedCap_; }
    const std::string& GetKey() const { return key_; }

private:
    /// What the download management said about the file's URLs.
    enum class UrlState { kUnknown, kNone, kKnown };

    using ReadRange = std::pair<std::int64_t, std::int64_t>;

    void HandleEvent(const DownProtocolEventInfo& event);
    void OnFileSize(const DownProtocolEventInfo& event);
    void OnDataReady();
    void OnHttpFailure(const DownProtocolEventInfo& event);
    void OnTimeout(const DownProtocolEventInfo& event);
    void OnProtocolFailure(const DownProtocolEventInfo& event);
    void OnFinished(const DownProtocolEventInfo& event);
    /// One switch to peer to peer per run; true when it runs now.
    bool TrySwitchToP2p();

    bool StartProtocol(bool p2pOnly);
    std::shared_ptr<IDownProtocol> MakeProtocol(bool p2pOnly) const;
    void SetUpProtocol(IDownProtocol& protocol);
    void HandDoneRanges();
    void StopProtocol(DownProtocolStatistics* statistics);
    void Reset(DownProtocolStatistics* statistics = nullptr);
    void ResetStatistics();
    /// True at the first start of a run.
    bool StartStatistics();

    bool WriteBuffered(std::int32_t& errorCode, std::int32_t& errorNumber, bool force, bool flushNow,
                       std::int64_t& bytesWritten);
    bool WriteAndCheck(bool force, std::int32_t tag);
    /// Moves the protocol's received blocks into the write buffer; their count.
    std::int64_t TakeProtocolData();
    void NotifyReaders();
    void CloseStream(std::int32_t reason);
    /// Hands the verifier a new reader of the stream, creating it on first use.
    void AttachVerifier();

    // Completion: the checksum, then the hand-over to the target path.
    void Complete();
    void ChecksumStep();
    /// Queues one hashing step of `verifier` on `hashPool`, outside the
    /// engine lock; steps follow one another while more is waiting, and the
    /// last hands back to `OnHashed` under the lock on `pool`.
    static void PostHashStep(TaskPool& hashPool, TaskPool& pool, EngineLock& lock, std::weak_ptr<DownTask> task,
                             std::shared_ptr<ChecksumVerifier> verifier, bool final);
    /// A run of hashing steps ended; `final` is what they were run with.
    void OnHashed(bool final);
    /// After a checksum mismatch: forgets every byte of the file, so that
    /// the next start fetches all of it again.
    void DropDamagedBytes();
    /// True when a copy to the target path started; a failed start leaves a
    /// failure in the last state record.
    bool pCheckFileCopySlice();
    void PollCopy();
    /// The copier's completion: readers continue on the target file.
    void pCleanAfterCopy();
    void FailLastState(std::int32_t code, std::int32_t errorNumber, const std::string& path);
    /// The sliced parent's clean-up after the copy: slice files and folder.
    void RemoveSliceFiles();

    // Sliced parent.
    bool ChildrenMatchSlices() const { return !children_.empty() && children_.size() == slices_.size(); }
    /// A child's record as the parent's own.
    DownStateInfo FillFromChild(const DownStateInfo& record) const;
    void SetSliceReadRange(std::int64_t offset, std::int64_t length);
    void ChangeSliceReadRange(bool add, std::int64_t offset, std::int64_t length);
    void ShareSpeedLimit(std::int32_t bytesPerSecond);
    void UpdateSliceSpeed();
    /// A new huge stream over the slices, registered under the data path.
    bool OpenHugeStream(int* errorNumber);
    /// Starts slices after the one taken, in `order`, while fewer than a
    /// few run.
    void StartFollowingSlices(const std::vector<std::size_t>& order);
    /// The file the slices are written into, each at its offset.
    std::string WholeFilePath() const;

    /// Bytes present from offset 0 of the stream.
    std::int64_t ContinuousBytes() const;
    DownStateInfo MakeRecord(DownTaskState state) const;
    void Report(const DownStateInfo& record);
    void ReportFailure(std::int32_t code, std::string detail, std::string statName = {},
                       std::shared_ptr<void> statData = {});
    void ReportStatus();
    template <class Operation>
    void PostJob(Operation operation) {
        PostTaskJob(links_.pool, links_.lock, weak_from_this(), std::move(operation));
    }

    const Links links_;

    // Description.
    std::string key_;
    std::string dataPath_;
    std::vector<std::string> urls_;
    std::string urlText_;
    std::string protocolText_;
    std::string p2pHash_;
    std::string fileHash_;
    std::string extension_;
    std::int64_t fileSize_ = 0;
    std::int64_t bitRate_ = 0;
    std::int32_t quality_ = 0;
    std::int32_t source_ = 0;
    std::int32_t kind_ = 0;
    DownAuthInfo auth_;
    bool startFlag_ = false;
    bool completeOnDisk_ = false;
    bool sliced_ = false;
    std::int64_t hugeSize_ = 0;
    std::vector<SliceInfo> slices_;

    // Options.
    std::int32_t priority_ = 2;
    bool providerFlag_ = false;
    bool focus_ = false;
    bool searchFlag_ = false;
    bool retryMode_ = false;
    std::int32_t level_ = 0;
    bool speedUp_ = false;
    std::int32_t waitForUrls_ = -1;
    bool pureP2p_ = false;
    std::int32_t speedCap_ = 0;
    std::int32_t requestTimeout_ = 0;
    P2PDownloadOption quota_;
    std::int32_t extraOption_ = 0;
    std::string targetPath_;
    std::int32_t speedLimit_ = -1;

    // Protocol.
    std::shared_ptr<IDownProtocol> protocol_;
    std::int32_t downMode_ = 0;

    // Stream.
    std::shared_ptr<stream_helper::RefForShared> holder_;
    std::weak_ptr<stream_helper::RefForShared> weakHolder_;
    NetStreamObject* stream_ = nullptr;  // kept alive by `holder_`
    DataBufferList writeBuffer_;
    std::int64_t bufferedBytes_ = 0;
    bool unflushed_ = false;  // written since the last flush
    std::uint32_t lastFlushTick_ = 0;

    // Completion.
    // While the file hash is set; shared with the hashing steps in flight.
    std::shared_ptr<ChecksumVerifier> verifier_;
    bool checksumQueued_ = false;         // a run of hashing steps is in flight
    bool checksumAgain_ = false;          // more was written or the file finished meanwhile
    std::unique_ptr<FileCopier> copier_;  // while a copy to the target path runs
    bool copyPollQueued_ = false;

    // State.
    DownTaskState state_ = DownTaskState::kStopped;
    DownStateInfo lastState_;
    bool p2pSwitch_ = false;
    bool urlWait_ = false;
    bool httpOnly_ = false;
    UrlState urlState_ = UrlState::kUnknown;
    bool video_ = false;

    // Statistics.
    std::uint32_t lastTick_ = 0;
    std::uint32_t startTick_ = 0;
    std::int64_t elapsed_ = 0;
    std::int64_t totalBytes_ = 0;
    std::int64_t runBytes_ = 0;
    std::int64_t pendingBytes_ = 0;
    std::int64_t averageSpeed_ = 0;
    std::int64_t currentSpeed_ = 0;
    SlidingAverage average3_{3};
    SlidingAverage average5_{5};

    // Read ranges.
    std::int64_t readOffset_ = 0;
    std::int64_t readLength_ = 0;
    std::vector<ReadRange> readRanges_;

    // Slices: a sliced download runs one child task per slice.
    std::vector<std::shared_ptr<DownTask>> children_;
    bool sliceListUnapplied_ = false;
    std::int64_t currentSlice_ = -1;
    bool isChild_ = false;
    std::string parentKey_;  // of a slice child, which fills it into every record
    std::int32_t sliceIndex_ = -1;
    // Of a slice child: the file it writes into, shared with the other
    // slices, and its offset there; no file of its own when set.
    std::string sharedFile_;
    std::int64_t sharedOffset_ = 0;
    // A slice child's parent; weak, so a parent that goes needs no unlinking.
    std::weak_ptr<IRecvBytes> parentSink_;
};

}  // namespace engine
