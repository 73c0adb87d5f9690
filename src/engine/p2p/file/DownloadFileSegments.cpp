// The file's segment list and read ranges, each step under the segment mutex.
#include "engine/p2p/file/DownloadFile.h"

namespace plimo_p2p::detail {

void DownloadFile::ClearSegments() {
    const std::lock_guard lock(segments_.GetMutex());
    segments_.ClearSegments();
}

bool DownloadFile::HasSegments() const {
    const std::lock_guard lock(segments_.GetMutex());
    return segments_.HasSegments();
}

void DownloadFile::SetReadRange(std::int64_t offset, std::int64_t length) {
    const std::lock_guard lock(segments_.GetMutex());
    segments_.SetReadRange(offset, length);
}

void DownloadFile::AddReadRange(std::int64_t offset, std::int64_t length) {
    const std::lock_guard lock(segments_.GetMutex());
    segments_.AddReadRange(offset, length);
}

void DownloadFile::RemoveReadRange(std::int64_t offset, std::int64_t length) {
    const std::lock_guard lock(segments_.GetMutex());
    segments_.RemoveReadRange(offset, length);
}

// The three values are read under one lock, so they describe the same read position; three
// separate calls could mix two positions if another thread set a new range in between.
std::array<std::int64_t, 3> DownloadFile::GetReadPosition() const {
    const std::lock_guard lock(segments_.GetMutex());
    return {segments_.ReadPositionBlock(), segments_.ReadOffset(), segments_.ReadLength()};
}

// Only the count leaves the lock, not a reference to the list, so the caller doesn't walk the
// ranges while they change. The number may already be out of date when it is used.
std::size_t DownloadFile::GetReadRangeCount() const {
    const std::lock_guard lock(segments_.GetMutex());
    return segments_.ReadRanges().size();
}

}  // namespace plimo_p2p::detail
