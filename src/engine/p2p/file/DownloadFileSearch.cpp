// Search records, peer sessions and the resource search. The file holds no
// search record yet and takes no peer: no session enters the source lists,
// so there is nothing to load, find, save, connect to or hand back, and no
// search goes out; the records and the peer intake fill these steps in.
#include "engine/p2p/file/DownloadFile.h"

namespace plimo_p2p::detail {

namespace {

// What a connect step hears while the file has no way to reach a peer.
constexpr std::int32_t kNotSent = -1;

}  // namespace

void DownloadFile::ResetSearchRecords() {}

bool DownloadFile::HasSessions() const {
    return sources_.CountActive() > 0;
}

void DownloadFile::LoadCachedSources(const PeerMap&) {}

void DownloadFile::StartQuickSearch() {}

void DownloadFile::FindSources() {}

void DownloadFile::SaveSources() {}

void DownloadFile::ClearAllSessions() {
    sources_.ClearAll(*this, true, false);
}

void DownloadFile::CheckTimeouts(bool secondTick) {
    sources_.CheckTimeouts(*this, secondTick);
}

void DownloadFile::UnparkBySize() {
    const TakenCounts moved = sources_.UnparkBySize(GetFileSize());
    if (moved.taken <= 0) return;
    const std::lock_guard lock(statsMutex_);
    stats_.AddConnected(moved.taken, moved.relay, moved.firstFamily, moved.otherFamily);
}

std::int32_t DownloadFile::SendCallMe(DownloadSource&) {
    return kNotSent;
}

std::int32_t DownloadFile::SendConnect(DownloadSource&) {
    return kNotSent;
}

void DownloadFile::ReturnPeer(const DownloadSource&, bool) {}

void DownloadFile::AddConnectTimeout() {
    const std::lock_guard lock(statsMutex_);
    stats_.AddConnectTimeout();
}

}  // namespace plimo_p2p::detail
