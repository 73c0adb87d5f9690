// Remote mode of a video source: the replies of its upstream downloads.
// Each runs under the reply registry's mutex, on the HTTP client's thread.
#include "engine/mvproxy/MVSource.h"
#include "engine/net/http/THttpStreamReply.h"

#include <algorithm>

namespace {

constexpr std::int32_t kOk = 200;
constexpr std::int32_t kPartial = 206;
constexpr std::int32_t kStop = -1;

}  // namespace

std::int32_t MVSource::OnReplyHead(std::int64_t, std::int32_t clientError, std::int32_t status,
                                   std::int64_t contentLength, std::int64_t totalLength, const communicate::HeaderList&,
                                   const communicate::TextList&, std::int64_t key, bool& remove) {
    const auto id = static_cast<std::uint64_t>(key);
    RangeFetch fetch;
    {
        const std::lock_guard lock(fetchMutex_);
        const auto found = std::ranges::find(fetches_, id, &RangeFetch::id);
        if (found == fetches_.end()) {
            remove = true;
            return kStop;
        }
        fetch = *found;
    }
    if (clientError != 0 || status < 200 || status > 299) {
        {
            const std::lock_guard lock(streamMutex_);
            if (cacheFile_) cacheFile_->Flush();
        }
        return EndFetch(id, Jump::kNo, remove);
    }
    const std::int64_t known = size_.load();
    if (known > 0) {
        // A file that changed size upstream is another file: nothing cached
        // of it can be served with it.
        if ((status == kOk && contentLength >= 0 && contentLength != known) ||
            (status == kPartial && totalLength >= 0 && totalLength != known)) {
            state_.store(State::kSizeMismatch);
            return EndFetch(id, Jump::kYes, remove);
        }
    }
    // Told to the requests once the cache can take the bytes: a request
    // that cannot be served from it is sent upstream before any head.
    bool learnt = false;
    if (known <= 0) {
        const std::int64_t told = status == kOk && fetch.start == -1 ? contentLength
                                  : status == kPartial               ? totalLength
                                                                     : 0;
        learnt = told > 0;
        if (learnt) size_.store(told);
    }
    const std::int64_t size = size_.load();
    bool matches = false;
    if (status == kPartial) {
        const std::int64_t last = fetch.end >= 0 ? fetch.end : totalLength - 1;
        matches =
            totalLength > 0 && last < totalLength && contentLength == last - std::max<std::int64_t>(fetch.start, 0) + 1;
    } else if (status == kOk) {
        matches = fetch.start == -1 && size > 0 && contentLength == size;
    }
    if (!matches) {
        if (learnt) NotifyFileSize();
        return EndFetch(id, Jump::kNo, remove);
    }
    bool opened = true;
    {
        const std::lock_guard lock(streamMutex_);
        opened = cacheFile_ || OpenCacheForWriting();
        if (opened) WriteInfo();
    }
    if (!opened) {
        NotifyRange(-1, kBadGateway);
        state_.store(State::kCacheUnopenable);
        return EndFetch(id, Jump::kYes, remove);
    }
    if (learnt) NotifyFileSize();
    const std::lock_guard lock(fetchMutex_);
    failures_ = 0;
    backOffStart_ = 0;
    backOffLength_ = 0;
    return 0;
}

std::int32_t MVSource::EndFetch(std::uint64_t id, Jump jump, bool& remove) {
    remove = true;
    AddFailure(jump);
    RemoveFetch(id);
    return kStop;
}

std::int32_t MVSource::OnReplyData(std::int64_t, const std::uint8_t* data, std::int32_t length, std::int64_t,
                                   std::int64_t, std::int64_t key, bool& remove) {
    const auto id = static_cast<std::uint64_t>(key);
    remove = true;
    if (length <= 0) {
        if (length < 0) AddFailure(Jump::kNo);
        {
            const std::lock_guard lock(streamMutex_);
            WriteInfo();
        }
        RemoveFetch(id);
        return kStop;
    }
    profile_->OnBytesReceived(static_cast<std::uint64_t>(length));
    const std::int64_t size = size_.load();
    std::int64_t position = 0;
    std::int64_t first = 0;
    std::int64_t last = -1;
    {
        const std::lock_guard lock(fetchMutex_);
        const auto found = std::ranges::find(fetches_, id, &RangeFetch::id);
        if (found == fetches_.end()) return kStop;
        position = found->Position();
        found->received += length;
        first = std::max<std::int64_t>(found->start, 0);
        last = found->Last(size);
    }
    // Bytes past what the fetch asked for belong to no request and would
    // land past the file's end.
    if (last >= 0 && position + length > last + 1) return EndFetch(id, Jump::kNo, remove);
    bool written = false;
    {
        const std::lock_guard lock(streamMutex_);
        written = WriteData(position, data, length);
    }
    if (!written) {
        // Nothing is claimed that is not on disk; the player goes to the
        // remote address instead.
        NotifyRange(-1, kBadGateway);
        state_.store(State::kCacheUnopenable);
        return EndFetch(id, Jump::kYes, remove);
    }
    NotifyRange(position, length);
    if (IsFetchUseful(first, position + length, last)) {
        remove = false;
        return communicate::THttpStreamReply::kKeepLimit;
    }
    RemoveFetch(id);
    return kStop;
}

void MVSource::OnReplyClose(std::int64_t key) { RemoveFetch(static_cast<std::uint64_t>(key)); }

void MVSource::OnRequestHeaders(std::int64_t, const std::string&, communicate::HeaderList& headers,
                                const communicate::TextList&, std::int64_t) {
    profile_->AddRequestHeaders(&headers);
}
