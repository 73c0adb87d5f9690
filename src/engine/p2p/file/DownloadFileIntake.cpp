// What resource servers and peers sent about this file, the requests and
// pushes that follow, the speed step and the failure decision. Source
// intake, connecting, block requests and block intake act on these; until
// they exist a record has nothing to change here and is dropped, and no
// block arrives to count or to fail on.
#include "engine/p2p/file/DownloadFile.h"

namespace plimo_p2p::detail {

void DownloadFile::OnReceiveSeaFile(const TResponseSourceInfo&) {}

void DownloadFile::OnConnectReply(const TResponseSetSumID&, std::uint32_t) {}

void DownloadFile::OnPushResponse(bool, const TResponseBlockData&) {}

void DownloadFile::CheckSegmentsByPush() {}

void DownloadFile::calcSpeed(bool) {}

void DownloadFile::CheckFailure() {}

}  // namespace plimo_p2p::detail
