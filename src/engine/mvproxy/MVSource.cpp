/*
 * Serves one key's requests from a download stream and passes remote-mode work to the remote
 * functions. In stream mode a new request goes through `Queue`: into `pending_` when a stream is
 * held, into `waiting_` when one must still be made. `Tick` does the rest in a fixed order: it
 * polls or makes the stream, queues the waiting requests again, reports the size and newly ready
 * bytes to the proxy, and times idleness. The proxy then fetches the bytes with `Share` or `Read`,
 * whose end positions the next tick looks at.
 */
#include "engine/mvproxy/MVSource.h"

#include "engine/download/task/TaskClock.h"
#include "engine/net/common/TickCount.h"
#include "engine/net/common/ToLower.h"

namespace {

constexpr std::int32_t kStreamDownloading = 0;
constexpr std::int32_t kStreamComplete = 1;

}  // namespace

MVSource::MVSource(std::string key, StreamFactory factory, IMVDataExchange& proxy)
    : mode_(Mode::kStream), key_(std::move(key)), proxy_(proxy), factory_(std::move(factory)) {}

MVSource::MVSource(communicate::Network& network, std::string url, std::string key, std::string cachePath,
                   IMVDataExchange& proxy, IMVProxyProfile& profile)
    : mode_(Mode::kRemote),
      network_(&network),
      profile_(&profile),
      key_(std::move(key)),
      cachePath_(std::move(cachePath)),
      proxy_(proxy),
      url_(std::move(url)) {}

MVSource::~MVSource() {
    // Done before the stream lock is taken, because the reply registry's lock comes first in the
    // lock order.
    RemoveAllStreamReplies();
    // What arrived since the last side-file write is kept for the next run.
    const std::lock_guard lock(streamMutex_);
    WriteInfo();
}

void MVSource::SetStreamFactory(StreamFactory factory) {
    const std::lock_guard lock(streamMutex_);
    stream_.reset();
    factory_ = std::move(factory);
    // `PollStream` compares this count, so a stream that the old factory is still making is
    // dropped when it arrives.
    ++factoryGeneration_;
}

void MVSource::AddRequest(std::uint64_t id, std::int64_t start, std::int64_t end) {
    if (mode_ == Mode::kRemote) {
        QueueRemote(std::make_unique<SourceRequest>(SourceRequest{id, start, end, 0}));
        return;
    }
    Queue(std::make_unique<SourceRequest>(SourceRequest{id, start, end, 0}));
}

// The outcome is settled under the stream lock but acted on after its release: the proxy must not
// be called with that lock held, nor the request lock taken.
void MVSource::Queue(std::unique_ptr<SourceRequest> request) {
    enum class Outcome { kHandled, kFailed, kWaiting } outcome = Outcome::kWaiting;
    std::int64_t available = 0;
    {
        const std::lock_guard lock(streamMutex_);
        // A new request stops the idle timer, so the next idle spell is timed from its own start.
        idleStart_ = 0;
        idleTimeout_ = 0;
        if (stream_) {
            stream_->AddReadRange(request->First(), request->WantedLength());
            available = stream_->GetAvailable(request->First());
            outcome = Outcome::kHandled;
        } else if (!factory_) {
            outcome = Outcome::kFailed;
        }
    }
    const std::uint64_t id = request->id;
    switch (outcome) {
        case Outcome::kFailed: proxy_.OnRangeReady(id, -1, kBadGateway); return;
        case Outcome::kHandled: {
            // A size of 0 is not known yet. The request then hears it from `NotifyFileSize`, once
            // a tick has learned it.
            const std::int64_t size = size_.load();
            if (size > 0) proxy_.OnFileSize(id, size);
            if (available > 0) proxy_.OnRangeReady(id, request->First(), available);
            // `ReportGrowth` compares with this value, so what was just reported is not reported
            // again.
            request->reported = available;
            const std::lock_guard lock(requestMutex_);
            pending_[id] = std::move(request);
            return;
        }
        case Outcome::kWaiting: {
            const std::lock_guard lock(requestMutex_);
            waiting_.push_back(std::move(request));
            return;
        }
    }
}

void MVSource::EndRequest(std::uint64_t id) {
    std::unique_ptr<SourceRequest> ended;
    {
        const std::lock_guard lock(requestMutex_);
        // One still waiting for a stream asked the stream for nothing yet;
        // left here, the next stream would be asked for it and keep it.
        if (std::erase_if(waiting_, [id](const auto& request) { return request->id == id; }) > 0) return;
        const auto found = pending_.find(id);
        // An unknown id is normal here: a failure has already taken the request out in
        // `NotifyRange`.
        if (found == pending_.end()) return;
        ended = std::move(found->second);
        pending_.erase(found);
    }
    const std::lock_guard lock(streamMutex_);
    // Takes back the range that `Queue` added, so both calls must name the same first byte and
    // length.
    if (stream_) stream_->RemoveReadRange(ended->First(), ended->WantedLength());
}

void MVSource::Tick() {
    if (mode_ == Mode::kRemote) {
        TickRemote();
        return;
    }
    const Poll poll = PollStream();
    if (poll.failed) {
        // Requests in `waiting_` are failed here one by one; `NotifyRange` covers those in
        // `pending_` alone.
        for (const auto& request : TakeWaiting()) proxy_.OnRangeReady(request->id, -1, kBadGateway);
        NotifyRange(-1, kBadGateway);
    } else if (poll.changed) {
        // `TakeWaiting` has emptied the list first, so `Queue` may put a request back into it, as
        // it does when the stream was let go in between, without disturbing this loop.
        for (auto& request : TakeWaiting()) Queue(std::move(request));
    }
    // The size is taken once. This follows the queueing above, so that requests just moved to
    // `pending_` hear of it too.
    if (size_.load() == 0 && poll.newSize > 0) {
        size_.store(poll.newSize);
        NotifyFileSize();
    }
    ReportGrowth(size_.load());
    std::vector<std::int64_t> ends;
    {
        const std::lock_guard lock(streamMutex_);
        ends.swap(readEnds_);
    }
    // `ReportGrowth` measures from a request's first byte; this reports what is ready right behind
    // a read. A read of 131072 bytes at 0 leaves the end 131072, and bytes available from there go
    // to the requests that overlap them.
    for (const std::int64_t end : ends) {
        std::int64_t available = 0;
        {
            const std::lock_guard lock(streamMutex_);
            if (stream_) available = stream_->GetAvailable(end);
        }
        if (available > 0) NotifyRange(end, available);
    }
    TimeIdle();
}

// Has three results: `failed`, `changed`, or neither when there is nothing to do yet. `changed` is
// set on every tick that finds a working stream, not just for a new one.
MVSource::Poll MVSource::PollStream() {
    Poll poll;
    // Looked up first, since the request lock may not be taken under the stream lock.
    bool nothingToServe = false;
    {
        const std::lock_guard lock(requestMutex_);
        nothingToServe = pending_.empty() && waiting_.empty();
    }
    StreamFactory factory;
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(streamMutex_);
        if (stream_) {
            const std::int32_t state = stream_->GetState();
            if (state != kStreamDownloading && state != kStreamComplete) {
                poll.failed = true;
            } else {
                poll.changed = true;
                poll.newSize = stream_->GetFileSize();
            }
            return poll;
        }
        if (!factory_) {
            poll.failed = true;
            return poll;
        }
        if (nothingToServe) return poll;
        // A copy, so that the factory runs without the lock and may be replaced meanwhile.
        factory = factory_;
        generation = factoryGeneration_;
    }
    auto [stream, available] = factory();
    if (!available) {
        poll.failed = true;
        return poll;
    }
    // Available but without a stream means not yet: the requests stay in `waiting_` and the next
    // tick asks again.
    if (!stream) return poll;
    const std::lock_guard lock(streamMutex_);
    // A factory handed over meanwhile makes this stream stale: the next tick
    // asks the new one.
    if (generation != factoryGeneration_ || stream_) return poll;
    poll.newSize = stream->GetFileSize();
    stream_ = std::move(stream);
    poll.changed = true;
    return poll;
}

std::vector<std::unique_ptr<SourceRequest>> MVSource::TakeWaiting() {
    const std::lock_guard lock(requestMutex_);
    return std::exchange(waiting_, {});
}

void MVSource::NotifyFileSize() {
    std::vector<std::uint64_t> ids;
    {
        const std::lock_guard lock(requestMutex_);
        // The ids are copied so that the proxy is called without the request lock. An id whose
        // request ends in between reaches nothing.
        for (const auto& [id, request] : pending_) ids.push_back(id);
    }
    const std::int64_t size = size_.load();
    for (const std::uint64_t id : ids) proxy_.OnFileSize(id, size);
}

void MVSource::ReportGrowth(std::int64_t size) {
    if (size <= 0) return;
    // Reported under the request lock so that an ended request hears nothing
    // more; the proxy's request lock comes after this one.
    const std::lock_guard lock(requestMutex_);
    for (auto& [id, request] : pending_) {
        // A request that starts right at the end, such as byte 1000 of a 1000-byte file, has
        // nothing to wait for.
        if (request->start >= 1 && request->First() == size) continue;
        std::int64_t available = 0;
        {
            const std::lock_guard streamLock(streamMutex_);
            if (stream_) available = stream_->GetAvailable(request->First());
        }
        // With 4096 bytes reported, another 4096 is skipped, while 8192 is reported as the whole
        // run from the first byte, not just the new part.
        if (available <= request->reported) continue;
        request->reported = available;
        proxy_.OnRangeReady(id, request->First(), available);
    }
}

void MVSource::NotifyRange(std::int64_t offset, std::int64_t value) {
    std::vector<Noted> noted;
    std::vector<std::unique_ptr<SourceRequest>> removed;
    {
        const std::lock_guard lock(requestMutex_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            const SourceRequest& request = *it->second;
            if (offset < 0) {
                noted.push_back({request.id, -1, value});
                // Moving the pointer leaves the object in place, so `request` stays valid and its
                // range can be taken back once the request lock is released.
                removed.push_back(std::move(it->second));
                it = pending_.erase(it);
                continue;
            }
            ++it;
            if (value <= 0) continue;
            // Cuts the ready bytes to what the request asked for. With 1000 bytes ready from 500
            // and a request for 1000-1999, `last` is 1499 and `first` 1000, so 500 bytes from 1000
            // are noted.
            std::int64_t first = offset;
            if (request.start >= 0 && request.start > first) first = request.start;
            std::int64_t last = offset + value - 1;
            if (request.end >= 0 && request.end < last) last = request.end;
            if (last >= first) noted.push_back({request.id, first, last - first + 1});
        }
    }
    if (!removed.empty()) {
        const std::lock_guard lock(streamMutex_);
        if (stream_)
            for (const auto& request : removed) stream_->RemoveReadRange(request->First(), request->WantedLength());
    }
    for (const Noted& each : noted) proxy_.OnRangeReady(each.id, each.offset, each.length);
}

// The first tick without pending requests starts the timer and a later one lets the stream go:
// after 30 minutes if a factory can make another, after 2 minutes if not. The choice is made when
// the timer starts.
void MVSource::TimeIdle() {
    {
        const std::lock_guard lock(requestMutex_);
        if (!pending_.empty()) return;
    }
    const std::lock_guard lock(streamMutex_);
    if (!stream_) return;
    if (idleStart_ == 0) {
        idleStart_ = engine::TaskNow();  // never 0, which marks a stopped timer
        idleTimeout_ = factory_ ? kIdleWithFactoryMs : kIdleWithoutFactoryMs;
        return;
    }
    if (common::GetTickCount() - idleStart_ < idleTimeout_) return;
    idleStart_ = 0;
    idleTimeout_ = 0;
    stream_.reset();
}

std::int32_t MVSource::Read(std::int64_t offset, std::uint8_t* buffer, std::int32_t length) {
    if (mode_ == Mode::kRemote) return ReadRemote(offset, buffer, length);
    const std::lock_guard lock(streamMutex_);
    if (!stream_) return -1;
    // Noted before the outcome is known, which does no harm: `Tick` reports an end only if bytes
    // are available there.
    readEnds_.push_back(offset + length);
    return stream_->Read(buffer, length, offset);
}

plat::FileSpan MVSource::Share(std::int64_t offset, std::int32_t length) {
    if (mode_ == Mode::kRemote) return ShareRemote(offset, length);
    const std::lock_guard lock(streamMutex_);
    if (!stream_) return {};
    plat::FileSpan span = stream_->ShareSpan(offset, length);
    // Without a valid span the caller falls back to `Read`, which notes the end itself; noting it
    // here too would report it twice.
    if (span.valid()) readEnds_.push_back(offset + length);
    return span;
}

bool MVSource::KeyEquals(const std::string& text) const { return EqualsNoCase(text, key_); }

std::size_t MVSource::GetRequestCount() const {
    const std::lock_guard lock(requestMutex_);
    // Requests still in `waiting_` are not counted.
    return pending_.size();
}

std::string MVSource::GetUrl() const {
    const std::lock_guard lock(addressMutex_);
    // Returned as a copy, because `SetUrl` may replace the string once the lock is released.
    return url_;
}

void MVSource::SetUrl(const std::string& url) {
    const std::lock_guard lock(addressMutex_);
    if (url_ != url) url_ = url;
}
