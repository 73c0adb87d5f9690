/*
 * Runs one download. File facts and settings are kept in fields, StartProtocol builds a protocol
 * from them and opens the stream, and the protocol's events return through OnEvent as jobs for
 * HandleEvent. Received bytes wait in pendingBytes_ until UpdateSpeed folds them into the totals
 * and passes them to a parent task. A failure may first lead to a try over the other transport, or
 * to a wait for URLs, before it is reported. Reset ends a run but leaves the stream and the task
 * state to its caller.
 */
#include "engine/download/task/DownTask.h"

#include "engine/download/protocol/HttpStatistics.h"
#include "engine/download/protocol/P2PFailStatistics.h"
#include "engine/download/stream/HugeStream.h"
#include "engine/download/task/FailureCode.h"
#include "engine/download/task/SliceList.h"
#include "engine/download/task/TaskClock.h"
#include "engine/net/common/StringFormat.h"

#include <filesystem>

namespace engine {
namespace {

constexpr char kCreateProtocolError[] = "create_protocol_error";
constexpr std::int32_t kHttpKind = 1;

/// The HTTP statistics an event carries, or null.
const HttpStatistics* HttpStatisticsOf(const DownProtocolEventInfo& event) {
    // The name is the only type tag of the untyped data pointer, so it must match before the cast.
    if (event.statName != kHttpStatisticsName || !event.statData) return nullptr;
    return static_cast<const HttpStatistics*>(event.statData.get());
}

}  // namespace

// The key has to be set before UpdateFileInfo runs, which ignores information for any other key.
DownTask::DownTask(Links links, const DownFileInfo& info) : links_(std::move(links)), key_(info.key) {
    UpdateFileInfo(info);
}

DownTask::~DownTask() {
    // The protocol is stopped before its stream is closed. No state is reported from here.
    StopProtocol(nullptr);
    CloseStream(CloseReasonFor(DOWN_CLOSE_STREAM_BY_DELETE));
}

void DownTask::OnEvent(const DownProtocolEventInfo& event) {
    PostJob([event](DownTask& task) {
        // A protocol that was stopped may still have events queued: they no
        // longer speak for this download.
        if (task.protocol_) task.HandleEvent(event);
    });
}

void DownTask::AddBytes(std::int64_t bytes) {
    totalBytes_ += bytes;
    runBytes_ += bytes;
}

void DownTask::UpdateFileInfo(const DownFileInfo& info) {
    if (info.key != key_) return;
    // The extension held before this update decides on purpose: the update that follows every start marks a video.
    video_ = extension_ == "mp4";
    p2pHash_ = info.p2pHash;
    source_ = info.source;
    kind_ = info.kind;
    fileHash_ = info.fileHash;
    startFlag_ = info.startFlag;
    completeOnDisk_ = info.completeOnDisk;
    bitRate_ = info.bitRate;
    quality_ = info.quality;
    auth_ = info.auth;
    // The path and the extension are taken once and then kept, unlike the facts around them, which
    // each update overwrites.
    if (dataPath_.empty()) dataPath_ = info.dataPath;
    if (extension_.empty()) extension_ = info.extension;
    urls_ = info.urls;
    urlText_ = info.urlText;
    protocolText_ = info.protocolText;

    if (protocol_ && !urls_.empty()) {
        protocol_->SetUrls(urls_, urlText_, info.fileSize);
        protocol_->SetText(protocolText_);
        urlState_ = UrlState::kKnown;
    }

    if (fileSize_ > 0) {
        // A size of 0 means unknown and does not displace a known one. With 1000 held, an update
        // with 0 changes nothing, while 1200 resizes the stream and restarts the same protocol
        // object with fresh statistics.
        if (info.fileSize != 0 && info.fileSize != fileSize_) {
            fileSize_ = info.fileSize;
            if (stream_) stream_->SetFileSize(fileSize_);
            if (protocol_) {
                protocol_->Stop(nullptr);
                ResetStatistics();
                StartProtocol(false);
            }
        }
    } else {
        fileSize_ = info.fileSize;
        if (stream_) stream_->SetFileSize(fileSize_);
    }

    hugeSize_ = info.hugeSize;
    slices_ = info.slices;
    sliced_ = info.sliced;
    if (sliced_ && !slices_.empty() && stream_) {
        // Only a huge stream can take a slice list. If another kind is already open, the flag
        // makes StartProtocol refuse a sliced parent with DOWN_SLICE_LIST_UNAPPLIED.
        if (auto* const huge = dynamic_cast<stream_helper::HugeStream*>(stream_)) {
            huge->SetSlices(hugeSize_, slices_);
        } else {
            sliceListUnapplied_ = true;
        }
    }
}

void DownTask::OnUrlState(bool hasUrls) {
    if (urlState_ == UrlState::kUnknown) urlState_ = hasUrls ? UrlState::kKnown : UrlState::kNone;
    // Goes on only if OnProtocolFailure has parked the task. urlWait_ is still set during the
    // restart below, which is what makes MakeProtocol choose HTTP; without URLs the failure kept
    // in lastState_ is reported at last.
    if (waitForUrls_ != 1 || !urlWait_) return;
    if (hasUrls) {
        StopProtocol(nullptr);
        protocol_.reset();
        ResetStatistics();
        StartProtocol(false);
        return;
    }
    const DownStateInfo failure = lastState_;
    Report(failure);
    CloseStream(failure.errorCode > 0 ? CloseReasonFor(static_cast<DownErrorCode>(failure.errorCode))
                                      : static_cast<std::int32_t>(failure.errorCode));
    Reset();
}

bool DownTask::Start() {
    if (state_ == DownTaskState::kDownloading) return true;
    // StartProtocol finishes a file that is already complete on disk only from this state, so it
    // must be set before the call.
    state_ = DownTaskState::kStarting;
    return StartProtocol(false);
}

void DownTask::Stop(std::int32_t reason) {
    for (const auto& child : children_) {
        if (IsRunning(child->state_)) child->Stop(CloseReasonFor(DOWN_CLOSE_STREAM_BY_STOP));
    }
    // Saved first because Reset zeroes the speed, and the stopped record should still carry the
    // average of the run.
    const std::int64_t averageSpeed = averageSpeed_;
    DownProtocolStatistics statistics;
    Reset(&statistics);
    // The reader's wishes are dropped here; otherwise the protocol made by the next start would be
    // given them again.
    readOffset_ = 0;
    readLength_ = 0;
    readRanges_.clear();
    CloseStream(reason);
    DownStateInfo record = MakeRecord(DownTaskState::kStopped);
    record.averageSpeed = averageSpeed;
    record.statName = std::move(statistics.name);
    record.statData = std::move(statistics.data);
    Report(record);
}

// --- Options ---------------------------------------------------------------

void DownTask::SetProviderFlag(bool on) {
    providerFlag_ = on;
    if (protocol_) protocol_->SetProviderFlag(on);
    bool anyRuns = false;
    for (const auto& child : children_) {
        child->SetProviderFlag(on);
        if (IsRunning(child->state_)) anyRuns = true;
    }
    // Children that all stand idle need a new round of scheduling once the flag is on. The job
    // checks the state again because the task may have stopped before it runs.
    if (on && !children_.empty() && !anyRuns) {
        PostJob([](DownTask& task) {
            if (IsRunning(task.state_)) task.ScheduleSlices(-1);
        });
    }
}

void DownTask::SetFocus(bool on) {
    focus_ = on;
    if (protocol_) protocol_->SetFocus(on);
    for (const auto& child : children_) child->SetFocus(on);
}

void DownTask::SetSearchFlag(bool on) {
    searchFlag_ = on;
    if (protocol_) protocol_->SetSearchFlag(on);
    for (const auto& child : children_) child->SetSearchFlag(on);
}

void DownTask::SetRetryMode(bool on) {
    retryMode_ = on;
    if (protocol_) protocol_->SetRetryMode(on);
    for (const auto& child : children_) child->SetRetryMode(on);
}

void DownTask::SetLevel(std::int32_t level) {
    level_ = level;
    if (protocol_) protocol_->SetLevel(level);
    for (const auto& child : children_) child->SetLevel(level);
}

void DownTask::SetSpeedUp(bool on) {
    speedUp_ = on;
    if (protocol_) protocol_->SetVip(on);
    for (const auto& child : children_) child->SetSpeedUp(on);
}

void DownTask::SetWaitForUrls(bool on) {
    // -1 means undecided: the first call fixes the choice and later ones do not change it until
    // Reset makes it undecided again.
    if (waitForUrls_ == -1) waitForUrls_ = on ? 1 : 0;
    for (const auto& child : children_) child->SetWaitForUrls(on);
}

void DownTask::SetPureP2p(bool on) {
    pureP2p_ = on;
    if (protocol_) protocol_->SetPureP2p(on);
    for (const auto& child : children_) child->SetPureP2p(on);
}

void DownTask::SetSpeedCap(std::int32_t bytesPerSecond) {
    speedCap_ = bytesPerSecond < 0 ? 0 : bytesPerSecond;
    for (const auto& child : children_) child->SetSpeedCap(bytesPerSecond);
}

void DownTask::SetQuota(const P2PDownloadOption& quota) {
    quota_ = quota;
    if (protocol_) protocol_->SetQuota(quota);
    for (const auto& child : children_) child->SetQuota(quota);
}

void DownTask::SetExtraOption(std::int32_t option) {
    extraOption_ = option;
    if (protocol_) protocol_->SetExtraOption(option);
}

void DownTask::SetRate(std::int32_t rate) {
    if (protocol_) protocol_->SetRate(rate);
    for (const auto& child : children_) child->SetRate(rate);
}

void DownTask::SetSpeedLimit(std::int32_t bytesPerSecond) {
    speedLimit_ = bytesPerSecond;
    if (protocol_) protocol_->SetHttpSpeed(bytesPerSecond);
    ShareSpeedLimit(bytesPerSecond);
}

// --- Protocols ---------------------------------------------------------------

std::shared_ptr<IDownProtocol> DownTask::MakeProtocol(bool p2pOnly) const {
    // A request for P2P alone wins over httpOnly_ and urlWait_, so the order of these tests
    // matters.
    if (p2pOnly || pureP2p_) {
        return links_.factory.CreateP2pProtocol(extension_, p2pHash_, source_, kind_, quality_, bitRate_);
    }
    if (httpOnly_ || urlWait_) return links_.factory.CreateHttpProtocol(urls_, urlText_, extension_);
    return links_.factory.CreateProtocol(urls_, urlText_, extension_, p2pHash_, source_, kind_, speedUp_, quality_,
                                         bitRate_);
}

void DownTask::SetUpProtocol(IDownProtocol& protocol) {
    protocol.SetUrlObserver(links_.urlObserver);
    protocol.SetProviderFlag(providerFlag_);
    protocol.SetFocus(focus_);
    protocol.SetSearchFlag(searchFlag_);
    protocol.SetRetryMode(retryMode_);
    protocol.SetLevel(level_);
    protocol.SetVip(speedUp_);
    protocol.SetFileOptions(auth_);
    // The task owns the protocol, so the protocol gets only a weak reference back; a strong one
    // would form a cycle that keeps both alive. The task must therefore be owned by a shared_ptr
    // for events to reach it.
    protocol.SetCallback(weak_from_this());
    protocol.SetStartHttpSpeed(speedCap_);
    protocol.SetRequestTimeout(requestTimeout_);
    protocol.SetText(protocolText_);
    protocol.SetQuota(quota_);
    protocol.SetExtraOption(extraOption_);
    downMode_ = protocol.GetKind();
}

// Tries the ways to get the file in order: an active copy, slices, the complete file on disk, then
// a protocol. When p2pOnly is set, failing to make the protocol or to open the stream returns
// false without a report, because the caller still holds the original HTTP failure and reports
// that one.
bool DownTask::StartProtocol(bool p2pOnly) {
    if (IsSlicedParent() && (sliceListUnapplied_ || !SliceListUsable(hugeSize_, slices_))) {
        ReportFailure(DOWN_SLICE_LIST_UNAPPLIED, {});
        return false;
    }
    if (copier_) return true;
    // A sliced parent whose whole file is on disk goes on below like an ordinary complete
    // download; otherwise its slices do the work.
    if (IsSlicedParent() && (!completeOnDisk_ || !std::filesystem::exists(dataPath_))) return StartSlices();
    if (state_ == DownTaskState::kStarting && completeOnDisk_) {
        state_ = DownTaskState::kDownloading;
        lastState_ = MakeRecord(DownTaskState::kFinished);
        if (pCheckFileCopySlice()) {
            PollCopy();
            return true;
        }
        Report(lastState_);
        return state_ == DownTaskState::kFinished;
    }

    bool made = false;
    // A protocol left from before a size change is used again, without a new setup. Callers that
    // want another transport must drop it first.
    if (!protocol_) {
        protocol_ = MakeProtocol(p2pOnly);
        if (!protocol_) {
            if (p2pOnly) return false;
            DownProtocolEventInfo failure;
            failure.type = DownProtocolEventInfo::kP2pFailed;
            failure.statName = kCreateProtocolError;
            OnProtocolFailure(failure);
            return false;
        }
        made = true;
        SetUpProtocol(*protocol_);
    }

    int errorNumber = 0;
    if (!OpenStream(&errorNumber)) {
        if (p2pOnly) return false;
        Reset();
        ReportFailure(DOWN_CANT_CREATE_FILE, common::StringFormat("errno=%d;path=%s", errorNumber, dataPath_.c_str()));
        return false;
    }

    totalBytes_ = ContinuousBytes();
    if (StartStatistics()) {
        // Decided once per run: an HTTP download may later fall back to P2P only with speed-up on
        // and a hash to look up. An HTTP-only retry gets false, so it cannot bounce back to P2P.
        p2pSwitch_ = downMode_ == kHttpKind && speedUp_ && !p2pHash_.empty() && !httpOnly_;
    }

    std::int64_t offset = ContinuousBytes();
    // A key without a size whose run was stopped during its check: the side
    // file recorded the size along with every byte, and the stream took it.
    if (fileSize_ <= 0 && offset > 0 && offset == stream_->GetFileSize()) fileSize_ = offset;
    // The test for a positive offset keeps an empty file of unknown size, where both values are 0,
    // from passing as complete. If the final write and check fail, the offset returns to 0 and the
    // download starts over.
    if (offset > 0 && offset == fileSize_) {
        UpdateSpeed();
        std::int32_t errorCode = 0;
        std::int32_t written = 0;
        std::int64_t bytes = 0;
        if (WriteBuffered(errorCode, written, true, true, bytes)) {
            StopProtocol(nullptr);
            lastState_ = MakeRecord(DownTaskState::kFinished);
            Complete();
            return true;
        }
        offset = 0;
    }

    HandDoneRanges();
    if (!protocol_->Start(fileSize_, offset, startFlag_)) {
        // A refused start takes the same way as a protocol's own failure, so this method still
        // returns true. The event carries no statistics, which OnHttpFailure turns into
        // DOWN_SHOULD_CHANGE_URL unless the switch to P2P succeeds.
        DownProtocolEventInfo refused;
        refused.type = DownProtocolEventInfo::kFailed;
        OnEvent(refused);
    }
    if (made) {
        // A new protocol knows nothing of the reads requested before it existed, so they are
        // replayed; a reused one already received them.
        if (readLength_ != 0) protocol_->SetReadRange(readOffset_, readLength_);
        for (const auto& [rangeOffset, rangeLength] : readRanges_) protocol_->AddReadRange(rangeOffset, rangeLength);
    }
    return true;
}

void DownTask::StopProtocol(DownProtocolStatistics* statistics) {
    if (!protocol_) return;
    protocol_->Stop(statistics);
    protocol_.reset();
}

// Returns the task to its state before a run, children included, and forgets the choices about
// URLs and HTTP. It does not touch stream_, state_ or lastState_: callers close the stream and
// report on their own.
void DownTask::Reset(DownProtocolStatistics* statistics) {
    StopProtocol(statistics);
    waitForUrls_ = -1;
    urlState_ = UrlState::kUnknown;
    urlWait_ = false;
    httpOnly_ = false;
    for (const auto& child : children_) child->Reset();
    ResetStatistics();
}

// --- Events ------------------------------------------------------------------

void DownTask::HandleEvent(const DownProtocolEventInfo& event) {
    // Needs a protocol, which the job in OnEvent has checked; the wake case uses it directly.
    switch (event.type) {
        case DownProtocolEventInfo::kFileSize: OnFileSize(event); break;
        case DownProtocolEventInfo::kDataReady: OnDataReady(); break;
        case DownProtocolEventInfo::kFailed:
        case DownProtocolEventInfo::kNoRequest: OnHttpFailure(event); break;
        case DownProtocolEventInfo::kConnectionFailed: OnTimeout(event); break;
        case DownProtocolEventInfo::kP2pFailed: OnProtocolFailure(event); break;
        case DownProtocolEventInfo::kFinished: OnFinished(event); break;
        case DownProtocolEventInfo::kWake: protocol_->OnWake(); break;
        default: break;
    }
}

void DownTask::OnFileSize(const DownProtocolEventInfo& event) {
    // A size learned from the protocol fills in an unknown one but does not override the size
    // already held.
    if (fileSize_ <= 0) fileSize_ = event.value;
    int errorNumber = 0;
    if (stream_) {
        stream_->SetFileSize(fileSize_);
    } else {
        OpenStream(&errorNumber);
    }
    // A stream that exists but is closed counts as a failure too; the detail then says errno=0,
    // since no open was tried.
    if (!stream_ || stream_->IsClosed()) {
        Reset();
        ReportFailure(DOWN_CANT_CREATE_FILE, common::StringFormat("errno=%d;path=%s", errorNumber, dataPath_.c_str()));
        return;
    }
    // Further size events in the same run pass without a second report of the downloading state.
    if (state_ == DownTaskState::kDownloading) return;
    DownStateInfo record = MakeRecord(DownTaskState::kDownloading);
    record.statName = event.statName;
    record.statData = event.statData;
    Report(record);
}

void DownTask::OnDataReady() {
    const std::int64_t before = focus_ ? ContinuousBytes() : 0;
    const std::int64_t count = TakeProtocolData();
    if (count == 0) return;
    // Bytes join pendingBytes_ only after this succeeds, so data of a failed write does not raise
    // the speed.
    if (!WriteAndCheck(focus_, kTagReceived)) return;
    if (focus_ && ContinuousBytes() > before) {
        ReportStatus();
        if (video_) links_.factory.Wake();
    }
    pendingBytes_ += count;
}

bool DownTask::TrySwitchToP2p() {
    if (!p2pSwitch_ || httpOnly_) return false;
    // Cleared before the attempt so that one run falls back at most once.
    p2pSwitch_ = false;
    return StartProtocol(true);
}

void DownTask::OnHttpFailure(const DownProtocolEventInfo& event) {
    Reset();
    const HttpStatistics* statistics = HttpStatisticsOf(event);
    const std::int32_t kind = statistics ? statistics->code : 0;
    const DownErrorCode code = statistics ? HttpFailureCode(kind) : DOWN_SHOULD_CHANGE_URL;
    // Without a network no P2P attempt is made. When the switch works the HTTP failure stays
    // unreported and the stream stays open for the new protocol.
    if (code != DOWN_NO_NETWORK && TrySwitchToP2p()) return;
    ReportFailure(code, common::StringFormat("httpErrorCode=%d", kind), event.statName, event.statData);
    CloseStream(CloseReasonFor(code));
}

void DownTask::OnTimeout(const DownProtocolEventInfo& event) {
    Reset();
    DownErrorCode code = DOWN_NO_NETWORK;
    if (links_.factory.IsOnline()) {
        const HttpStatistics* statistics = HttpStatisticsOf(event);
        // Even when the factory says online, statistics with the offline code keep
        // DOWN_NO_NETWORK. Only a real timeout may try P2P.
        if (!statistics || statistics->code != DownProtocolEventInfo::kOfflineCode) {
            code = DOWN_TIMEOUT;
            if (TrySwitchToP2p()) return;
        }
    }
    ReportFailure(code, {}, event.statName, event.statData);
    CloseStream(CloseReasonFor(code));
}

void DownTask::OnProtocolFailure(const DownProtocolEventInfo& event) {
    DownErrorCode code = DOWN_TIMEOUT;
    std::string statName = event.statName;
    std::shared_ptr<void> statData = event.statData;
    const P2PFailStatistics* failure = nullptr;
    if (event.statName == kCreateProtocolError) {
        code = DOWN_CREATE_PROTOCOL_ERROR;
    } else if (event.statName == kP2pFailStatisticsName && event.statData) {
        // The P2P failure wraps the transfer statistics: its code selects the error, while the
        // inner statistics go into the record under their own name.
        failure = static_cast<const P2PFailStatistics*>(event.statData.get());
        statName = kP2pStatisticsName;
        statData = failure->statistics;
        code = P2pFailureCode(failure->code);
    }
    // A refusal by the resource holds whatever the network does.
    if (code != DOWN_SEAFILE_NEEDCHARGE && code != DOWN_SEAFILE_FORBIDDEN && !links_.factory.IsOnline()) {
        code = DOWN_NO_NETWORK;
    }

    if (failure) {
        DownStateInfo record = MakeRecord(DownTaskState::kFailed);
        record.errorCode = static_cast<std::uint32_t>(code);
        record.statName = statName;
        record.statData = statData;
        // Parks the task instead of failing it, as URLs may still arrive and allow HTTP. Nothing
        // is reported and the stream stays open until OnUrlState brings the answer.
        if (waitForUrls_ == 1 && urlState_ != UrlState::kNone && !failure->httpDead) {
            lastState_ = record;
            urlWait_ = true;
            return;
        }
        // With URLs at hand and the size still unknown, HTTP alone gets a try. The flag must be
        // set and the old protocol dropped before the start, or StartProtocol would reuse the P2P
        // one.
        if (!urls_.empty() && fileSize_ <= 0 && (!failure->statistics || !failure->statistics->noUrls)) {
            lastState_ = record;
            httpOnly_ = true;
            StopProtocol(nullptr);
            ResetStatistics();
            StartProtocol(false);
            return;
        }
    }
    ReportFailure(code, {}, statName, statData);
    CloseStream(CloseReasonFor(code));
    Reset();
}

// --- Statistics --------------------------------------------------------------

void DownTask::ResetStatistics() {
    // Zero marks that no run is being measured; StartStatistics takes it as the sign to begin a
    // new one.
    startTick_ = 0;
    lastTick_ = 0;
    elapsed_ = 0;
    totalBytes_ = 0;
    runBytes_ = 0;
    pendingBytes_ = 0;
    averageSpeed_ = 0;
    currentSpeed_ = 0;
    average3_.Reset();
    average5_.Reset();
}

bool DownTask::StartStatistics() {
    const std::uint32_t now = TaskNow();
    if (startTick_ == 0) {
        startTick_ = now;
        lastTick_ = now;
        elapsed_ = 0;
        lastState_ = DownStateInfo{};
        return true;
    }
    if (lastTick_ == 0) lastTick_ = now;
    return false;
}

void DownTask::UpdateSpeed() {
    if (IsSlicedParent()) {
        UpdateSliceSpeed();
        return;
    }
    // Without a start tick there is no interval to measure.
    if (lastTick_ == 0) return;
    const std::uint32_t now = TaskNow();
    // Unsigned subtraction survives a wrap of the clock: from 4294967290 to 5 gives 11.
    const std::uint32_t passed = now - lastTick_;
    elapsed_ += passed;
    // Intervals below 1000 ticks are not scaled up, which avoids inflated peaks and a division by
    // zero: 3000 bytes give 2000 over 1500 ticks, but stay 3000 over 400.
    currentSpeed_ = passed >= 1000 ? pendingBytes_ * 1000 / passed : pendingBytes_;
    const auto sample = static_cast<std::uint64_t>(currentSpeed_ < 0 ? 0 : currentSpeed_);
    average3_.Add(sample);
    average5_.Add(sample);
    totalBytes_ += pendingBytes_;
    runBytes_ += pendingBytes_;
    // The parent may be gone already, in which case the bytes count for this task alone. Pending
    // bytes are cleared only after every total has taken them, so none is lost or counted twice.
    if (const auto parent = parentSink_.lock()) parent->AddBytes(pendingBytes_);
    pendingBytes_ = 0;
    // Uses runBytes_ because totalBytes_ starts with what was already on disk, which would make a
    // resumed download look faster than it is.
    averageSpeed_ = elapsed_ >= 1000 ? runBytes_ * 1000 / elapsed_ : runBytes_;
    lastTick_ = now;
}

void DownTask::GetStatus(DownStatusInfo& status) const {
    status.key = key_;
    status.state = state_;
    status.downMode = downMode_;
    status.fileSize = fileSize_;
    status.continuousSize = ContinuousBytes();
    status.downloadedSize = stream_ ? stream_->GetDownloadedBytes() : 0;
    status.averageSpeed = averageSpeed_;
    status.currentSpeed = currentSpeed_;
    status.smoothSpeed = static_cast<std::int64_t>(average3_.Average());
    // Judged only once the window is full, so a run that has just begun is not called unhealthy.
    status.unhealthy = average5_.IsFull() && average5_.Average() < kHealthySpeed;
}

void DownTask::Tick() {
    if (!IsRunning(state_)) return;
    PollCopy();
    if (protocol_) protocol_->OnWake();
}

void DownTask::FlushWrites() {
    if (state_ == DownTaskState::kDownloading) WriteAndCheck(true, kTagPeriodic);
}

// --- Reports -----------------------------------------------------------------

DownStateInfo DownTask::MakeRecord(DownTaskState state) const {
    DownStateInfo record;
    record.state = state;
    record.fileSize = fileSize_;
    record.averageSpeed = averageSpeed_;
    record.downMode = downMode_;
    record.finalPath = dataPath_;
    record.completeOnDisk = completeOnDisk_;
    // A negative index marks a task that is no slice; casting it to unsigned would name a huge
    // slice number.
    if (sliceIndex_ >= 0) {
        record.parentKey = parentKey_;
        record.sliceIndex = static_cast<std::uint32_t>(sliceIndex_);
    }
    return record;
}

void DownTask::Report(const DownStateInfo& record) {
    // Set before the callback so that a status query made from it sees the new state.
    state_ = record.state;
    links_.callback.OnTaskState(key_, record);
}

void DownTask::ReportFailure(std::int32_t code, std::string detail, std::string statName,
                             std::shared_ptr<void> statData) {
    DownStateInfo record = MakeRecord(DownTaskState::kFailed);
    record.errorCode = static_cast<std::uint32_t>(code);
    record.detail = std::move(detail);
    record.statName = std::move(statName);
    record.statData = std::move(statData);
    Report(record);
}

void DownTask::ReportStatus() {
    DownStatusInfo status;
    GetStatus(status);
    links_.callback.OnTaskStatus(key_, status);
}

}  // namespace engine
