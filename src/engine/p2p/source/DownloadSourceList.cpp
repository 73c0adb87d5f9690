/*
 * Keeps the peer sessions of a download in vectors of owning pointers and moves each one between
 * them as its state changes. New sessions wait in a connecting list; StartDownloads moves
 * connected ones into a data list as quotas allow, ReplaceSlowSource swaps one in for a slow one,
 * and CheckTimeouts drops those given up. Walks that move entries out leave null pointers behind
 * and call Compact before they return, because sorting and sweeping dereference every entry.
 * StartDownloads relies on the RTT order that SortConnecting and SortCacheConnecting set up.
 */
#include "engine/p2p/source/DownloadSourceList.h"

#include "engine/net/common/TickCount.h"
#include "engine/p2p/common/Trace.h"
#include "engine/p2p/source/SessionHost.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace plimo_p2p::detail {

namespace {

// Data retries by the number of data sessions: fewer peers, more patience.
constexpr std::array<std::int32_t, 5> kRetriesByDataCount = {0, 8, 6, 4, 4};
constexpr std::int32_t kRetriesWithManyPeers = 2;
constexpr std::int32_t kRetriesForSilentWidePeer = 8;
constexpr std::uint32_t kSlowAfterMs = 2000;
// Inclusive bound: a speed of 51199 still counts as slow, 51200 does not.
constexpr std::int64_t kSlowSpeed = 51199;

}  // namespace

std::int32_t DownloadSourceList::DataRetryLimit(const DownloadSource& session, std::size_t dataCount) {
    if (session.IsSilentWidePeer()) return kRetriesForSilentWidePeer;
    // One data session gives 8 retries, three give 4, and five or more fall past the table and
    // give 2.
    return dataCount < kRetriesByDataCount.size() ? kRetriesByDataCount[dataCount] : kRetriesWithManyPeers;
}

// The cache lists are not searched, so the rule of one entry per peer id covers the three ordinary
// lists only.
bool DownloadSourceList::IsKnown(std::uint64_t peerId) const {
    return Find(connecting_, peerId) >= 0 || Find(data_, peerId) >= 0 || Find(parked_, peerId) >= 0;
}

bool DownloadSourceList::AddSource(const TPeerInfo& peer) {
    if (IsKnown(peer.peerId)) return false;
    connecting_.push_back(std::make_unique<DownloadSource>(peer));
    return true;
}

bool DownloadSourceList::AddCacheSource(const TPeerInfo& peer) {
    if (IsKnown(peer.peerId)) return false;
    auto session = std::make_unique<DownloadSource>(peer);
    session->SetCachePeer();
    cacheConnecting_.push_back(std::move(session));
    return true;
}

// The index found holds only until the list is next sorted, compacted or erased from; -1 means no
// match, which Get and Remove accept and answer with null.
std::int32_t DownloadSourceList::Find(const List& list, std::uint64_t peerId) {
    // Skips the entries a sweep has cleared, should the file look while one runs.
    const auto found = std::find_if(list.begin(), list.end(), [peerId](const Session& session) {
        return session != nullptr && session->GetPeer().peerId == peerId;
    });
    return found == list.end() ? -1 : static_cast<std::int32_t>(found - list.begin());
}

DownloadSource* DownloadSourceList::Get(const List& list, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
    return list[static_cast<std::size_t>(index)].get();
}

// A null result means either a bad index or a destroyed session. Entries behind the removed one
// move down by one, so indices found earlier no longer fit.
DownloadSourceList::Session DownloadSourceList::Remove(List& list, std::int32_t index, bool destroy) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return nullptr;
    const auto at = list.begin() + index;
    Session session = std::move(*at);
    list.erase(at);
    if (destroy) session.reset();
    return session;
}

void DownloadSourceList::SortByRtt(List& list) {
    std::sort(list.begin(), list.end(), [](const Session& a, const Session& b) { return a->GetRtt() < b->GetRtt(); });
}

void DownloadSourceList::Compact(List& list) { std::erase(list, nullptr); }

// The data list shrinks at the end of its own sweep, so the cache sweeps may use another retry
// limit. With three data sessions of which one is dropped, the first two sweeps use the limit 4
// and the cache sweeps the limit for two, which is 6.
void DownloadSourceList::CheckTimeouts(SessionHost& host, bool flag) {
    SweepConnecting(connecting_, host);
    SweepData(data_, host, flag);
    SweepConnecting(cacheConnecting_, host);
    SweepData(cacheData_, host, flag);
}

// Given-up entries are only emptied while a list is walked, so the data
// list's length, which sets the retry limit, holds for the whole sweep, and
// each list shifts once at its end.
void DownloadSourceList::SweepConnecting(List& list, SessionHost& host) {
    bool cleared = false;
    for (auto& entry : list) {
        if (entry->CheckTimeout(host, DataRetryLimit(*entry, data_.size()))) continue;
        // Taking ownership here leaves a null that Find skips, while the session itself lives
        // until the host has released its requests. The host must not grow or erase from this list
        // meanwhile, as that would invalidate the loop's iterators.
        const Session session = std::move(entry);
        cleared = true;
        const TPeerInfo& peer = session->GetPeer();
        Trace("Peer(%s:%d %lld NT:%d) 连接超时。 ", peer.addr.ToString().c_str(), peer.port,
              static_cast<long long>(peer.peerId), peer.natType);
        host.AddConnectTimeout();
        host.RemoveSessionRequests(*session, true);
    }
    if (cleared) Compact(list);
}

void DownloadSourceList::SweepData(List& list, SessionHost& host, bool flag) {
    bool cleared = false;
    for (auto& entry : list) {
        if (entry->CheckTimeout(host, DataRetryLimit(*entry, data_.size()))) {
            // Only a session that passed its time-out step gets here, so no waiting window is sent
            // for one about to be dropped.
            host.ResumeRequests(*entry, flag);
            continue;
        }
        const Session session = std::move(entry);
        cleared = true;
        const TPeerInfo& peer = session->GetPeer();
        Trace("Peer(%s:%d %lld) 数据请求超时。 ", peer.addr.ToString().c_str(), peer.port,
              static_cast<long long>(peer.peerId));
        host.RemoveSessionRequests(*session, true);
    }
    if (cleared) Compact(list);
}

WaitingCounts DownloadSourceList::StartDownloads(std::int32_t& total, std::int32_t& firstQuota,
                                                 std::int32_t& secondQuota, std::int32_t& cacheQuota) {
    // The quotas arrive as limits and become the room left: a limit of 3 with two such sessions
    // already receiving leaves 1. They can turn negative, which the tests below treat as no room.
    for (const auto& session : data_) --(session->IsFirstFamily() ? firstQuota : secondQuota);
    cacheQuota -= CountCacheData();

    WaitingCounts waiting;
    // The connecting list is sorted by RTT with the unanswered sessions last,
    // so walking from the end meets those first and then the connected ones
    // slowest first.
    for (auto i = connecting_.size(); i-- > 0 && total > 0;) {
        // Each index is visited once, going down, so an entry already moved out is never
        // dereferenced again.
        Session& entry = connecting_[i];
        const bool first = entry->IsFirstFamily();
        if (entry->GetState() != DownloadSource::kConnected) {
            ++(first ? waiting.firstFamily : waiting.secondFamily);
            continue;
        }
        std::int32_t& quota = first ? firstQuota : secondQuota;
        // A connected session without room in its family stays in the connecting list and is not
        // counted as waiting, so the walk can still find one of the other family.
        if (quota <= 0) continue;
        --quota;
        --total;
        entry->StartReceiving();
        data_.push_back(std::move(entry));
    }
    // The total does not limit cache sessions. If the cache quota is used up at the start, the
    // loop does not run and the cache waiting count stays 0.
    for (auto i = cacheConnecting_.size(); i-- > 0 && cacheQuota > 0;) {
        Session& entry = cacheConnecting_[i];
        if (entry->GetState() != DownloadSource::kConnected) {
            ++waiting.cache;
            continue;
        }
        --cacheQuota;
        entry->StartReceiving();
        cacheData_.push_back(std::move(entry));
    }
    Compact(connecting_);
    Compact(cacheConnecting_);
    return waiting;
}

WaitingCounts DownloadSourceList::ReplaceSlowSource(SessionHost& host, std::int32_t& total, std::int32_t& firstQuota,
                                                    std::int32_t& secondQuota) {
    // Only a slow second-family session is ever replaced, so only its
    // slowest candidate is kept.
    const std::uint32_t now = common::GetTickCount();
    Session* slowest = nullptr;
    for (auto& session : data_) {
        const bool first = session->IsFirstFamily();
        --(first ? firstQuota : secondQuota);
        // The age test gives a new session two seconds to gain speed before it can be judged slow.
        if (first || now - session->GetDataStart() < kSlowAfterMs || session->GetSpeed() > kSlowSpeed) continue;
        if (slowest == nullptr || session->GetSpeed() < (*slowest)->GetSpeed()) slowest = &session;
    }
    // Goes on only when exactly one family is over its limit. Room of 2 and -1 continues; 2 and 0,
    // or -1 and -2, end here with a total of 0.
    if ((firstQuota >= 0) == (secondQuota >= 0)) {
        total = 0;
        return {};
    }

    WaitingCounts waiting;
    Session* connectedFirst = nullptr;
    bool connectedSecond = false;
    for (auto& session : connecting_) {
        const bool first = session->IsFirstFamily();
        if (session->GetState() != DownloadSource::kConnected) {
            ++(first ? waiting.firstFamily : waiting.secondFamily);
        } else if (first) {
            // The first match is kept, which is the one with the smallest RTT if the list is
            // sorted.
            if (connectedFirst == nullptr) connectedFirst = &session;
        } else {
            connectedSecond = true;
        }
    }
    // The family with room has no connected session to offer, so the total becomes that room: 2
    // and -1 give 2.
    if ((firstQuota > 0 && connectedFirst == nullptr) || (secondQuota > 0 && !connectedSecond)) {
        total = std::max(firstQuota, secondQuota);
        return waiting;
    }
    if (firstQuota > 0 && slowest != nullptr) {
        (*connectedFirst)->StartReceiving();
        // The check above guarantees a connected first-family session here. It takes over the slot
        // of the slow one, so the data list keeps its length, and the null left in the connecting
        // list is removed by Compact below.
        Session replaced = std::exchange(*slowest, std::move(*connectedFirst));
        host.ReturnPeer(*replaced, false);
        host.RemoveSessionRequests(*replaced, true);
        --firstQuota;
        --total;
        Compact(connecting_);
    }
    return waiting;
}

// Matches by address, not by peer id. Only the owning pointer moves, so references to the session
// stay valid; a session that is not connecting is left alone.
void DownloadSourceList::Park(const DownloadSource& session) {
    const auto found = std::find_if(connecting_.begin(), connecting_.end(),
                                    [&session](const Session& entry) { return entry.get() == &session; });
    if (found == connecting_.end()) return;
    parked_.push_back(std::move(*found));
    connecting_.erase(found);
}

TakenCounts DownloadSourceList::UnparkBySize(std::int64_t size) {
    TakenCounts moved;
    if (size <= 0) return moved;
    // Emptying the parked list first means that sessions of another size are destroyed with the
    // temporary list when the loop ends. An unknown size returned earlier and left them parked.
    for (auto& session : std::exchange(parked_, {})) {
        if (session->GetPeerFileSize() != size) continue;
        session->SetConnected({}, false);
        ++moved.taken;
        if (session->NeedsRelay()) ++moved.relay;
        ++(session->IsFirstFamily() ? moved.firstFamily : moved.otherFamily);
        // Appended without regard to RTT, so the list needs sorting again before StartDownloads
        // walks it.
        connecting_.push_back(std::move(session));
    }
    return moved;
}

void DownloadSourceList::ClearAll(SessionHost& host, bool returnPeers, bool flag) {
    // The list comes in by value, already detached from the member, so host calls that look up
    // sessions find none of these, and they are destroyed once the walk is over.
    const auto clearData = [&](List list) {
        for (const auto& session : list) {
            if (returnPeers) host.ReturnPeer(*session, true);
            host.StopPushes(*session);
            host.RemoveSessionRequests(*session, flag);
        }
    };
    const auto clearConnecting = [&](List list, bool returnToRecord) {
        for (const auto& session : list) {
            if (returnToRecord) host.ReturnPeer(*session, false);
            host.RemoveSessionRequests(*session, flag);
        }
    };
    clearData(std::exchange(data_, {}));
    clearConnecting(std::exchange(connecting_, {}), returnPeers);
    // Parked peers are never handed back, whatever returnPeers says.
    clearConnecting(std::exchange(parked_, {}), false);
    clearData(std::exchange(cacheData_, {}));
    clearConnecting(std::exchange(cacheConnecting_, {}), returnPeers);
}

}  // namespace plimo_p2p::detail
