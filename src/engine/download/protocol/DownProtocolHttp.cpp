/*
 * Downloads a file over HTTP as a set of range requests spread over several URLs. `Step` asks the
 * scheduler for a plan and starts or cancels requests; the reply callbacks check each head, queue
 * the received blocks and post events, and the task collects the blocks with `TakeData`. A request
 * that ends posts a wake, which comes back through `OnWake` and leads to the next `Step`, until
 * nothing is missing or no request can start. `mutex_` guards the request list and the settings,
 * and is released before calls into the network, the observer or `Post`.
 */
#include "engine/download/protocol/DownProtocolHttp.h"

#include "engine/download/protocol/HttpContentTypeRule.h"
#include "engine/download/protocol/HttpSpeedSplit.h"
#include "engine/download/protocol/HttpStatistics.h"
#include "engine/download/protocol/ProtocolEventPost.h"
#include "engine/net/common/TickCount.h"
#include "engine/net/common/ToLower.h"
#include "engine/net/http/HttpClient.h"
#include "engine/net/http/THttpProxy.h"
#include "engine/net/network/Network.h"

#include <algorithm>
#include <utility>

namespace engine {
namespace {

// Failure report types and codes.
constexpr std::int32_t kProtocolFailure = DownProtocolEventInfo::kFailed;
constexpr std::int32_t kConnectionFailure = DownProtocolEventInfo::kConnectionFailed;
constexpr std::int32_t kClientErrorCode = 2;
constexpr std::int32_t kBrokenCode = 3;
constexpr std::int32_t kMismatchCode = 8;
constexpr std::int32_t kContentTypeCode = 9;
constexpr std::int32_t kWholeFileCode = 10;
constexpr std::int32_t kTransferBrokeCode = 12;
constexpr std::int32_t kNotIssuedCode = 13;

// Client errors of the HTTP client's response callback.
constexpr std::int32_t kUnresolved = 10;
constexpr std::int32_t kNotIssued = 11;

// HTTP's answer to a range that starts at or past the end of the file.
constexpr std::int32_t kRangeNotSatisfiable = 416;

constexpr std::int64_t kReadTail = 65536;
// `OnReplyData` returns this while its request goes on; the paths that end a request return -1 and
// set `remove`.
constexpr std::int32_t kCarryOn = communicate::THttpStreamReply::kKeepLimit;
// Offsets this close to the start are fetched from byte 0: one request for
// the head of the file costs less than a second one for a few bytes.
constexpr std::int64_t kHeadSlack = 1023;
// Received bytes the task has not taken yet, past which every connection
// stops reading until it takes them.
constexpr std::int64_t kMaxHeldBytes = 4 * 1024 * 1024;
// At a link's rate, the rest of the file may take this long while another
// URL could serve it: past it the link is slow beyond any use, and the next
// URL can hardly do worse.
constexpr std::int64_t kLongestRestMs = 60 * 60 * 1000;

// Decides which of the manager's two failure reports a failure gets. A broken reply (3) or a
// status such as 600 counts against the connection, while 404 or a mismatch (8) counts as a plain
// failure.
bool IsConnectionFailure(std::int32_t type, std::int32_t code) {
    return type == kConnectionFailure ||
           (type == kProtocolFailure && (code == kBrokenCode || (code >= 600 && code <= 999)));
}

}  // namespace

DownProtocolHttp::DownProtocolHttp(const std::vector<std::string>& urls, const std::string& addressHints,
                                   std::string extension, bool rangeBlock, std::int32_t connectFailLimit,
                                   communicate::Network& network, TaskPool& executor)
    : network_(network),
      executor_(executor),
      extension_(std::move(extension)),
      rangeBlock_(rangeBlock),
      manager_(urls, addressHints, connectFailLimit),
      headDeadlineMs_(communicate::detail::HttpClient::kDefaultIdleMs) {
    scheduler_.SetBlockSize(rangeBlock ? kBlockSize : 0);
}

DownProtocolHttp::~DownProtocolHttp() {
    // First: a reply callback running now must finish before the rest goes.
    RemoveAllStreamReplies();
    scheduler_.Reset();
    manager_.ResetAll();
}

void DownProtocolHttp::SetCallback(std::weak_ptr<DownProtocolCallback> callback) {
    const std::lock_guard lock(mutex_);
    callback_ = std::move(callback);
}

void DownProtocolHttp::SetUrlObserver(std::weak_ptr<UrlObserver> observer) {
    const std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// With range blocks and the VIP flag, "-DownloadRangeBlock-VIP" goes between the network's agent
// and its suffix.
std::string DownProtocolHttp::UserAgent() const {
    return network_.GetUserAgent() + "-Download" + (rangeBlock_ ? "RangeBlock" : "RangeNotBlock") +
           (vip_ ? "-VIP" : "") + network_.GetUserAgentSuffix();
}

// The result is true even when no request could start: that outcome arrives as a `kNoRequest`
// event from `Step`. A `fileSize` of 0 means unknown and leaves a size learned earlier in place.
bool DownProtocolHttp::Start(std::int64_t fileSize, std::int64_t offset, bool appHeaders) {
    appHeaders_ = appHeaders;
    manager_.ResetAll();
    {
        const std::lock_guard lock(mutex_);
        // Set before `Step`, which posts the end of the download only while this flag is true.
        running_ = true;
    }
    if (fileSize != 0) {
        fileSize_ = fileSize;
        scheduler_.SetFileSize(fileSize);
    }
    startOffset_ = std::max<std::int64_t>(offset, 0);
    const std::int64_t size = fileSize_;
    // A file of 1000 bytes started at 200 gives the scheduler 200 and 800; with the size unknown
    // the length is -1, meaning open-ended.
    scheduler_.SetStart(startOffset_, size > 0 ? size - startOffset_ : -1);
    Step();
    return true;
}

// Replies are removed before the request list is cleared, so their callbacks do not work on a list
// being emptied. With `running_` false, a wake that is still on its way cannot post an end event.
void DownProtocolHttp::Stop(DownProtocolStatistics* statistics) {
    if (statistics) *statistics = MakeExtraInfo(0);
    RemoveAllStreamReplies();
    {
        const std::lock_guard lock(mutex_);
        requests_.clear();
        running_ = false;
    }
    scheduler_.Reset();
}

std::int64_t DownProtocolHttp::TakeData(DataBufferList& blocks) {
    const ReceivedBlocks::Taken taken = blocks_.TakeData(blocks);
    // The task has taken enough for reading to go on. Connections paused at quota 0 stay paused
    // until a full pass gives them their shares again.
    if (taken.resume) ApplyQuotas(std::nullopt);
    return taken.bytes;
}

// Call with `mutex_` held. Sorts the known connections into the one of the focus request and the
// others.
DownProtocolHttp::Connections DownProtocolHttp::ConnectionsLocked() const {
    Connections connections;
    for (const Request& request : requests_) {
        // No callback has told the connection's id yet, so there is nothing to set a quota on;
        // `OnReplyHead` applies one once the id is known.
        if (request.connectionId == 0) continue;
        if (request.token == focusToken_) {
            connections.focus = request.connectionId;
        } else {
            connections.others.push_back(request.connectionId);
        }
    }
    return connections;
}

// The focus connection counts as one more: a focus and two others split the budget three ways, by
// the rule in `SplitHttpSpeed`.
HttpSpeedShares DownProtocolHttp::Connections::Shares(std::int32_t budget) const {
    return SplitHttpSpeed(budget, others.size() + (focus ? 1 : 0), focus.has_value());
}

void DownProtocolHttp::SetHttpSpeed(std::int32_t bytesPerSecond) {
    {
        const std::lock_guard lock(mutex_);
        budget_ = bytesPerSecond;
    }
    // Called after the lock is released, because `ApplyQuotas` takes `mutex_` itself.
    ApplyQuotas(std::nullopt);
}

// Gives connections their receive quota: every known one, or just `only`. Never call it with
// `mutex_` held, since it takes `paceMutex_` first and `mutex_` second.
void DownProtocolHttp::ApplyQuotas(std::optional<std::int64_t> only) {
    // Held until the quotas are set. Each pass reads the budget and the pause state after getting
    // this lock, so a slower pass cannot overwrite newer quotas with older ones.
    const std::lock_guard pace(paceMutex_);
    Connections connections;
    std::optional<std::int32_t> budget;
    {
        const std::lock_guard lock(mutex_);
        budget = budget_;
        connections = ConnectionsLocked();
    }
    const bool held = blocks_.IsOverLimit();
    // A connection keeps its unlimited default until a budget or a pause.
    if (only && !held && !budget) return;
    const HttpSpeedShares shares = connections.Shares(budget.value_or(-1));
    // A pause wins over any budget: 0 stops reading, -1 lifts the limit, and otherwise the
    // connection gets its share.
    const auto quotaOf = [&](std::int64_t id) -> std::int64_t {
        if (held) return 0;
        if (!budget) return -1;
        return connections.focus == id ? shares.focus : shares.other;
    };
    if (only) {
        network_.SetRecvQuota(*only, quotaOf(*only));
        return;
    }
    if (connections.focus) network_.SetRecvQuota(*connections.focus, quotaOf(*connections.focus));
    for (const std::int64_t id : connections.others) network_.SetRecvQuota(id, quotaOf(id));
}

void DownProtocolHttp::SetRequestTimeout(std::int32_t timeout) {
    manager_.SetRequestTimeout(timeout);
    // A head that trickles in never lets the connection go idle: it gets
    // the time a silent server gets.
    const std::lock_guard lock(mutex_);
    // A timeout of 0 or below brings back the client's default idle time.
    headDeadlineMs_ =
        timeout > 0 ? static_cast<std::uint32_t>(timeout) : communicate::detail::HttpClient::kDefaultIdleMs;
}

// The length is ignored and the main range runs open-ended from the offset. In a file of 1,000,000
// bytes an offset of 990,000 moves back to 934,464; with the size unknown, or a file no larger
// than the tail, the offset stays.
void DownProtocolHttp::SetReadRange(std::int64_t offset, std::int64_t /*length*/) {
    const std::int64_t size = fileSize_;
    // The last bytes of a file hold tags a player reads first: fetch the
    // whole tail rather than a sliver of it.
    if (size > kReadTail && offset + kReadTail > size) offset = size - kReadTail;
    scheduler_.SetMainRange(offset, -1);
    // The new plan is not made on the caller's thread: the wake goes through the task and comes
    // back to `OnWake`.
    Wake();
}

void DownProtocolHttp::AddReadRange(std::int64_t offset, std::int64_t length) {
    scheduler_.AddReadRange(offset, length);
    Wake();
}

void DownProtocolHttp::RemoveReadRange(std::int64_t offset, std::int64_t length) {
    scheduler_.RemoveReadRange(offset, length);
    Wake();
}

void DownProtocolHttp::ResetDoneRanges() { scheduler_.ResetDoneRanges(); }

void DownProtocolHttp::AddDoneRange(std::int64_t offset, std::int64_t length) {
    scheduler_.AddDoneRange(offset, length);
}

// Sets how many bytes a reading request must bring per window. Both values change under one lock,
// so a check never pairs a new window with an old minimum. With both at 0 no reading request is
// given up.
void DownProtocolHttp::SetMinimumProgress(std::uint32_t windowMs, std::int64_t bytes) {
    const std::lock_guard lock(mutex_);
    progressWindowMs_ = windowMs;
    progressBytes_ = bytes;
}

void DownProtocolHttp::OnWake() {
    // Cleared before the work starts: a wake asked for during this run then posts a new job, where
    // clearing it afterwards would lose that wake.
    pendingWakes_.Exchange(0);
    DropStalledRequests();
    // Stalled requests are dropped even in backoff; only the planning of new ones waits.
    if (manager_.IsInBackoff()) return;
    Step();
}

// Picks the requests that stopped being useful and reports and drops them. The picking runs under
// the lock and works on copies afterwards, because `ReportFailure` and `DropRequest` take `mutex_`
// again.
void DownProtocolHttp::DropStalledRequests() {
    const std::uint32_t now = common::GetTickCount();
    // Paused for the writer, or held below the minimum by the budget: the
    // server is not to blame for what the connection was not let to read.
    const bool held = blocks_.IsOverLimit();
    const std::optional<std::int64_t> missing = scheduler_.MissingBytes();
    std::vector<StalledRequest> stalled;
    {
        const std::lock_guard lock(mutex_);
        // A budget of 1000 bytes per second allows 10,000 bytes in a window of 10,000 ms, so with
        // a minimum of 20,000 the request counts as starved. A negative budget is no limit and
        // starves nobody.
        const bool starved = held || (budget_ && *budget_ >= 0 &&
                                      static_cast<std::int64_t>(*budget_) * progressWindowMs_ / 1000 < progressBytes_);
        for (Request& request : requests_) {
            const std::optional<Stall> why = JudgeLocked(request, now, starved, missing);
            if (!why) continue;
            request.progress = Progress::kGivenUp;  // given up here, once
            stalled.push_back({request, *why});
        }
    }
    for (const StalledRequest& stall : stalled) {
        const Request& request = stall.request;
        // Detached first, so that the reply brings no more data for a request about to be reported
        // as failed.
        RemoveStreamReply(request.token);
        TellObserver(UrlObserver::kFailed, request);
        if (stall.why == Stall::kHeadLate) {
            // As the network reports a server that went silent.
            ReportFailure(request.token, kProtocolFailure, kBrokenCode);
        } else {
            // A server that sends a byte now and then would hold the download
            // "running" for ever: the link counts as broken.
            ReportFailure(request.token, kConnectionFailure, kTransferBrokeCode);
        }
        // Also posts a wake, so the next plan can fetch the rest of the range again.
        DropRequest(request.token);
    }
}

// Call with `mutex_` held. While a request waits for its head, `since` is the time it was made;
// once it reads, `since` is the start of the current window. No value means the request may go on.
std::optional<DownProtocolHttp::Stall> DownProtocolHttp::JudgeLocked(Request& request, std::uint32_t now, bool starved,
                                                                     std::optional<std::int64_t> missing) const {
    switch (request.progress) {
        case Progress::kGivenUp: return std::nullopt;
        case Progress::kAwaitingHead:
            if (now - request.since < headDeadlineMs_) return std::nullopt;
            return Stall::kHeadLate;
        case Progress::kReading: break;
    }
    if (!starved) {
        if (now - request.since < progressWindowMs_) return std::nullopt;
        if (request.windowBytes < progressBytes_) return Stall::kTooLittle;
        if (missing && IsTooSlowForTheRestLocked(request, request.windowBytes, *missing))
            return Stall::kTooSlowForTheRest;
    }
    // Reached when the request is starved or has passed a full window. Starved time thus never
    // counts against a server: after a pause it gets a whole new window.
    request.since = now;
    request.windowBytes = 0;
    return std::nullopt;
}

// Tells whether the link, at the rate of the last window, needs more than the longest allowed time
// for the missing bytes, while another entry could take over.
bool DownProtocolHttp::IsTooSlowForTheRestLocked(const Request& request, std::int64_t bytes,
                                                 std::int64_t missing) const {
    // Multiplied out, so a window without bytes divides by nothing. At 100,000 bytes in 10,000 ms
    // an hour brings 36,000,000: with 40,000,000 missing the link is too slow, with 30,000,000 it
    // is not.
    if (missing * progressWindowMs_ <= kLongestRestMs * bytes) return false;
    // If the budget itself cannot bring the rest in that time, changing the URL would gain
    // nothing. For 40,000,000 missing bytes, 10,000 per second is such a budget.
    if (budget_ && *budget_ >= 0 && *budget_ * kLongestRestMs / 1000 < missing) return false;
    return manager_.HasOtherEntry(request.url, request.address);
}

void DownProtocolHttp::Wake() {
    // Only the first wake since the last `OnWake` posts a job; later ones are covered by it.
    if (pendingWakes_.AddAndGet(1) == 1) Post(DownProtocolEventInfo::kWake, 0, 0);
}

// Carries out one plan: starts the new requests, removes the cancelled ones, and then checks
// whether the download is over. The first refused request ends the starting, and the ranges after
// it are left to a later plan.
void DownProtocolHttp::Step() {
    std::vector<ByteRange> ranges;
    std::vector<std::int64_t> cancels;
    scheduler_.Plan(ranges, cancels);
    bool refused = false;
    for (const ByteRange& range : ranges) {
        if (!StartRequest(range.offset, range.length)) {
            refused = true;
            break;
        }
    }
    for (const std::int64_t token : cancels) {
        RemoveStreamReply(token);
        DropRequest(token);
    }
    // Read after the starts and cancels, so it reflects the requests now running;
    // `ConnectionsLocked` uses it to find the connection that gets the focus share.
    focusToken_ = scheduler_.FocusRequest();

    // Chosen under the lock but posted after it, since `Post` locks `mutex_` too. A refusal is no
    // end while other requests run: when they finish, their wake plans again.
    std::optional<std::int32_t> end;
    {
        const std::lock_guard lock(mutex_);
        // A plan can count on a request that ends before this check: with
        // bytes still missing the download is not over, and the ended
        // request's wake plans again.
        if (running_ && requests_.empty() && (refused || !scheduler_.HasMissing())) {
            // Makes the end event come once per `Start`, however many wakes follow.
            running_ = false;
            end = refused ? DownProtocolEventInfo::kNoRequest : DownProtocolEventInfo::kFinished;
        }
    }
    if (end) Post(*end, 0, *end == DownProtocolEventInfo::kNoRequest ? 1 : 0);
}

// Issues one request for a range; a negative length means up to the end of the file. False means
// nothing is running for the range, and any records made for it are removed again.
bool DownProtocolHttp::StartRequest(std::int64_t offset, std::int64_t length) {
    if (!manager_.HasEntries() || length == 0) return false;
    // The token names this request in the list, the scheduler and the manager, and comes back as
    // `key` in the reply callbacks.
    const std::int64_t token = ++sequence_;
    const std::int64_t start = offset >= 1 && offset <= kHeadSlack ? 0 : offset;
    // `end` is inclusive, with -1 for the end of the file: 1000 bytes from 5000 end at 5999, but
    // in a file of 6000 bytes the same range gets -1.
    const std::int64_t end = length < 0 || start + length == fileSize_ ? -1 : start + length - 1;
    const bool wholeFile = start == 0 && end == -1;

    const bool httpProxy = network_.GetProxyType() == communicate::THttpProxy::kHttp;
    manager_.SetProxyFlag(httpProxy);
    if (manager_.IsAllFailed()) return false;
    const communicate::ConnectManager::CurrentUrl current = manager_.GetCurrentUrl();
    // Behind an HTTP proxy it is the proxy that connects to the server, so an entry bound to its
    // own address is refused.
    if (httpProxy && !current.address.empty()) return false;

    communicate::THttpStreamReply* reply = CreateStreamReply(wholeFile ? -1 : start, wholeFile ? -1 : end, token, 0);
    reply->SetAppHeaders(appHeaders_);
    // Recorded before the request goes: its head may arrive on the client's
    // thread before `HttpRequest` returns here.
    Request record;
    record.token = token;
    record.start = start;
    record.end = end;
    record.url = current.url;
    record.address = current.address;
    record.since = common::GetTickCount();
    {
        const std::lock_guard lock(mutex_);
        requests_.push_back(record);
    }
    scheduler_.AddRequest(token, start, length);
    manager_.AddConnectId(current.url, current.address, token);

    const communicate::HeaderList headers{{"User-Agent", UserAgent()}};
    const communicate::TConnectTarget target{current.value, current.address};
    const bool issued = network_.HttpRequest(current.url, reply, headers, &target);
    // Undone by hand rather than with `DropRequest`, which would post a wake: `Step` learns of the
    // refusal from the result.
    if (!issued) {
        RemoveStreamReply(token);
        {
            const std::lock_guard lock(mutex_);
            std::erase_if(requests_, [&](const Request& r) { return r.token == token; });
        }
        scheduler_.RemoveRequest(token);
        manager_.SetUrlState(current.url, current.address, 0);
        TellObserver(UrlObserver::kFailed, record);
    }
    reply->Release();
    return issued;
}

// Changes a request under the lock and returns a copy, so callers go on without holding it. No
// value means the request was dropped, which is how late callbacks find out. `update` must not
// take `mutex_`.
template <class Update>
std::optional<DownProtocolHttp::Request> DownProtocolHttp::UpdateRequest(std::int64_t token, Update update) {
    const std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(requests_.begin(), requests_.end(), [&](const Request& r) { return r.token == token; });
    if (found == requests_.end()) return std::nullopt;
    update(*found);
    return *found;
}

// The last byte of the request, inclusive: an open end in a file of 1000 bytes gives 999. It needs
// a known file size, as 0 would give -1.
std::int64_t DownProtocolHttp::EndOf(const Request& request) const {
    return request.end == -1 ? fileSize_ - 1 : request.end;
}

// Adds a "host@address," piece to the request's trail and passes the whole trail to the manager.
// An empty host adds nothing, and a connection id of 0 keeps the one already known.
void DownProtocolHttp::AppendTrail(std::int64_t token, const communicate::TextList& hostAndAddress,
                                   std::int64_t connectionId) {
    const std::string host = hostAndAddress.empty() ? std::string() : hostAndAddress[0];
    const std::string address = hostAndAddress.size() > 1 ? hostAndAddress[1] : std::string();
    const std::optional<Request> request = UpdateRequest(token, [&](Request& r) {
        if (!host.empty()) r.trail += host + "@" + address + ",";
        if (connectionId != 0) r.connectionId = connectionId;
    });
    if (request) manager_.SetEntryTrail(request->url, request->address, request->trail);
}

// Decides whether a reply may deliver data. The connection id is recorded first, because
// `ApplyQuotas` below finds the connection through it.
std::int32_t DownProtocolHttp::OnReplyHead(std::int64_t requestId, std::int32_t clientError, std::int32_t status,
                                           std::int64_t contentLength, std::int64_t totalLength,
                                           const communicate::HeaderList& headers,
                                           const communicate::TextList& hostAndAddress, std::int64_t key,
                                           bool& remove) {
    AppendTrail(key, hostAndAddress, requestId);
    const std::optional<Request> request = UpdateRequest(key, [](Request&) {});
    if (!request) {
        remove = true;
        return -1;
    }
    // Must come before `CheckHead`, which would report the 416 as a failure of the URL.
    if (IsPastTheRecordedEnd(*request, clientError, status)) {
        std::int64_t unknown = 0;
        // Fills in the size only while it is unknown. A start at 5000 answered with 416 makes the
        // size 5000, so nothing is left to fetch after it.
        if (fileSize_.compare_exchange_strong(unknown, request->start)) scheduler_.SetFileSize(request->start);
        Post(DownProtocolEventInfo::kFileSize, fileSize_, 0);
        DropRequest(key);
        remove = true;
        return -1;
    }
    const std::int32_t code = CheckHead(*request, clientError, status, contentLength, totalLength, headers);
    if (code != 0) {
        ReportFailure(key, kProtocolFailure, code);
        DropRequest(key);
        remove = true;
        return -1;
    }
    // The waiting time for the head ends here and the first progress window begins; a further head
    // for the same request does not restart it.
    UpdateRequest(key, [](Request& r) {
        if (r.progress != Progress::kAwaitingHead) return;
        r.progress = Progress::kReading;
        r.since = common::GetTickCount();
        r.windowBytes = 0;
    });
    // A budget shared before this head could not reach the connection, which
    // would read unpaced until the next one: a fast server hands over a whole
    // file in that time.
    ApplyQuotas(requestId);
    Post(DownProtocolEventInfo::kFileSize, fileSize_, 0);
    return 0;
}

// Holds only for the open-ended request at the offset the download started from, with the size
// still unknown. In other cases a 416 says nothing about where the file ends.
bool DownProtocolHttp::IsPastTheRecordedEnd(const Request& request, std::int32_t clientError,
                                            std::int32_t status) const {
    return clientError == 0 && status == kRangeNotSatisfiable && fileSize_ == 0 && request.start > 0 &&
           request.start == startOffset_ && request.end == -1;
}

// Returns 0 for a usable head, otherwise the code to report. Client errors are judged first, since
// without a reply the status has no meaning; a status outside 200 to 299 is its own code, such as
// 404.
std::int32_t DownProtocolHttp::CheckHead(const Request& request, std::int32_t clientError, std::int32_t status,
                                         std::int64_t contentLength, std::int64_t totalLength,
                                         const communicate::HeaderList& headers) {
    if (clientError == kNotIssued) return kNotIssuedCode;
    if (clientError == kUnresolved) return kClientErrorCode;
    if (clientError != 0) return kBrokenCode;
    if (status < 200 || status > 299) return status;
    std::int64_t bodyFileSize = 0;
    // A 200 carries the whole file, so its content length is the file size; a 206 carries a part
    // and names the size in its total. A success without that number is refused with its status as
    // the code.
    if (status == 200 && contentLength > 0) {
        bodyFileSize = contentLength;
    } else if (status == 206 && totalLength > 0) {
        bodyFileSize = totalLength;
    } else {
        return status;
    }
    std::int64_t unknown = 0;
    // The first head sets the size if it was unknown; each later one must agree with it below, so
    // parts of different files are not mixed.
    if (fileSize_.compare_exchange_strong(unknown, bodyFileSize)) scheduler_.SetFileSize(bodyFileSize);

    if (status == 200 && !(request.start == 0 && request.end == -1)) return kWholeFileCode;
    // The body must end where the request ends: from 5000 to 5999 it needs a content length of
    // 1000, as 5000 + 1000 = 5999 + 1.
    if (bodyFileSize != fileSize_ || request.start + contentLength != EndOf(request) + 1) return kMismatchCode;
    if (!extension_.empty()) {
        for (const auto& [name, value] : headers) {
            if (ToLower(name) == "content-type" && !IsContentTypeAccepted(extension_, value)) return kContentTypeCode;
        }
    }
    return 0;
}

// `position` counts from the start of the request, not of the file. A positive length brings data,
// 0 marks the end of the body, and a negative one means the transfer broke.
std::int32_t DownProtocolHttp::OnReplyData(std::int64_t position, const std::uint8_t* data, std::int32_t length,
                                           std::int64_t /*totalLength*/, std::int64_t /*requestId*/, std::int64_t key,
                                           bool& remove) {
    const bool first = position == 0 && length > 0;
    bool firstReport = false;
    // `reported` lets the observer hear of the first data once per request, even if position 0
    // comes again.
    const std::optional<Request> request = UpdateRequest(key, [&](Request& r) {
        firstReport = first && !r.reported;
        if (first) r.reported = true;
        if (length > 0) r.windowBytes += length;
    });
    if (!request) {
        remove = true;
        return -1;
    }
    if (length < 0) {
        TellObserver(UrlObserver::kFailed, *request);
        ReportFailure(key, kConnectionFailure, kTransferBrokeCode);
        DropRequest(key);
        remove = true;
        return -1;
    }
    if (length == 0) {
        // At the end, `position` is the number of bytes received: for 5000 to 5999 only 1000 is
        // complete, and less counts as a broken reply.
        if (request->start + position == EndOf(*request) + 1) {
            manager_.ClearFailures(request->url, request->address);
        } else {
            TellObserver(UrlObserver::kFailed, *request);
            ReportFailure(key, kProtocolFailure, kBrokenCode);
        }
        DropRequest(key);
        remove = true;
        return -1;
    }
    if (first) manager_.SetUrlState(request->url, request->address, 1);
    if (firstReport) TellObserver(UrlObserver::kFirstData, *request);
    const std::int64_t offset = request->start + position;
    const ReceivedBlocks::Appended appended = blocks_.Append(DataBuffer::Make(offset, data, length), kMaxHeldBytes);
    // Posted only when the list was empty, so the task gets one event for a run of blocks rather
    // than one per block.
    if (appended.wasEmpty) Post(DownProtocolEventInfo::kDataReady, 0, 0);
    // A writer slower than the network (a slow disk, a network share) would
    // otherwise let the whole file pile up here.
    if (appended.pause) ApplyQuotas(std::nullopt);
    // Asked after the block is queued, so the bytes that complete a request are kept.
    if (scheduler_.OnData(key, offset, length)) {
        DropRequest(key);
        remove = true;
        return -1;
    }
    return kCarryOn;
}

// Often the request is already gone by now; then no record is found and the call still posts a
// wake.
void DownProtocolHttp::OnReplyClose(std::int64_t key) { DropRequest(key); }

void DownProtocolHttp::OnRequestHeaders(std::int64_t /*requestId*/, const std::string& /*url*/,
                                        communicate::HeaderList& headers, const communicate::TextList& hostAndAddress,
                                        std::int64_t key) {
    AppendTrail(key, hostAndAddress, 0);
    headers.emplace_back("User-Agent", UserAgent());
}

// Records a failure against the request's URL. The task hears of it only when every entry has
// failed; before that, the wake from the caller's `DropRequest` leads to another try.
void DownProtocolHttp::ReportFailure(std::int64_t token, std::int32_t type, std::int32_t code) {
    // Without a network no URL is to blame: none is reported as failed, and the task gets the
    // offline code at once.
    if (!network_.IsOnline()) {
        manager_.SetErrorCode(token, DownProtocolEventInfo::kOfflineCode);
        Post(kConnectionFailure, 0, DownProtocolEventInfo::kOfflineCode);
        return;
    }
    manager_.SetErrorCode(token, code);
    manager_.SetProxyFlag(network_.GetProxyType() == communicate::THttpProxy::kHttp);
    if (IsConnectionFailure(type, code)) {
        manager_.ReportConnectFail(token);
    } else {
        manager_.ReportFail(token);
    }
    if (manager_.IsAllFailed()) Post(type, 0, code);
}

// Ends a request's bookkeeping and asks for a new plan. The record is erased before the quota is
// lifted, so the resumed connection finds no owner in `OnReplyData` and is removed.
void DownProtocolHttp::DropRequest(std::int64_t token) {
    std::int64_t connectionId = 0;
    {
        const std::lock_guard lock(mutex_);
        std::erase_if(requests_, [&](const Request& r) {
            if (r.token != token) return false;
            connectionId = r.connectionId;
            return true;
        });
    }
    // A paused connection would never read again to learn that its request
    // is gone: it reads, finds no owner and ends.
    if (connectionId != 0) network_.SetRecvQuota(connectionId, -1);
    scheduler_.RemoveRequest(token);
    Wake();
}

// Never call it with `mutex_` held. The code travels inside the statistics, not in `value2`, which
// stays 0.
void DownProtocolHttp::Post(std::int32_t type, std::int64_t value, std::int32_t code) {
    DownProtocolEventInfo event{type, value, 0, "", nullptr};
    // Data and wake events are frequent and carry no result, so they go without statistics.
    if (type != DownProtocolEventInfo::kDataReady && type != DownProtocolEventInfo::kWake) {
        DownProtocolStatistics statistics = MakeExtraInfo(code);
        event.statName = std::move(statistics.name);
        event.statData = std::move(statistics.data);
    }
    std::weak_ptr<DownProtocolCallback> callback;
    {
        const std::lock_guard lock(mutex_);
        callback = callback_;
    }
    PostProtocolEvent(executor_, std::move(callback), std::move(event));
}

DownProtocolStatistics DownProtocolHttp::MakeExtraInfo(std::int32_t code) const {
    return {kHttpStatisticsName, std::make_shared<HttpStatistics>(CollectHttpStatistics(manager_, code))};
}

// The observer is called outside the lock, so it may call back into this object; the shared
// pointer keeps it alive meanwhile. Without an observer nothing happens.
void DownProtocolHttp::TellObserver(std::int32_t result, const Request& request) {
    std::shared_ptr<UrlObserver> observer;
    {
        const std::lock_guard lock(mutex_);
        observer = observer_.lock();
    }
    if (observer) observer->OnUrlResult(result, request.url, request.address);
}

}  // namespace engine
