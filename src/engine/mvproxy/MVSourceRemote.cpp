// Remote mode of a video source: its requests, its cache file with the side
// file beside it, what it downloads next, and the failures it counts.
#include "engine/download/stream/InfoFile.h"
#include "engine/download/task/TaskClock.h"
#include "engine/mvproxy/MVSource.h"
#include "engine/net/common/FileSystem.h"
#include "engine/net/common/TickCount.h"
#include "engine/net/network/Network.h"

#include <fcntl.h>

#include <algorithm>

namespace {

constexpr const char* kInfoSuffix = ".info";

}  // namespace

void MVSource::QueueRemote(std::unique_ptr<SourceRequest> request) {
    const std::uint64_t id = request->id;
    if (IsFailed()) {
        proxy_.OnRangeReady(id, -1, kBadGateway);
        return;
    }
    LoadFromCache(true);
    const std::int64_t size = size_.load();
    if (size > 0) proxy_.OnFileSize(id, size);
    if (size > 0 && request->First() >= size) {
        proxy_.OnRangeReady(id, -1, kRangeNotSatisfiable);
        return;
    }
    // An end past the file is cut to it, as a range answer does.
    if (size > 0 && request->end >= size) request->end = size - 1;
    const std::int64_t first = request->First();
    const std::int64_t last = LastWanted(*request);
    std::vector<engine::ByteRange> covered;
    {
        // Listed before the held bytes are looked up: a piece written
        // meanwhile reaches it as a report of its own.
        const std::lock_guard lock(requestMutex_);
        pending_[id] = std::move(request);
        if (last >= first) {
            const std::lock_guard streamLock(streamMutex_);
            downloaded_.GetCovered(first, last - first + 1, covered);
        }
        const std::lock_guard fetchLock(fetchMutex_);
        changed_ = true;
    }
    for (const engine::ByteRange& range : covered) proxy_.OnRangeReady(id, range.offset, range.length);
    Schedule();
}

std::int64_t MVSource::LastWanted(const SourceRequest& request) const {
    const std::int64_t size = size_.load();
    if (request.end >= 0) return size > 0 ? std::min(request.end, size - 1) : request.end;
    return size > 0 ? size - 1 : -1;
}

bool MVSource::LoadFromCache(bool touch) {
    {
        const std::lock_guard lock(streamMutex_);
        if (cacheFile_) return true;
    }
    contiguous_.store(0);
    if (touch) state_.store(State::kNormal);
    const engine::InfoFile info(cachePath_, kInfoSuffix);
    std::vector<engine::ByteRange> ranges;
    std::int64_t recorded = 0;
    if (!info.Read(ranges, recorded)) return false;

    const std::lock_guard lock(streamMutex_);
    if (cacheFile_) return true;
    auto file = std::make_unique<common::File>(cachePath_, false, false);
    std::int64_t rangesEnd = 0;
    for (const engine::ByteRange& range : ranges) rangesEnd = std::max(rangesEnd, range.offset + range.length);
    const std::int64_t length = file->IsOpen() ? file->GetSize() : -1;
    // A side file that claims bytes the cache file lacks, or a cache file
    // longer than the file it holds, is not to be trusted.
    if (length < 0 || length > recorded || length < rangesEnd) {
        info.Remove();
        return false;
    }
    engine::RangeSet held;
    for (const engine::ByteRange& range : ranges) held.Add(range.offset, range.length);
    size_.store(recorded);
    contiguous_.store(held.ContinuousLength(0));
    if (touch) {
        common::TouchFile(cachePath_);
        AdoptCacheFile(std::move(file));
        downloaded_ = std::move(held);
    }
    return true;
}

bool MVSource::IsComplete() {
    if (mode_ != Mode::kRemote) return false;
    LoadFromCache(false);
    const std::int64_t size = size_.load();
    return size > 0 && common::PathExists(cachePath_) && contiguous_.load() == size;
}

bool MVSource::HasCachedData() const {
    const std::lock_guard lock(streamMutex_);
    return !downloaded_.Empty();
}

bool MVSource::IsFailed() const {
    const std::lock_guard lock(fetchMutex_);
    return failures_ >= kFailureLimit;
}

void MVSource::ResetState() {
    state_.store(State::kNormal);
    const std::lock_guard lock(fetchMutex_);
    failures_ = 0;
    backOffStart_ = 0;
    backOffLength_ = 0;
}

void MVSource::Schedule() {
    if (IsFailed()) {
        NotifyRange(-1, kBadGateway);
        return;
    }
    if (!CanStartFetch()) return;
    if (const auto gap = FindNextGap()) StartFetch(gap->first, gap->second);
}

bool MVSource::CanStartFetch() {
    if (!network_->IsOnline()) return false;
    std::size_t pending = 0;
    {
        const std::lock_guard lock(requestMutex_);
        pending = pending_.size();
    }
    const std::lock_guard lock(fetchMutex_);
    if (backOffLength_ > 0 && common::GetTickCount() - backOffStart_ < backOffLength_) return false;
    if (fetches_.size() >= pending || !changed_) return false;
    changed_ = false;
    return true;
}

std::optional<std::pair<std::int64_t, std::int64_t>> MVSource::FindNextGap() {
    const std::int64_t size = size_.load();
    const std::lock_guard lock(requestMutex_);
    for (const auto& [id, request] : pending_) {
        std::int64_t first = request->First();
        std::int64_t last = LastWanted(*request);
        if (last != -1) {
            if (last < first) continue;
            std::vector<engine::ByteRange> missing;
            {
                const std::lock_guard streamLock(streamMutex_);
                if (!downloaded_.GetMissing(first, last - first + 1, missing)) continue;
            }
            first = missing.front().offset;
            last = first + missing.front().length - 1;
        }
        {
            const std::lock_guard fetchLock(fetchMutex_);
            if (IsGapCovered(first)) continue;
        }
        if (first != 0) return std::pair{first, last};
        // From the start to the end: the whole file, without a Range, so an
        // unknown size is learnt from the answer.
        if (last == -1 || last + 1 == size) return std::pair{std::int64_t{-1}, std::int64_t{-1}};
        return std::pair{std::int64_t{0}, last};
    }
    return std::nullopt;
}

bool MVSource::IsGapCovered(std::int64_t offset) const {
    const std::int64_t size = size_.load();
    for (const RangeFetch& fetch : fetches_) {
        if (size <= 0) return true;
        const std::int64_t first = std::max<std::int64_t>(fetch.start, 0);
        if (first <= offset && offset <= fetch.Last(size) && fetch.Position() >= offset - kReachBytes) return true;
    }
    return false;
}

void MVSource::StartFetch(std::int64_t start, std::int64_t end) {
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(fetchMutex_);
        id = ++lastFetchId_;
        fetches_.push_back({start, end, id, 0});
    }
    communicate::THttpStreamReply* reply = CreateStreamReply(start, end, static_cast<std::int64_t>(id), 0);
    reply->SetAppHeaders(true);
    communicate::HeaderList headers;
    profile_->AddRequestHeaders(&headers);
    const bool issued = network_->HttpRequest(GetUrl(), reply, headers, nullptr);
    // Its token goes first, so the release below reaches nothing here.
    if (!issued) RemoveStreamReply(static_cast<std::int64_t>(id));
    reply->Release();
    if (issued) return;
    RemoveFetch(id);
    AddFailure(Jump::kYes);
}

void MVSource::RemoveFetch(std::uint64_t id) {
    const std::lock_guard lock(fetchMutex_);
    std::erase_if(fetches_, [id](const RangeFetch& fetch) { return fetch.id == id; });
    changed_ = true;
}

bool MVSource::IsFetchUseful(std::int64_t first, std::int64_t position, std::int64_t last) const {
    if (size_.load() <= 0) return true;
    const std::lock_guard lock(requestMutex_);
    for (const auto& [id, request] : pending_) {
        const std::int64_t from = request->First();
        const std::int64_t to = LastWanted(*request);
        if (to == -1 || to < from) continue;
        std::vector<engine::ByteRange> missing;
        {
            const std::lock_guard streamLock(streamMutex_);
            downloaded_.GetMissing(from, to - from + 1, missing);
        }
        for (const engine::ByteRange& gap : missing) {
            if (first <= gap.offset && gap.offset <= last && gap.offset <= position + kReachBytes) return true;
        }
    }
    return false;
}

void MVSource::AddFailure(Jump jump) {
    const bool online = network_->IsOnline();
    const std::lock_guard lock(fetchMutex_);
    std::int32_t count = failures_;
    if (jump == Jump::kYes) count = std::max(count, kFailureLimit);
    ++count;
    if (!online) {
        count = 0;
    } else if (count >= kFailureLimit) {
        State normal = State::kNormal;
        state_.compare_exchange_strong(normal, State::kFailed);
    }
    failures_ = count;
    if (count <= 0) {
        backOffStart_ = 0;
        backOffLength_ = 0;
    } else {
        backOffLength_ = static_cast<std::uint32_t>(count) * kBackOffStepMs;
        backOffStart_ = engine::TaskNow();
    }
}

bool MVSource::OpenCacheForWriting() {
    auto file = std::make_unique<common::File>(cachePath_, false, true);
    if (!file->IsOpen()) return false;
    AdoptCacheFile(std::move(file));
    downloaded_.Clear();
    contiguous_.store(0);
    return true;
}

bool MVSource::WriteData(std::int64_t position, const std::uint8_t* data, std::int32_t length) {
    if (!cacheFile_) return false;
    // Flushed at once, so that a full disk shows here and not as bytes the
    // side file claims but the file lacks.
    if (cacheFile_->SeekTo(position) != position || cacheFile_->Write(data, length) != length || !cacheFile_->Flush()) {
        return false;
    }
    if (infoStart_ == 0) infoStart_ = engine::TaskNow();
    downloaded_.Add(position, length);
    contiguous_.store(downloaded_.ContinuousLength(0));
    return true;
}

void MVSource::WriteInfo() {
    infoStart_ = 0;
    const std::int64_t size = size_.load();
    if (size <= 0 || !cacheFile_) return;
    cacheFile_->Flush();
    engine::InfoFile info(cachePath_, kInfoSuffix);
    info.SetFileSize(size);
    std::vector<engine::ByteRange> ranges;
    downloaded_.ToVector(ranges);
    // Before the first bytes there is nothing to lose, and the sync would
    // hold the answer's head until the disk's whole backlog is written
    // (120 ms after a large file on ext4).
    info.Write(ranges, ranges.empty() ? engine::InfoFile::Sync::kNo : engine::InfoFile::Sync::kYes);
}

void MVSource::AdoptCacheFile(std::unique_ptr<common::File> file) {
    cacheFile_ = std::move(file);
    cacheReader_ = std::make_shared<const plat::FileDescriptor>(::open(cachePath_.c_str(), O_RDONLY | O_CLOEXEC));
}

void MVSource::CloseFile() {
    cacheFile_.reset();
    cacheReader_.reset();
    downloaded_.Clear();
    contiguous_.store(0);
    infoStart_ = 0;
}

void MVSource::TickRemote() {
    Schedule();
    const std::lock_guard lock(streamMutex_);
    if (infoStart_ != 0 && common::GetTickCount() - infoStart_ >= kInfoIntervalMs) WriteInfo();
}

std::int32_t MVSource::ReadRemote(std::int64_t offset, std::uint8_t* buffer, std::int32_t length) {
    const std::lock_guard lock(streamMutex_);
    if (!cacheFile_) return -1;
    const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(length, downloaded_.ContinuousLength(offset)));
    if (wanted < 1) return -1;
    const std::int32_t read = cacheFile_->SeekTo(offset) == offset ? cacheFile_->Read(buffer, wanted) : -1;
    // Bytes the record holds but the file does not give: neither can be
    // trusted any longer, and the record is not written over the side file.
    if (read < wanted) {
        CloseFile();
        return -1;
    }
    return read;
}

plat::FileSpan MVSource::ShareRemote(std::int64_t offset, std::int32_t length) {
    const std::lock_guard lock(streamMutex_);
    if (!cacheReader_ || !cacheReader_->valid()) return {};
    const std::int64_t wanted = std::min<std::int64_t>(length, downloaded_.ContinuousLength(offset));
    if (wanted < 1) return {};
    // The span holds the file open: the cache may be closed while it still
    // waits to be sent. Written bytes are flushed as they come, so the file
    // holds every byte that downloaded claims.
    return {cacheReader_, offset, wanted};
}
