/*
 * Presents a list of part streams as one continuous file and tells an observer which parts its
 * readers need. Read picks the part that holds the offset, reads from its stream, and asks for a
 * stream when there is none; GetAvailable looks ahead across parts without changing the current
 * one. Timers and flags kept in each part limit how often the observer is called. Parts, the
 * current index and the override share one lock, while data notices from part streams go straight
 * to the readers' list. Once an override is set, state, available bytes and reads come from it.
 */
#include "engine/download/stream/HugeStream.h"

#include "engine/download/stream/HugeObserver.h"
#include "platform/runloop/Clock.h"

#include <algorithm>
#include <chrono>

namespace engine::stream_helper {

namespace {

constexpr std::int64_t kRequestIntervalNs = 100'000'000;
constexpr std::int64_t kStaleWindowNs = 1'000'000'000;
constexpr std::int64_t kSettledWindowNs = 10'000'000'000;
// Forward distance from the last reported position that a reader may cover before another seek is
// reported.
constexpr std::int64_t kSeekStep = 1 << 20;
constexpr std::int64_t kNearEndBytes = 10 << 20;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(plat::Clock::current()->now().time_since_epoch())
        .count();
}

}  // namespace

HugeStream::HugeStream(std::int64_t totalSize, const std::vector<SliceInfo>& slices,
                       std::shared_ptr<HugeObserver> observer)
    : observer_(std::move(observer)), totalSize_(totalSize) {
    SetSlices(totalSize, slices);
}

HugeStream::HugeStream(std::int64_t totalSize, std::vector<StreamAutoPtr<NetStreamObject>> streams)
    : totalSize_(totalSize) {
    // Parts lie end to end: streams of 100 and 50 bytes start at 0 and 100. A null stream gives a
    // part of length 0, which contains no offset and so is never selected.
    std::int64_t offset = 0;
    for (auto& stream : streams) {
        Part part;
        part.slice.index = static_cast<std::int32_t>(parts_.size());
        part.slice.offset = offset;
        part.slice.length = stream ? stream->GetFileSize() : 0;
        offset += part.slice.length;
        if (stream) stream->AddObserver(this);
        part.stream = std::move(stream);
        parts_.push_back(std::move(part));
    }
}

HugeStream::~HugeStream() {
    for (Part& part : parts_) LetGo(part);
}

void HugeStream::LetGo(Part& part) {
    // Done while the part's reference still keeps the stream alive; the reset may drop the last
    // one.
    if (part.stream) part.stream->RemoveObserver(this);
    part.stream.reset();
}

StreamAutoPtr<NetStreamObject> HugeStream::Override() {
    std::lock_guard lock(partMutex_);
    // The caller gets a reference of its own, so the override stays alive during a call made
    // without the lock, even if SetOverride replaces it meanwhile.
    return override_;
}

std::int32_t HugeStream::GetState() {
    if (const auto other = Override()) return other->GetState();
    std::lock_guard lock(partMutex_);
    if (close_.IsClosed()) return StateForCloseReason(close_.GetCloseReason());
    // One part without a stream makes the whole unfinished, whatever the others report. Otherwise
    // the first part whose state is not 1 decides.
    if (std::any_of(parts_.begin(), parts_.end(), [](const Part& part) { return !part.stream; })) return 0;
    for (Part& part : parts_) {
        const std::int32_t state = part.stream->GetState();
        if (state != 1) return state;
    }
    return 1;
}

std::int64_t HugeStream::GetAvailable(std::int64_t offset) {
    if (const auto other = Override()) return other->GetAvailable(offset);
    std::lock_guard lock(partMutex_);
    // The current part is only a shortcut for the search. It is not changed here, so asking about
    // another offset does not move the reader.
    std::optional<std::size_t> found = current_;
    if (!found || !parts_[*found].Contains(offset)) found = FindPart(offset);
    if (!found) return 0;
    Part& part = parts_[*found];
    if (!part.stream) {
        RequestPartStream(*found);
        return 0;
    }

    std::int64_t sum = 0;
    std::int64_t position = offset - part.slice.offset;
    for (std::size_t i = *found; i < parts_.size() && parts_[i].stream; ++i) {
        const Part& each = parts_[i];
        const std::int64_t rest = each.slice.length - position;
        // Clamped to what the slice has left, so bytes a part stream reports beyond its slice are
        // not counted twice with the next part.
        const std::int64_t available = std::clamp<std::int64_t>(each.stream->GetAvailable(position), 0, rest);
        sum += available;
        // A gap ends the run. With full parts of 100 and 50 bytes, offset 80 gives 20 + 50 = 70;
        // if the first part had only 10 bytes ready there, the answer would be 10.
        if (available < rest) break;
        position = 0;
    }
    if (sum > 0) return sum;

    const std::int64_t inPart = offset - part.slice.offset;
    // After a report at 2 MiB into the part, an empty look at 2.5 MiB stays quiet, while one at 4
    // MiB or at 1 MiB is reported and becomes the new reference point.
    if (part.lastNotified == -1 || inPart < part.lastNotified || inPart > part.lastNotified + kSeekStep) {
        if (observer_) observer_->OnSeek(static_cast<std::int32_t>(*found), offset);
        part.lastNotified = inPart;
    }
    return 0;
}

std::int32_t HugeStream::Read(void* buffer, std::int32_t length, std::int64_t offset) {
    if (const auto other = Override()) return other->Read(buffer, length, offset);
    std::lock_guard lock(partMutex_);
    SelectPart(offset);
    if (!current_) return 0;
    const std::size_t index = *current_;
    const auto partIndex = static_cast<std::int32_t>(index);
    Part& part = parts_[index];
    if (!part.stream) {
        RequestPartStream(index);
        if (observer_) observer_->OnRead(partIndex, offset, false);
        return 0;
    }

    const std::int32_t count = part.stream->Read(buffer, length, offset - part.slice.offset);
    // Evaluated before the near-end test so that its timer moves on either way; when both hold,
    // the observer gets one call, with the near-end flag.
    const bool stale = StaleCheck(part);
    if (NearEnd(part, offset)) {
        if (index + 1 < parts_.size() && !parts_[index + 1].stream) RequestPartStream(index + 1);
        if (observer_) observer_->OnRead(partIndex, offset, true);
    } else if (stale && observer_) {
        observer_->OnRead(partIndex, offset, false);
    }
    return count;
}

std::int64_t HugeStream::GetFileSize() {
    std::lock_guard lock(partMutex_);
    return totalSize_;
}

void HugeStream::SetReaderPosition(std::int64_t offset, std::int32_t length) {
    std::lock_guard lock(partMutex_);
    if (override_) return;
    SelectPart(offset);
    if (observer_) observer_->OnReadRange(offset, length);
}

std::int32_t HugeStream::GetCloseReason() {
    if (const auto other = Override()) return other->GetCloseReason();
    std::lock_guard lock(partMutex_);
    for (Part& part : parts_) {
        if (!part.stream) continue;
        if (const std::int32_t reason = part.stream->GetCloseReason()) return reason;
    }
    return 0;
}

void HugeStream::AddReadRange(std::int64_t offset, std::int64_t length) {
    std::lock_guard lock(partMutex_);
    if (observer_) observer_->OnAddReadRange(offset, length);
}

void HugeStream::RemoveReadRange(std::int64_t offset, std::int64_t length) {
    std::lock_guard lock(partMutex_);
    if (observer_) observer_->OnRemoveReadRange(offset, length);
}

void HugeStream::Reopen() {
    std::lock_guard lock(partMutex_);
    close_.Reopen();
    for (Part& part : parts_) {
        if (part.stream) part.stream->Reopen();
    }
}

bool HugeStream::IsClosed() {
    std::lock_guard lock(partMutex_);
    return close_.IsClosed();
}

void HugeStream::Close(std::int32_t reason) {
    std::lock_guard lock(partMutex_);
    close_.Close(reason);
}

std::int32_t HugeStream::Write(std::int32_t& error, std::int64_t, const void*, std::int32_t) {
    error = 0;
    return 0;
}

void HugeStream::Flush(std::int32_t& error) {
    std::lock_guard lock(partMutex_);
    error = 0;
    // Goes on after a failure so that the remaining parts are flushed too.
    for (Part& part : parts_) {
        if (!part.stream) continue;
        std::int32_t partError = 0;
        part.stream->Flush(partError);
        if (partError != 0) error = partError;
    }
}

std::int64_t HugeStream::GetDownloadedBytes() {
    std::lock_guard lock(partMutex_);
    std::int64_t sum = 0;
    for (Part& part : parts_) {
        if (part.stream) sum += part.stream->GetDownloadedBytes();
    }
    return sum;
}

void HugeStream::GetRanges(std::vector<ByteRange>& ranges) {
    ranges.clear();
    std::lock_guard lock(partMutex_);
    std::vector<ByteRange> partRanges;
    for (Part& part : parts_) {
        if (!part.stream) continue;
        part.stream->GetRanges(partRanges);
        // In a part that starts at 100, the range at 10 of length 20 becomes 110 of length 20.
        // Ranges that touch across a part border stay separate.
        for (const ByteRange& range : partRanges) ranges.push_back({range.offset + part.slice.offset, range.length});
    }
}

std::int32_t HugeStream::GetLastError() {
    std::lock_guard lock(partMutex_);
    for (Part& part : parts_) {
        if (!part.stream) continue;
        if (const std::int32_t error = part.stream->GetLastError()) return error;
    }
    return 0;
}

void HugeStream::SetSlices(std::int64_t totalSize, const std::vector<SliceInfo>& slices) {
    std::lock_guard lock(partMutex_);
    totalSize_ = totalSize;
    // Must come before the resize, which would drop the surplus references without removing this
    // object as their observer.
    for (std::size_t i = slices.size(); i < parts_.size(); ++i) LetGo(parts_[i]);
    parts_.resize(slices.size());
    for (std::size_t i = 0; i < slices.size(); ++i) parts_[i].slice = slices[i];
    // Other methods index the part list with this value unchecked, so it must not outlive its
    // part.
    if (current_ && *current_ >= parts_.size()) current_.reset();
}

void HugeStream::SetPartStream(std::int32_t partIndex, NetStreamObject* stream) {
    std::lock_guard lock(partMutex_);
    if (partIndex < 0 || static_cast<std::size_t>(partIndex) >= parts_.size()) return;
    Part& part = parts_[static_cast<std::size_t>(partIndex)];
    // Setting the same stream again must not remove and re-add the observer, nor drop a reference
    // that may be the last.
    if (part.stream.get() == stream) return;
    LetGo(part);
    if (!stream) return;
    stream->AddObserver(this);
    part.stream = StreamAutoPtr<NetStreamObject>(stream);
}

void HugeStream::ClearNearEnd(std::int32_t partIndex) {
    std::lock_guard lock(partMutex_);
    if (partIndex >= 0 && static_cast<std::size_t>(partIndex) < parts_.size())
        parts_[static_cast<std::size_t>(partIndex)].nearEnd = false;
}

bool HugeStream::SetOverride(NetStreamObject* stream) {
    std::lock_guard lock(partMutex_);
    override_ = StreamAutoPtr<NetStreamObject>(stream);
    if (!stream) return false;
    // Clearing the override later does not bring these streams back; reads then request them again
    // part by part.
    for (Part& part : parts_) LetGo(part);
    return true;
}

void HugeStream::OnDataValid(NetStreamBase*, std::int64_t offset, std::int64_t size) {
    readers_.Notify(this, offset, size);
}

std::optional<std::size_t> HugeStream::FindPart(std::int64_t offset) const {
    // The first matching part wins. Negative offsets, or those past the last part, normally find
    // none, and Read then returns 0.
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        if (parts_[i].Contains(offset)) return i;
    }
    return std::nullopt;
}

void HugeStream::SelectPart(std::int64_t offset) {
    if (current_ && parts_[*current_].Contains(offset)) return;
    if (current_) {
        Part& leaving = parts_[*current_];
        const std::size_t next = *current_ + 1;
        // The next part is not ready: a reader coming back must be able to ask
        // for it again.
        if (!EndsAtTotal(leaving) && next < parts_.size() &&
            (!parts_[next].stream || parts_[next].stream->GetState() == 0))
            leaving.nearEnd = false;
    }
    // Becomes empty when no part holds the offset.
    current_ = FindPart(offset);
}

void HugeStream::RequestPartStream(std::size_t index) {
    if (index >= parts_.size()) return;
    Part& part = parts_[index];
    const std::int64_t now = NowNs();
    // The limit is kept per part, so a request for one part does not delay a request for its
    // neighbour.
    if (part.lastRequestNs != 0 && now - part.lastRequestNs < kRequestIntervalNs) return;
    part.lastRequestNs = now;
    if (observer_) observer_->RequestPartStream(static_cast<std::int32_t>(index));
}

bool HugeStream::StaleCheck(Part& part) {
    const std::int64_t now = NowNs();
    // The stored time is a base to which one more second is added. An unsettled check at 5 s
    // stores 6 and the next can pass at 7 s; a settled one stores 15 and the next look is at 16 s.
    if (now < part.nextCheckNs + kStaleWindowNs) return false;
    if (part.stream && part.stream->GetState() != 0) {
        part.nextCheckNs = now + kSettledWindowNs;
        return false;
    }
    part.nextCheckNs = now + kStaleWindowNs;
    return true;
}

bool HugeStream::NearEnd(Part& part, std::int64_t offset) {
    const std::int64_t length = part.slice.length;
    // The flag makes the near-end report happen once, until ClearNearEnd or SelectPart resets it.
    // A part that reaches the end of the file has no successor to prepare.
    if (part.nearEnd || length <= 0 || !part.stream || EndsAtTotal(part)) return false;
    const std::int64_t position = offset - part.slice.offset;
    // Whichever limit comes first counts: a 50 MiB part is near its end from 40 MiB (10 MiB left),
    // a 200 MiB part from 180 MiB (90 percent).
    if (position + kNearEndBytes < length && position < length * 90 / 100) return false;
    // Asked only near the end: the part stream takes its lock to answer.
    part.nearEnd = part.stream->GetAvailable(0) == length;
    return part.nearEnd;
}

}  // namespace engine::stream_helper
