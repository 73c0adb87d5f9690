#pragma once

#include "engine/p2p/packet/TPeerInfo.h"
#include "engine/p2p/source/DownloadSource.h"
#include "engine/p2p/source/SourceProvider.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace plimo_p2p::detail {

class SessionHost;

/// Sessions still waiting for a data slot, by kind.
struct WaitingCounts {
    std::int32_t firstFamily = 0;
    std::int32_t secondFamily = 0;
    std::int32_t cache = 0;

    bool operator==(const WaitingCounts&) const = default;
};

/// The peer sessions of one file download in five lists: connecting, data
/// and parked ordinary sessions, and connecting and data cache sessions. A
/// peer id occurs at most once in the connecting, data and parked lists.
///
/// Thread contract: a member of the file; used on the manager's worker only.
class DownloadSourceList {
public:
    using Session = std::unique_ptr<DownloadSource>;

    /// Data retries of a session, by the length of the data list.
    static std::int32_t DataRetryLimit(const DownloadSource& session, std::size_t dataCount);

    /// False when the peer id is already connecting, receiving or parked.
    bool AddSource(const TPeerInfo& peer);
    /// The same test; the session is marked a cache peer.
    bool AddCacheSource(const TPeerInfo& peer);

    std::int32_t FindConnecting(std::uint64_t peerId) const { return Find(connecting_, peerId); }
    std::int32_t FindCacheConnecting(std::uint64_t peerId) const { return Find(cacheConnecting_, peerId); }
    std::int32_t FindData(std::uint64_t peerId) const { return Find(data_, peerId); }
    std::int32_t FindCacheData(std::uint64_t peerId) const { return Find(cacheData_, peerId); }
    DownloadSource* GetConnecting(std::int32_t index) const { return Get(connecting_, index); }
    DownloadSource* GetCacheConnecting(std::int32_t index) const { return Get(cacheConnecting_, index); }
    DownloadSource* GetData(std::int32_t index) const { return Get(data_, index); }
    DownloadSource* GetCacheData(std::int32_t index) const { return Get(cacheData_, index); }
    /// Nothing for an index outside the list; without `destroy` the caller
    /// is handed the session.
    Session RemoveConnecting(std::int32_t index, bool destroy) { return Remove(connecting_, index, destroy); }
    Session RemoveCacheConnecting(std::int32_t index, bool destroy) { return Remove(cacheConnecting_, index, destroy); }
    /// By RTT, smallest first.
    void SortConnecting() { SortByRtt(connecting_); }
    void SortCacheConnecting() { SortByRtt(cacheConnecting_); }

    std::int32_t CountActive() const { return CountConnecting() + CountData(); }
    std::int32_t CountConnecting() const { return static_cast<std::int32_t>(connecting_.size()); }
    std::int32_t CountData() const { return static_cast<std::int32_t>(data_.size()); }
    std::int32_t CountCacheData() const { return static_cast<std::int32_t>(cacheData_.size()); }
    std::int32_t CountParked() const { return static_cast<std::int32_t>(parked_.size()); }
    std::int32_t CountCacheConnecting() const { return static_cast<std::int32_t>(cacheConnecting_.size()); }

    /// The periodic sweep: runs every session's time-out step and drops the
    /// ones given up; `flag` goes to the file's pending-window routine.
    void CheckTimeouts(SessionHost& host, bool flag);
    /// Moves connected sessions into data state while the total, their
    /// family's quota or the cache quota allow.
    WaitingCounts StartDownloads(std::int32_t& total, std::int32_t& firstQuota, std::int32_t& secondQuota,
                                 std::int32_t& cacheQuota);
    /// Replaces the slowest second-family data session by a connected
    /// first-family one; the result holds the family waiting counts only.
    WaitingCounts ReplaceSlowSource(SessionHost& host, std::int32_t& total, std::int32_t& firstQuota,
                                    std::int32_t& secondQuota);
    /// Moves a connecting session that waits for the file size aside.
    void Park(const DownloadSource& session);
    /// Parked sessions of `size` connect again; the others go.
    TakenCounts UnparkBySize(std::int64_t size);
    /// Gives up every session.
    void ClearAll(SessionHost& host, bool returnPeers, bool flag);

private:
    using List = std::vector<Session>;

    static std::int32_t Find(const List& list, std::uint64_t peerId);
    static DownloadSource* Get(const List& list, std::int32_t index);
    static Session Remove(List& list, std::int32_t index, bool destroy);
    static void SortByRtt(List& list);
    static void Compact(List& list);
    bool IsKnown(std::uint64_t peerId) const;
    void SweepConnecting(List& list, SessionHost& host);
    void SweepData(List& list, SessionHost& host, bool flag);

    List connecting_;
    List data_;
    List parked_;
    List cacheConnecting_;
    List cacheData_;
};

}  // namespace plimo_p2p::detail
