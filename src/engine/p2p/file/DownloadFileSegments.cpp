// The file's segment list and read ranges. Until the list is built the file
// holds no segment: there is nothing to clear, nothing pending, and a read
// range has no block to steer.
#include "engine/p2p/file/DownloadFile.h"

namespace plimo_p2p::detail {

void DownloadFile::ClearSegments() {}

bool DownloadFile::HasSegments() const {
    return false;
}

void DownloadFile::SetReadRange(std::int64_t, std::int64_t) {}

void DownloadFile::AddReadRange(std::int64_t, std::int64_t) {}

void DownloadFile::RemoveReadRange(std::int64_t, std::int64_t) {}

}  // namespace plimo_p2p::detail
