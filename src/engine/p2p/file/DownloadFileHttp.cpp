// The HTTP side of the file: the range sources' events, their health checks
// and their scheduling. The file holds no range source yet, so no event
// arrives and no range is scheduled; the sources fill these steps in.
#include "engine/p2p/file/DownloadFile.h"

namespace plimo_p2p::detail {

void DownloadFile::OnHttpData(std::int32_t, const std::uint8_t*, std::int32_t, std::int32_t) {}

void DownloadFile::OnHttpResponse(std::int32_t, std::uint64_t, std::int32_t, std::int32_t, std::int64_t) {}

void DownloadFile::OnHttpClose(std::int32_t, std::uint64_t, std::int32_t) {}

void DownloadFile::ProcessHttpEvents() {}

void DownloadFile::CheckHttpSources() {}

void DownloadFile::ScheduleHttpSources() {}

void DownloadFile::ReleaseHttpSources() {}

}  // namespace plimo_p2p::detail
