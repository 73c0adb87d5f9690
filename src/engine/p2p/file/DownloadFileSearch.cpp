// Search records, peer sessions and the resource search. The file holds no
// search record and no session yet: there is nothing to reset, load, find,
// save or give up, and no search goes out; the records and the source lists
// fill these steps in.
#include "engine/p2p/file/DownloadFile.h"

namespace plimo_p2p::detail {

void DownloadFile::ResetSearchRecords() {}

bool DownloadFile::HasSessions() const {
    return false;
}

void DownloadFile::LoadCachedSources(const PeerMap&) {}

void DownloadFile::StartQuickSearch() {}

void DownloadFile::FindSources() {}

void DownloadFile::SaveSources() {}

void DownloadFile::ClearAllSessions() {}

void DownloadFile::CheckTimeouts(bool) {}

void DownloadFile::UnparkBySize() {}

}  // namespace plimo_p2p::detail
