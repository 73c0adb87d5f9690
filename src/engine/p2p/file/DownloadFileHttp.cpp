// The HTTP side of the file: the range sources' events, their health checks,
// their scheduling and the byte budget that lets HTTP make up for slow peers.
#include "engine/net/network/Network.h"
#include "engine/net/network/NetworkTypes.h"
#include "engine/p2p/common/BlockTicks.h"
#include "engine/p2p/common/IFtpInfoProvider.h"
#include "engine/p2p/file/DownloadFile.h"

#include <algorithm>
#include <array>

namespace plimo_p2p::detail {

namespace {

// With kMaxSlots slots the ids are 2, 3 and 4. They must not exceed kLastHttpSourceId in
// DownloadFileIntake.cpp, which tells HTTP sources from peers by that bound.
constexpr std::int32_t kFirstSlotId = 2;
constexpr std::size_t kMaxSlots = 3;
// Runs are counted in blocks of 1024 bytes, so a short run is 64 KiB and a big one 256 KiB.
constexpr std::int32_t kShortRun = 64;
constexpr std::int32_t kBigRun = 256;
constexpr std::int32_t kKind2StartMs = 1500;
// Equal to one short run in bytes. A smaller budget still buys a short run, and a larger one buys
// a run in proportion.
constexpr std::int32_t kRunBudgetBytes = 65536;

// Failures that tell against the URL itself, not against one connection.
bool IsUrlFailure(std::int32_t code) {
    // The range 400 to 599 holds the HTTP client and server errors, so a 404 tells against the URL
    // and a 302 does not.
    return code == 2 || code == 3 || code == 8 || code == 9 || code == 10 || code == 13 || (code >= 400 && code <= 599);
}

// Blocks a range may have delivered and still count its end as a failure to
// connect.
std::int32_t ConnectFailThreshold(std::int64_t fileSize) {
    // A tenth of the file's blocks: 512000 bytes give 50, and 1024000 give 100, where the fixed
    // value takes over. Below 10240 bytes the result is 0, so only a range that delivered nothing
    // counts as failed to connect. An unknown size gets 100.
    if (fileSize >= 1 && fileSize <= 1024000) return static_cast<std::int32_t>(fileSize / 10240);
    return 100;
}

}  // namespace

// Hands an event over to ProcessHttpEvents, which does the real work later. The wake-up is sent
// after the lock is released.
void DownloadFile::QueueHttpEvent(HttpEvent event) {
    bool wasEmpty = false;
    {
        const std::lock_guard lock(statsMutex_);
        // Only the event that ends an empty queue needs to wake the manager, since those queued
        // behind it are taken by the same swap.
        wasEmpty = httpEvents_.empty();
        httpEvents_.push_back(std::move(event));
    }
    // Waiting for the next timed pass would hold a finished range's slot
    // idle for up to 50 ms, which caps HTTP at a range per pass.
    if (wasEmpty) manager_.WakeForPass();
}

void DownloadFile::OnHttpData(std::int32_t block, const std::uint8_t* data, std::int32_t length,
                              std::int32_t sourceId) {
    if (data == nullptr || length <= 0) return;
    HttpEvent event;
    event.sourceId = sourceId;
    event.kind = HttpEvent::kData;
    event.block = block;
    // The bytes are copied, so the caller's buffer need not outlive the call.
    event.bytes.assign(data, data + length);
    QueueHttpEvent(std::move(event));
}

// An answered end carries its code and leaves closed false, while OnHttpClose sets closed and code
// 0. ProcessHttpEvents tells the two apart by that flag alone.
void DownloadFile::OnHttpResponse(std::int32_t sourceId, std::uint64_t requestId, std::int32_t startBlock,
                                  std::int32_t code, std::int64_t) {
    QueueHttpEvent({sourceId, requestId, HttpEvent::kEnd, startBlock, {}, false, code});
}

void DownloadFile::OnHttpClose(std::int32_t sourceId, std::uint64_t requestId, std::int32_t startBlock) {
    QueueHttpEvent({sourceId, requestId, HttpEvent::kEnd, startBlock, {}, true, 0});
}

// The observer is pinned under the mutex but called outside it, so it may call back into the file
// without a deadlock on callbackMutex_. An observer that is gone is skipped.
void DownloadFile::TellUrlObserver(std::int32_t result, const std::string& url, const std::string& host) {
    std::shared_ptr<engine::UrlObserver> observer;
    {
        const std::lock_guard lock(callbackMutex_);
        observer = protocolCallback_.lock();
    }
    if (observer) observer->OnUrlResult(result, url, host);
}

// Empties the queue in one swap, then works through the events in order of arrival without holding
// statsMutex_. Data goes to TakeHttpPiece. An end settles what its range left undelivered, judges
// the URL and frees the slot.
void DownloadFile::ProcessHttpEvents() {
    std::vector<HttpEvent> events;
    {
        const std::lock_guard lock(statsMutex_);
        events.swap(httpEvents_);
    }
    bool failed = false;
    // Consecutive pieces of a range reach the engine as one write.
    BlockWriteRun run;
    for (const HttpEvent& event : events) {
        if (event.kind == HttpEvent::kData) {
            if (event.bytes.empty()) continue;
            std::pair<std::string, std::string> urls;
            bool matched = false;
            for (const auto& slot : httpSources_) {
                if (slot->GetId() != event.sourceId) continue;
                urls = slot->GetUrls();
                urlManager_->SetUrlState(urls.first, urls.second, 1);
                matched = true;
            }
            // The first data is reported once per file, and only if it came from a known slot.
            if (matched && !protocolCallbackTold_) {
                std::shared_ptr<engine::UrlObserver> observer;
                {
                    const std::lock_guard lock(callbackMutex_);
                    observer = protocolCallback_.lock();
                }
                if (observer) {
                    // Set only when an observer was there to hear it, so without one the next
                    // piece of data tries again.
                    protocolCallbackTold_ = true;
                    observer->OnUrlResult(engine::UrlObserver::kFirstData, urls.first, urls.second);
                }
            }
            TakeHttpPiece(event.sourceId, event.block, event.bytes, run);
            continue;
        }
        for (const auto& slot : httpSources_) {
            if (slot->GetId() != event.sourceId) continue;
            const auto [url, host] = slot->GetUrls();
            std::int32_t start = -1;
            std::int32_t count = 0;
            const bool busy = slot->GetRange(start, count);
            if (event.closed) {
                urlManager_->SetUrlState(url, host, 1);
                const std::lock_guard lock(segments_.GetMutex());
                segments_.ClearHttpRun(event.block);
            } else if (busy && start == event.block) {
                // An end that belongs to an older range of the slot (aborted
                // since) must not take back the blocks of its new one.
                std::int32_t next = -1;
                std::int32_t missing = 0;
                // Yields the first undelivered block and how many are missing. They are released
                // so that another source can request them.
                slot->GetRemaining(next, missing);
                if (next >= 0) {
                    const std::lock_guard lock(segments_.GetMutex());
                    segments_.ReleaseBlocks(next, missing);
                }
                if (missing > 0) {
                    // An error code of the URL counts however much arrived. Any other end counts
                    // only if little was delivered: in a large file, a 256-block range missing 200
                    // delivered 56, which is within 100 and a failure; one missing 100 delivered
                    // 156 and is not.
                    if (IsUrlFailure(event.code)) {
                        urlManager_->SetProxyFlag(CheckHttpProxy());
                        urlManager_->ReportFail(slot->GetUrlIndex());
                        failed = true;
                    } else if (count - missing <= ConnectFailThreshold(GetFileSize())) {
                        urlManager_->SetProxyFlag(CheckHttpProxy());
                        urlManager_->ReportConnectFail(slot->GetUrlIndex());
                        failed = true;
                    }
                    // Drops the saved budget at once instead of leaving it until UpdateHttpBudget
                    // next runs.
                    if (urlManager_->IsInBackoff()) httpBudget_ = 0;
                }
            }
            // Frees the slot only if it still holds the range that began at this block, so a late
            // end cannot free a newer range.
            slot->ResetIfStart(event.block);
        }
    }
    // Recorded once per pass, however many ranges failed in it.
    if (failed) {
        const std::lock_guard lock(statsMutex_);
        RecordTriedUrl();
    }
}

// Aborts ranges that have been silent longer than their time-out, charges the URL with a connect
// failure and gives the undelivered blocks back.
void DownloadFile::CheckHttpSources() {
    const std::uint32_t now = NowTick();
    for (const auto& slot : httpSources_) {
        std::int32_t next = -1;
        std::int32_t missing = 0;
        // What is missing is read here, before Abort, and released afterwards. Slots without a
        // range or with a last activity of 0 are passed over.
        if (!slot->GetRemaining(next, missing) || slot->GetLastActivity() == 0) continue;
        // The unsigned difference stays right when the tick counter wraps: last activity
        // 0xFFFFFFF0 and now 0x10 give 32.
        if (now - slot->GetLastActivity() <= static_cast<std::uint32_t>(slot->GetTimeout())) continue;
        slot->Abort();
        urlManager_->ReportConnectFail(slot->GetUrlIndex());
        if (next >= 0 && missing > 0) {
            const std::lock_guard lock(segments_.GetMutex());
            segments_.ReleaseBlocks(next, missing);
        }
    }
}

// Starts at most one range per call. It tries from the read position first and, if nothing could
// be placed there, from the start of the file. At position 0 the two are the same, so the first
// try is skipped.
void DownloadFile::ScheduleHttpSources() {
    if (GetFileSize() <= 0) return;
    // Held across the whole choice, because ScheduleHttp reads and changes the segments without
    // locking them itself.
    const std::lock_guard lock(segments_.GetMutex());
    if (segments_.ReadPositionBlock() < 1 || !ScheduleHttp(true)) ScheduleHttp(false);
}

// Gives a slot that is free for a new range, or nullptr. The limit of three drops to one if the
// last used URL failed more than twice, if a rate limit is set, or during the first 1500 ms when
// kindIs2_ holds.
HttpSource* DownloadFile::GetIdleHttpSource() {
    if (urlManager_->IsInBackoff() || httpRefused_) return nullptr;
    std::size_t limit = kMaxSlots;
    const auto latest = urlManager_->FindById(httpRequestCounter_);
    if (latest && latest->connectFailures + latest->httpFailures > 2) limit = 1;
    // A negative limit means none is set; 0 lets ScheduleHttp place nothing.
    if (rateLimit_.load(std::memory_order_relaxed) >= 0) limit = 1;
    if (kindIs2_) {
        std::uint32_t startTime = 0;
        {
            const std::lock_guard lock(statsMutex_);
            startTime = stats_.GetStartTime();
        }
        if (NowTick() - startTime < static_cast<std::uint32_t>(kKind2StartMs)) limit = 1;
    }
    // Only the first slots up to the limit are looked at. Slots above a lowered limit finish their
    // range but get no new one.
    for (std::size_t i = 0; i < std::min(limit, httpSources_.size()); ++i) {
        if (httpSources_[i]->IsIdle()) return httpSources_[i].get();
    }
    if (httpSources_.size() >= limit) return nullptr;
    auto slot = std::make_unique<HttpSource>(kFirstSlotId + static_cast<std::int32_t>(httpSources_.size()),
                                             static_cast<std::uint64_t>(GetFileSize()));
    slot->SetOwner(this);
    httpSources_.push_back(std::move(slot));
    return httpSources_.back().get();
}

// Decides whether HTTP may fetch a segment even without budget, because peers are late, absent or
// not to be expected.
bool DownloadFile::NeedHttp(bool focus, std::int32_t firstBlock) const {
    const std::int32_t level = level_.load(std::memory_order_relaxed);
    // A positive level is the time since startTick_ after which HTTP no longer waits for peers.
    if (level > 0 && startTick_ != 0 && NowTick() - startTick_ > static_cast<std::uint32_t>(level)) {
        return true;
    }
    if (HasSessions()) return false;
    // While peers are still being looked for, HTTP covers what the search
    // has not found yet.
    const SeaFile& search = GetSearch(primaryFamily_);
    // A search still under way is taken out of the counts, so three sent with one pending count as
    // two.
    const std::int32_t pending = search.IsPending() ? 1 : 0;
    const std::int32_t sent = search.GetSent() - pending;
    // The searches are used up, have found too little, or were refused, so waiting for peers would
    // gain nothing.
    if (sent >= manager_.GetSearchCountLimit() || (sent > 0 && !search.IsRich()) || refusalCode_ != 0) return true;
    const std::int32_t outstanding = search.GetOutstanding() - pending;
    if (outstanding != 0 && pending <= search.GetOutstanding() &&
        segments_.ReadPositionBlock() <= static_cast<std::int64_t>(firstBlock)) {
        // HTTP covers a window that grows with the searches outstanding. With focus, kindIs2_
        // false and two outstanding, it takes segments that start below block 512.
        return firstBlock < (focus ? 256 : 128) * (kindIs2_ ? 2 : 1) * outstanding;
    }
    return false;
}

// Places one range in the first segment that qualifies and returns true, or returns false if none
// does or the request cannot start. The caller must hold the segments' mutex.
bool DownloadFile::ScheduleHttp(bool fromReadPos) {
    HttpSource* const slot = GetIdleHttpSource();
    if (slot == nullptr) return false;
    const std::int32_t head = manager_.GetHeadBlockCount(downloadKind_);
    const auto start = static_cast<std::int32_t>(fromReadPos ? segments_.ReadPositionBlock() : 0);
    const std::int32_t rate = rateLimit_.load(std::memory_order_relaxed);
    const bool focus = GetFocus();
    const bool vip = vip_.load(std::memory_order_relaxed);
    const std::int32_t blockCount = GetBlockCount();
    for (Segment& segment : segments_.Segments()) {
        segment.ExpireRequests();
        if (segment.IsCancelled() || segment.HttpRunPlaced() || urlManager_->IsInBackoff() ||
            (HasSessions() && httpRefused_) || blocksLeft_ <= 0 || rate == 0 ||
            (fromReadPos && start >= segment.EndBlock()) || pureP2p_.load(std::memory_order_relaxed)) {
            continue;
        }
        const bool headUntouched = focus && segment.FirstBlock() < head && segment.IsUntouched();
        const bool need = (network_ != nullptr && network_->GetProxyType() == kHttpProxyType) ||
                          NeedHttp(focus, segment.FirstBlock());
        // With the budget used up, only an untouched head segment, a real need or VIP still
        // justifies a request.
        if (httpBudget_ < 1 && !headUntouched && !need && !vip) continue;
        // If the read position lies in this segment and its next needed block is less than 256
        // blocks past it, the first pass is skipped.
        const bool singlePass = start > 0 && start < segment.EndBlock() && segment.NextNeeded() < start + kBigRun;
        constexpr std::array<bool, 2> passes{false, true};
        for (std::size_t pass = singlePass ? 1 : 0; pass < passes.size(); ++pass) {
            std::int32_t first = -1;
            std::int32_t count = 0;
            std::uint64_t fillerSource = 0;
            segment.FindRun(passes[pass], start, first, count, fillerSource);
            // Only a run without need or VIP is cut to what the budget pays for. A budget of 65535
            // gives 64 blocks, and 100000 gives 98. An untouched head is cut at its end: from
            // block 10 with a head of 64, that is 54 blocks.
            if (count > kShortRun && !need && !vip) {
                if (headUntouched && first < head) {
                    count = head - first;
                } else {
                    count = std::min(count, httpBudget_ < kRunBudgetBytes ? kShortRun : httpBudget_ / 1024 + 1);
                }
            }
            // A rate limit of 100 turns a run of 200 into 64, while runs of 64 or less are left
            // alone.
            if (rate > 0 && rate < count && count > kShortRun) count = kShortRun;
            // Unless kindIs2_ holds, only one segment at a time may have a big run. Meanwhile
            // others get fewer than 256 blocks, and not the whole of a segment that ends the file.
            // StoreBlock lifts the mark when that segment completes.
            const bool ok = kindIs2_ || segments_.BigRunBlock() == -1 ||
                            (count < kBigRun && !(first == segment.FirstBlock() && first + count == blockCount));
            // Nothing suitable in this pass still leaves the second pass a chance, whereas a
            // negative start gives up on the segment.
            if (count <= 0 || !ok) continue;
            if (first < 0) break;
            slot->SetRange(first, count, first + count == blockCount);
            if (!StartHttpRequest(*slot, segment.FirstBlock() < head)) {
                // The range was set before the request started, so it must be taken back or the
                // slot would stay busy for nothing.
                slot->Reset();
                urlManager_->SetProxyFlag(CheckHttpProxy());
                urlManager_->ReportConnectFail(slot->GetUrlIndex());
                // Taken while the segments' mutex is held. Code that holds statsMutex_ must
                // therefore not go on to lock the segments.
                const std::lock_guard lock(statsMutex_);
                RecordTriedUrl();
                return false;
            }
            if (count >= kBigRun) segments_.SetBigRunBlock(segment.FirstBlock());
            // The segment is changed only after the request has started, so a failed start leaves
            // its blocks free for others.
            segment.SetHttpRunPlaced(true);
            segment.MarkRequested(first, count);
            // A run beyond the budget is charged in blocks to blocksLeft_; otherwise it is charged
            // in bytes to the budget, which a long run may push below zero.
            if (httpBudget_ < 1) {
                blocksLeft_ -= count;
            } else {
                httpBudget_ -= count * 1024;
            }
            return true;
        }
    }
    return false;
}

// Returns false without a network or URL, when the request is refused, or when an entry with its
// own address would have to go through an HTTP proxy.
bool DownloadFile::StartHttpRequest(HttpSource& slot, bool head) {
    if (network_ == nullptr || !urlManager_->HasEntries()) return false;
    const communicate::ConnectManager::CurrentUrl current = urlManager_->GetCurrentUrl();
    if (network_->GetProxyType() == kHttpProxyType && !current.address.empty()) return false;
    // The parts follow in a fixed order: base name, P2P(Head) or P2P, then -Down, -VIP and the
    // network's suffix.
    std::string agent = network_->GetUserAgent() + "-" + (head ? "P2P(Head)" : "P2P");
    bool latchedFocus = false;
    {
        const std::lock_guard lock(statsMutex_);
        latchedFocus = searchedWithFocus_;
    }
    if (!latchedFocus && downloadKind_ == 1) agent += "-Down";
    if (vip_.load(std::memory_order_relaxed)) agent += "-VIP";
    agent += network_->GetUserAgentSuffix();
    communicate::HeaderList headers{{"User-Agent", agent}};
    // A copy is swapped into the slot, because the request below still needs the original list.
    communicate::HeaderList slotHeaders = headers;
    slot.SwapHeaders(slotHeaders);
    const ReplyPtr reply = slot.CreateReply();
    if (!reply) return false;
    const communicate::TConnectTarget target{0, current.address};
    if (network_->HttpRequest(current.url, reply.get(), headers, &target)) {
        // Counted only once accepted. The same number goes to the slot and the URL manager, and
        // GetIdleHttpSource later looks up the latest URL's failures by it.
        ++httpRequestCounter_;
        slot.SetUrls(current.url, current.address);
        slot.SetUrlIndex(httpRequestCounter_);
        urlManager_->AddConnectId(current.url, current.address, httpRequestCounter_);
        return true;
    }
    // From now on GetIdleHttpSource hands out no slot, and CheckFailure counts HTTP as dead.
    httpRefused_ = true;
    urlManager_->SetUrlState(current.url, current.address, 0);
    TellUrlObserver(engine::UrlObserver::kFailed, current.url, current.address);
    return false;
}

// The speed in bytes per second that HTTP should help to reach. Under a rate limit it is 0, except
// for kind 4.
std::int64_t DownloadFile::GetTargetRate() const {
    const std::int32_t rate = rateLimit_.load(std::memory_order_relaxed);
    if (downloadKind_ != 4 && rate >= 0) return 0;
    std::int64_t minimum = manager_.GetMinSpeed(downloadKind_, providerFlag_.load(std::memory_order_relaxed));
    // A positive level waives the minimum speed, unless the speed window is full and shows a
    // standstill.
    if (level_.load(std::memory_order_relaxed) > 0 && !(twoSecondSpeed_.IsFull() && twoSecondSpeed_.Average() == 0)) {
        minimum = 0;
    }
    std::int64_t mediaRate = mediaRate_;
    if (mediaRate <= 0) mediaRate = fallbackRate_.load(std::memory_order_relaxed);
    if (mediaRate <= 0) return minimum;
    // A media rate of 800000 at level 150 gives 150000, raised to the minimum if that is higher.
    return std::max(mediaRate * manager_.GetSpeedLevel(downloadKind_, GetFocus()) / 800, minimum);
}

// Adds up the shortfall against the target from call to call and caps it there. With a target of
// 500000 and an average of 300000, the budget goes 200000, 400000, 500000. A debt left by a long
// run is worked off the same way.
void DownloadFile::UpdateHttpBudget() {
    const std::int32_t rate = rateLimit_.load(std::memory_order_relaxed);
    if (urlManager_->IsInBackoff() || !twoSecondSpeed_.IsFull() || (downloadKind_ != 4 && rate >= 0)) {
        httpBudget_ = 0;
        return;
    }
    std::int64_t target = GetTargetRate();
    // The limit is in units of 1024 bytes, the target in bytes.
    if (rate > 0) target = std::min<std::int64_t>(target, static_cast<std::int64_t>(rate) * 1024);
    const auto average = static_cast<std::int64_t>(twoSecondSpeed_.Average());
    std::int64_t budget = httpBudget_;
    if (average < target) budget += target - average;
    httpBudget_ = static_cast<std::int32_t>(std::min(budget, target));
}

// Detaches the slots from this file but keeps the objects.
void DownloadFile::ReleaseHttpSources() {
    for (const auto& slot : httpSources_) slot->SetOwner(nullptr);
}

}  // namespace plimo_p2p::detail
