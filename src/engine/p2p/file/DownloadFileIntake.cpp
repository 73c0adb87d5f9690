// What resource servers and peers sent about this file. Source intake,
// connecting and block intake act on these; until they exist a record has
// nothing to change here and is dropped.
#include "engine/p2p/file/DownloadFile.h"

namespace plimo_p2p::detail {

void DownloadFile::OnReceiveSeaFile(const TResponseSourceInfo&) {}

void DownloadFile::OnConnectReply(const TResponseSetSumID&, std::uint32_t) {}

void DownloadFile::OnPushResponse(bool, const TResponseBlockData&) {}

}  // namespace plimo_p2p::detail
