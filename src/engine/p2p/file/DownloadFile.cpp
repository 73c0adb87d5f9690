#include "engine/p2p/file/DownloadFile.h"

#include "engine/net/common/Hash.h"
#include "engine/net/common/TickCount.h"
#include "engine/net/common/ToLower.h"
#include "engine/p2p/manager/IFtpInfoProvider.h"

#include <algorithm>
#include <limits>

namespace plimo_p2p::detail {

namespace {

constexpr std::int32_t kUrlRetries = 8;
constexpr std::int32_t kUrlRetriesInRetryMode = 3;

std::uint32_t TickNeverZero() {
    const std::uint32_t now = common::GetTickCount();
    return now == 0 ? 1 : now;
}

}  // namespace

DownloadFile::DownloadFile(IFtpInfoProvider& manager, communicate::Network* network)
    : manager_(manager),
      network_(network),
      urlManager_(std::make_unique<communicate::ConnectMannager>(std::vector<std::string>{}, "", kUrlRetries)) {}

DownloadFile::~DownloadFile() {
    Stop();
    StopInternal();
}

bool DownloadFile::Init(std::int32_t id, const P2PFileParams& params) {
    stopRequested_ = false;
    id_ = id;
    hash_ = params.hash;
    if (params.primaryFamily > 0) primaryFamily_ = params.primaryFamily;
    downloadKind_ = params.downloadKind;
    SetUrls(params.urls, params.urlText);
    {
        const std::lock_guard lock(statsMutex_);
        fileSize_ = params.fileSize;
    }
    if (std::all_of(hash_.begin(), hash_.end(), [](std::uint8_t byte) { return byte == 0; })) return false;
    SetDataCallback(params.callback);
    return true;
}

void DownloadFile::SetUrls(const std::vector<std::string>& urls, const std::string& text) {
    std::vector<std::string> kept;
    std::copy_if(urls.begin(), urls.end(), std::back_inserter(kept),
                 [](const std::string& url) { return !url.starts_with("p2p://"); });
    auto manager = std::make_unique<communicate::ConnectMannager>(
        kept, text, retryMode_.load(std::memory_order_relaxed) ? kUrlRetriesInRetryMode : kUrlRetries);
    const std::lock_guard lock(statsMutex_);
    urlManager_ = std::move(manager);
    RecordTriedUrl();
}

void DownloadFile::RecordTriedUrl() {
    communicate::ConnectMannager::CurrentUrl current = urlManager_->GetCurrentUrl();
    if (!current.url.empty()) triedUrls_.emplace_back(std::move(current.url), std::move(current.address));
}

void DownloadFile::Start() {
    {
        const std::lock_guard lock(statsMutex_);
        if (startTick_ == 0) {
            startTick_ = TickNeverZero();
            urlManager_->ResetAll();
            RefillBlocks();
        }
    }
    status_.store(kDownloading, std::memory_order_relaxed);
}

void DownloadFile::Run(bool) {
    if (GetStatus() != kDownloading) return;
    if (IsStopRequested()) Stop();
    if (internalStopPending_) StopInternal();
}

void DownloadFile::Stop() {
    internalStopPending_ = true;
    ClearSegments();
}

void DownloadFile::StopInternal() {
    internalStopPending_ = false;
    status_.store(kStopped, std::memory_order_relaxed);
    const std::lock_guard lock(statsMutex_);
    startTick_ = 0;
}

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
    blocksLeft_ = limit < 0 ? std::numeric_limits<std::int32_t>::max() : limit + std::min(blocksLeft_, 0);
}

bool DownloadFile::MatchesHash(const Hash& hash) const {
    return common::HashEqual(hash_, hash);
}

bool DownloadFile::CanRemove() const {
    return GetStatus() == kStopped && !HasSegments();
}

void DownloadFile::SetDataCallback(std::weak_ptr<IDownloadFileCallback> callback) {
    const std::lock_guard lock(callbackMutex_);
    dataCallback_ = std::move(callback);
}

void DownloadFile::SetProtocolCallback(std::weak_ptr<engine::UrlObserver> callback) {
    const std::lock_guard lock(callbackMutex_);
    protocolCallback_ = std::move(callback);
}

std::int64_t DownloadFile::GetFileSize() const {
    const std::lock_guard lock(statsMutex_);
    return fileSize_;
}

void DownloadFile::SetFileSize(std::int64_t size) {
    const std::lock_guard lock(statsMutex_);
    if (fileSize_ == 0 && size != 0) fileSize_ = size;
}

bool DownloadFile::MatchesUrlText(const std::string& text) const {
    const std::string wanted = ToLower(text);
    const std::lock_guard lock(statsMutex_);
    if (ToLower(urlManager_->GetCurrentUrl().url) == wanted) return true;
    return std::any_of(triedUrls_.begin(), triedUrls_.end(),
                       [&](const auto& tried) { return ToLower(tried.first) == wanted; });
}

bool DownloadFile::GetStatistics(TDownloadStatistics& statistics) const {
    const std::lock_guard lock(statsMutex_);
    statistics.networkSelection = primaryFamily_;
    statistics.noUrls = !urlManager_->HasEntries();
    return true;
}

void DownloadFile::SetQuota(std::int32_t mode, std::int32_t percent) {
    quotaMode_.store(mode, std::memory_order_relaxed);
    quotaPercent_.store(percent < 0 || percent > 100 ? 0 : percent, std::memory_order_relaxed);
}

void DownloadFile::SetRate(std::int64_t rate) {
    if (rate > 0) fallbackRate_.store(rate, std::memory_order_relaxed);
}

void DownloadFile::SetText(const std::string& text) {
    const std::lock_guard lock(statsMutex_);
    text_ = text;
}

std::string DownloadFile::GetText() const {
    const std::lock_guard lock(statsMutex_);
    return text_;
}

}  // namespace plimo_p2p::detail
