/*
 * Carries one file download from its parameters through start, repeated worker passes and stop
 * until it may be removed. Start begins with cached peers or a quick search, and each pass then
 * handles HTTP work, peer work and the failure check in that order. Stopping has two halves: the
 * first cancels the segments and leaves a mark, the second settles times, saves the sources and
 * drops the sessions. The statistics mutex also guards the URL manager, the tried URLs and the
 * file text, while the segments have a mutex of their own.
 */
#include "engine/p2p/file/DownloadFile.h"

#include "engine/net/common/Hash.h"
#include "engine/net/common/ToLower.h"
#include "engine/net/network/Network.h"
#include "engine/p2p/common/BlockTicks.h"
#include "engine/p2p/common/IFtpInfoProvider.h"
#include "engine/p2p/common/Trace.h"
#include "engine/p2p/file/CachePeerProvider.h"

#include <algorithm>
#include <limits>

namespace plimo_p2p::detail {

namespace {

constexpr std::int32_t kUrlRetries = 8;
constexpr std::int32_t kUrlRetriesInRetryMode = 3;
constexpr std::int64_t kMediumFileSize = 8388608;
constexpr std::int64_t kLargeFileSize = 16777216;
// Names a peer-to-peer resource in a URL list, not an HTTP address.
constexpr std::string_view kP2pPrefix = "p2p://";

// The segment kind matters only while the size is unknown; a known size decides alone. A file of
// 10,000,000 bytes lies between the two limits and gets medium segments.
std::int64_t SegmentSizeFor(std::int64_t fileSize, std::int32_t segmentKind) {
    if (fileSize <= 0) {
        return segmentKind == SegmentList::kMegabyteSegmentKind ? DownloadFile::kLargeSegment
                                                                : DownloadFile::kSmallSegment;
    }
    if (fileSize >= kLargeFileSize) return DownloadFile::kLargeSegment;
    if (fileSize >= kMediumFileSize) return DownloadFile::kMediumSegment;
    return DownloadFile::kSmallSegment;
}

}  // namespace

// The URL manager starts without URLs but is never null, so reading the current URL needs no check
// before the real list is set.
DownloadFile::DownloadFile(IFtpInfoProvider& manager, communicate::Network* network)
    : manager_(manager),
      network_(network),
      urlManager_(std::make_unique<communicate::ConnectManager>(std::vector<std::string>{}, "", kUrlRetries)),
      pcSearch_(&manager.GetAdapter(1), &stats_, kFirstFamilyServerType, "PC"),
      mobileSearch_(&manager.GetAdapter(2), &stats_, kSecondFamilyServerType, "Mobile") {}

// Runs both halves of the stop directly, because no later pass will come to finish it.
DownloadFile::~DownloadFile() {
    Stop();
    StopInternal();
    ReleaseHttpSources();
}

bool DownloadFile::Init(std::int32_t id, const P2PFileParams& params) {
    stopRequested_ = false;
    id_ = id;
    hash_ = params.hash;
    if (params.primaryFamily > 0) primaryFamily_ = params.primaryFamily;
    downloadKind_ = params.downloadKind;
    hashSum_ = common::HashSum(hash_);
    SetUrls(params.urls, params.urlText);
    fileSize_.store(params.fileSize, std::memory_order_relaxed);
    if (std::all_of(hash_.begin(), hash_.end(), [](std::uint8_t byte) { return byte == 0; })) return false;

    requestText1_ = params.requestText1;
    requestValue1_ = params.requestValue1;
    requestTexts_ = params.requestTexts;
    requestValue2_ = params.requestValue2;
    shortSearchForm_ = params.shortSearchForm;
    kindIs2_ = downloadKind_ == 2;
    mediaRate_ = params.mediaRate;
    segmentSize_ = SegmentSizeFor(params.fileSize, params.segmentKind);
    SetDataCallback(params.callback);
    // Rounds down to the start of a segment, so the segment size must be set first. With 1 MiB
    // segments an offset of 2,500,000 becomes 2,097,152.
    startOffset_ = params.startOffset / segmentSize_ * segmentSize_;
    // Not in the manager's table yet: no other thread can see the sessions.
    BuildSegmentsForSize();
    UnparkBySize();
    return true;
}

void DownloadFile::BuildSegmentsForSize() {
    const std::int64_t size = GetFileSize();
    const std::lock_guard lock(segments_.GetMutex());
    if (size > 0) {
        // Rounds up so that a partial last block counts: 2049 bytes make 3 blocks.
        blockCount_.store(static_cast<std::int32_t>((size + 1023) >> 10), std::memory_order_relaxed);
        segments_.BuildSegments(size, startOffset_, segmentSize_, downloadKind_);
    }
    segments_.UpdateReadPosition();
}

void DownloadFile::SetUrls(const std::vector<std::string>& urls, const std::string& text) {
    std::vector<std::string> kept;
    std::copy_if(urls.begin(), urls.end(), std::back_inserter(kept),
                 [](const std::string& url) { return !url.starts_with(kP2pPrefix); });
    auto manager = std::make_unique<communicate::ConnectManager>(
        kept, text, retryMode_.load(std::memory_order_relaxed) ? kUrlRetriesInRetryMode : kUrlRetries);
    manager->SetProxyFlag(CheckHttpProxy());
    httpRefused_ = manager->IsAllFailed();
    // The new manager is prepared without the lock and only swapped in under it, so readers on
    // other threads see either the old one or the finished new one.
    const std::lock_guard lock(statsMutex_);
    urlManager_ = std::move(manager);
    RecordTriedUrl();
}

// Takes no lock itself: the caller must hold the statistics mutex. The remembered URLs let a file
// still be found by an address it has since moved away from.
void DownloadFile::RecordTriedUrl() {
    communicate::ConnectManager::CurrentUrl current = urlManager_->GetCurrentUrl();
    if (!current.url.empty()) triedUrls_.emplace_back(std::move(current.url), std::move(current.address));
    protocolCallbackTold_ = false;
    httpRefused_ = !urlManager_->HasEntries();
}

std::string DownloadFile::CurrentUrlText() const {
    const std::lock_guard lock(statsMutex_);
    return urlManager_->GetCurrentUrl().url;
}

bool DownloadFile::OnWorker() const { return worker_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

void DownloadFile::SetStatus(std::int32_t status) {
    Trace("DownStatus: from %d to %d", GetStatus(), status);
    status_.store(status, std::memory_order_relaxed);
}

void DownloadFile::Start() {
    worker_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    const std::uint32_t now = NowTick();
    {
        const std::lock_guard lock(statsMutex_);
        // Set at the first start and kept through later ones, unlike `startTick_`, which each
        // completed stop clears.
        if (stats_.GetStartTime() == 0) stats_.SetStartTime(now);
    }
    // True for a first start and for one after a completed stop, so counters, URLs and the block
    // allowance are renewed once per run. Starting a file that is already running leaves them
    // alone.
    if (startTick_ == 0) {
        startTick_ = now;
        speedTick_ = now;
        {
            const std::lock_guard lock(statsMutex_);
            urlManager_->ResetAll();
            stats_.ResetSearchCounters();
            connectWaits_ = {};
        }
        ResetSearchRecords();
        refusalCode_ = 0;
        RefillBlocks();
    }
    if (GetStatus() == kDownloading) return;
    SetStatus(kDownloading);
    if (HasSessions()) return;
    const std::string text = GetText();
    if (!text.empty()) {
        // Cached peers replace the quick search; the search runs only when the file has no text or
        // the cache has nothing for it.
        const PeerMap cached = manager_.TakeCachedSources(text, kCachedSourcesTaken);
        if (!cached.empty()) {
            LoadCachedSources(cached);
            return;
        }
    }
    StartQuickSearch();
}

void DownloadFile::Run(bool secondTick) {
    if (GetStatus() != kDownloading) return;
    worker_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // Stop only marks the second half as pending, so the test below completes a requested stop in
    // this same pass.
    if (IsStopRequested()) Stop();
    if (internalStopPending_) {
        StopInternal();
        return;
    }
    ProcessHttpEvents();
    CheckHttpSources();
    {
        const std::lock_guard lock(segments_.GetMutex());
        segments_.TrimReadRanges();
    }
    ScheduleHttpSources();
    // Behind an HTTP proxy the peer work is skipped, while the HTTP steps above and the failure
    // check below still run.
    if (!CheckHttpProxy()) {
        CheckTimeouts(secondTick);
        CheckSegmentsByPush();
        FindSources();
    }
    CheckFailure();
}

// More than a test: when the network uses an HTTP proxy, it also drops all sessions, so every
// caller must expect that. Without a network the answer is false.
bool DownloadFile::CheckHttpProxy() {
    if (network_ == nullptr || network_->GetProxyType() != kHttpProxyType) return false;
    ClearAllSessions();
    return true;
}

// First half of a stop. The status stays as it is, so a downloading file still gets the pass that
// completes the stop.
void DownloadFile::Stop() {
    internalStopPending_ = true;
    Trace("Stop DownloadFile(%s)", CurrentUrlText().c_str());
    {
        const std::lock_guard lock(segments_.GetMutex());
        for (Segment& segment : segments_.Segments()) segment.Cancel();
    }
    badSources_.clear();
}

void DownloadFile::StopInternal() {
    internalStopPending_ = false;
    Trace("Stop Internal DownloadFile(%s)", CurrentUrlText().c_str());
    SetStatus(kStopped);
    fiveSecondSpeed_.Reset();
    twoSecondSpeed_.Reset();
    httpBudget_ = 0;
    {
        const std::lock_guard lock(segments_.GetMutex());
        segments_.ClearReadRanges();
    }
    {
        const std::lock_guard lock(statsMutex_);
        // Clearing the tick keeps a second call, such as the destructor's, from adding the same
        // time twice. The averages follow because they divide by the time added here.
        if (startTick_ != 0) {
            stats_.AddDownloadTime(static_cast<std::int32_t>(NowTick() - startTick_));
            startTick_ = 0;
            speedTick_ = 0;
        }
        stats_.UpdateAverages();
    }
    // Done while the sessions still exist; the next step drops them.
    SaveSources();
    ClearAllSessions();
    sizeVotes_.clear();
}

// Ends the file for good: the segments go at once, and a running file reaches the stopped status
// in its next pass. Both are needed before it can be removed.
void DownloadFile::RequestStop() {
    ClearSegments();
    stopRequested_ = true;
    // A file that never started has nothing to stop and no cycle of its own
    // that would end it; without this it would stay in the table for good.
    std::int32_t created = kCreated;
    status_.compare_exchange_strong(created, kStopped, std::memory_order_relaxed);
}

void DownloadFile::RefillBlocks() {
    const std::int32_t limit = rateLimit_.load(std::memory_order_relaxed);
    // A negative limit means unlimited. Overdrawn blocks are carried over but unused ones are not:
    // with a limit of 100, -30 left gives 70, while 20 left gives 100.
    blocksLeft_ = limit < 0 ? std::numeric_limits<std::int32_t>::max() : limit + std::min(blocksLeft_, 0);
}

void DownloadFile::AddConnectWait(std::int32_t count, std::int32_t waitMs, bool relay) {
    // Slots 0 and 1 hold the count and the milliseconds of direct connects, slots 2 and 3 those of
    // relayed ones.
    const std::size_t first = relay ? 2 : 0;
    const std::lock_guard lock(statsMutex_);
    connectWaits_[first] += count;
    connectWaits_[first + 1] += waitMs;
}

bool DownloadFile::MatchesHash(const Hash& hash) const { return common::HashEqual(hash_, hash); }

// A stopped file that still has segments is kept.
bool DownloadFile::CanRemove() const { return GetStatus() == kStopped && !HasSegments(); }

void DownloadFile::SetDataCallback(std::weak_ptr<IDownloadFileCallback> callback) {
    const std::lock_guard lock(callbackMutex_);
    dataCallback_ = std::move(callback);
}

void DownloadFile::SetProtocolCallback(std::weak_ptr<engine::UrlObserver> callback) {
    const std::lock_guard lock(callbackMutex_);
    protocolCallback_ = std::move(callback);
}

std::int64_t DownloadFile::GetFileSize() const { return fileSize_.load(std::memory_order_relaxed); }

void DownloadFile::SetFileSize(std::int64_t size) {
    if (size == 0) return;
    {
        // The segments are built only after this lock is released: the worker
        // takes the statistics mutex while it holds the segment mutex.
        const std::lock_guard lock(statsMutex_);
        std::int64_t unknown = 0;
        // The exchange succeeds only while the size is 0, so the first known size wins. Later
        // calls change nothing and do not build the segments again.
        if (!fileSize_.compare_exchange_strong(unknown, size, std::memory_order_relaxed)) return;
    }
    BuildSegmentsForSize();
    // The sessions belong to the worker; this runs on an engine thread.
    manager_.PostToFile(id_, [this] { UnparkBySize(); });
}

bool DownloadFile::MatchesUrlText(const std::string& text) const {
    const std::string wanted = ToLower(text);
    // The engine names a file without HTTP URLs by its hash alone; such a
    // name never reaches the URL manager, and without this the engine could
    // neither stop the file nor read its statistics.
    if (wanted == std::string(kP2pPrefix) + common::HashToHex(hash_)) return true;
    const std::lock_guard lock(statsMutex_);
    if (ToLower(urlManager_->GetCurrentUrl().url) == wanted) return true;
    // Earlier URLs match too, so a caller that knows the file by its first address still finds it
    // after a switch to another.
    return std::any_of(triedUrls_.begin(), triedUrls_.end(),
                       [&](const auto& tried) { return ToLower(tried.first) == wanted; });
}

bool DownloadFile::GetStatistics(TDownloadStatistics& statistics) {
    // Off the worker the speed step would walk the worker's sessions.
    if (OnWorker()) calcSpeed(false);
    const std::lock_guard lock(statsMutex_);
    stats_.Fill(statistics);
    // The record of counts does not hold the fields from here on, so they come from the file
    // itself. They are read under the same lock, which keeps the connect waits in step with the
    // counts.
    statistics.networkSelection = primaryFamily_;
    statistics.focusMark = searchedWithFocus_ ? 2 : 1;
    statistics.noUrls = !urlManager_->HasEntries();
    statistics.directConnectWaits = {connectWaits_[0], connectWaits_[1]};
    statistics.relayConnectWaits = {connectWaits_[2], connectWaits_[3]};
    statistics.searchedWithFocus = searchedWithFocus_;
    statistics.searchedWithProviderFlag = searchedWithProviderFlag_;
    statistics.searchedWithSearchFlag = searchedWithSearchFlag_;
    return true;
}

void DownloadFile::SetQuota(std::int32_t mode, std::int32_t percent) {
    quotaMode_.store(mode, std::memory_order_relaxed);
    // A percentage out of range becomes 0 rather than the nearest limit, so 150 gives 0 and not
    // 100.
    quotaPercent_.store(percent < 0 || percent > 100 ? 0 : percent, std::memory_order_relaxed);
}

void DownloadFile::SetRate(std::int64_t rate) {
    // Zero or a negative rate keeps the last usable one.
    if (rate > 0) fallbackRate_.store(rate, std::memory_order_relaxed);
}

// The text is the key under which Start asks for cached peers, so it has an effect there only if
// set before.
void DownloadFile::SetText(const std::string& text) {
    const std::lock_guard lock(statsMutex_);
    text_ = text;
}

// Returns a copy made under the lock, so the caller can use it while another thread sets a new
// text.
std::string DownloadFile::GetText() const {
    const std::lock_guard lock(statsMutex_);
    return text_;
}

}  // namespace plimo_p2p::detail
