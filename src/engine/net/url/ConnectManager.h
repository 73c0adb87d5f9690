#pragma once

#include "engine/net/common/RetryCounter.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace communicate {

/// The download URLs of one file: which URL, and which hinted address of its
/// host, the next request uses. Failures are counted per (URL, address)
/// entry; a failure on the current URL rotates to the next usable one and
/// opens a back-off window that grows with the failures of all entries.
///
/// Entry states: 0 usable, 1 spared once, 2 used up, 3 delivering data.
///
/// Thread contract: one mutex serialises every public operation. The change
/// callback runs with it held and must not call back into the manager.
class ConnectManager {
public:
    /// Old URL, old address, new URL, new address.
    using ChangeCallback =
        std::function<void(const std::string&, const std::string&, const std::string&, const std::string&)>;
    /// Maps an entry's error code to the code a statistics record reports.
    using ReportCode = std::function<std::int32_t(std::int32_t)>;

    struct CurrentUrl {
        std::string url;
        std::string address;
        std::int32_t value = 0;  ///< The request time-out in ms; 0 leaves the client's default.
    };

    /// A copy of one entry, so callers never hold the manager's state.
    struct EntryInfo {
        std::size_t group = 0;
        std::string url;
        std::string address;
        std::string trail;
        std::int32_t state = 0;
        std::int32_t lastError = 0;
        std::int32_t connectFailures = 0;
        std::int32_t httpFailures = 0;
    };

    struct UrlRecord {
        std::string url;
        std::string connections;
        std::int32_t code = 0;
    };

    struct UrlStatistics {
        std::string usedUrls;            ///< "url,url" of the entries delivering data.
        std::string connections;         ///< The entries' trails, ";" between them.
        std::string hostResults;         ///< "host,1" delivering or "host,0" used up, ";" between them.
        std::vector<UrlRecord> records;  ///< Every entry that is not plainly usable.
    };

    /// One group per URL, in order. A URL whose host has addresses in `hints`
    /// (the "key:addr:port,..." text) gets one entry per address with a
    /// connection-failure limit of 2; any other one entry without address and
    /// `connectFailLimit`.
    ConnectManager(const std::vector<std::string>& urls, const std::string& hints, std::int32_t connectFailLimit);
    ConnectManager(const ConnectManager&) = delete;
    ConnectManager& operator=(const ConnectManager&) = delete;

    void SetChangeCallback(ChangeCallback callback);
    /// Handed out with every URL as the request time-out, and spares the next
    /// counted failure once while above 0.
    void SetRequestTimeout(std::int32_t value);
    /// An HTTP proxy is in force: entries with an address are neither chosen
    /// nor counted.
    void SetProxyFlag(bool on);

    bool HasEntries() const;
    /// Empty texts and 0 without URLs. Under the proxy flag an entry with an
    /// address makes way for the next usable one first.
    CurrentUrl GetCurrentUrl();
    /// Every counted entry is used up; true without URLs.
    bool IsAllFailed() const;
    /// Some counted entry other than (`url`, `address`) is not used up: a
    /// request could go elsewhere.
    bool HasOtherEntry(const std::string& url, const std::string& address) const;

    /// Every entry back to usable with no failures, ids, trail or error; the
    /// back-off ends.
    void ResetAll();
    void AddConnectId(const std::string& url, const std::string& address, std::int64_t id);
    /// State `v` + 2 for every matching entry: 0 marks it used up, 1 marks it
    /// delivering. The back-off ends.
    void SetUrlState(const std::string& url, const std::string& address, std::int32_t v);
    void SetEntryTrail(const std::string& url, const std::string& address, const std::string& trail);
    void ClearFailures(const std::string& url, const std::string& address);
    /// The first entry, groups in order, that carries the id.
    std::optional<EntryInfo> FindById(std::int64_t id) const;
    void SetErrorCode(std::int64_t id, std::int32_t code);

    /// Counts an HTTP failure on the entry carrying `id`. The answer is the
    /// wait in steps of 60 ms that now holds off new requests, 0 when the
    /// failure was spared, -1 for an unknown id.
    std::int64_t ReportFail(std::int64_t id);
    /// The same for a failure to connect.
    std::int64_t ReportConnectFail(std::int64_t id);

    std::uint32_t GetBackoffStart() const;  ///< Low 32 bits of the tick count; 0 without a window.
    std::int64_t GetBackoffWindow() const;  ///< Milliseconds.
    /// No new request may start yet.
    bool IsInBackoff() const;

    /// `reportCode` must be callable.
    UrlStatistics CollectUrlStatistics(const ReportCode& reportCode) const;

private:
    struct Entry {
        Entry(std::string url, std::string address, std::int32_t connectFailLimit, const ConnectManager& owner);

        std::string url;
        std::string address;
        std::vector<std::int64_t> connectIds;
        std::string trail;
        std::int32_t state = 0;
        std::int32_t lastError = 0;
        RetryCounter connectFailures;
        RetryCounter httpFailures;
    };
    struct Group {
        std::vector<Entry> entries;
        std::size_t current = 0;
    };
    struct Position {
        std::size_t group;
        std::size_t entry;
    };

    std::int64_t ReportFailure(std::int64_t id, RetryCounter Entry::*counter);
    std::int64_t TotalFailures() const;
    std::optional<Position> Find(std::int64_t id) const;
    template <typename Apply>
    void ForMatching(const std::string& url, const std::string& address, Apply apply);
    bool IsCounted(const Entry& entry) const;
    std::int32_t SelectInGroup(Group& group) const;
    bool IsGroupFailed(const Group& group) const;
    void MoveNext();
    void EndBackoff();

    mutable std::mutex mutex_;
    std::vector<Group> groups_;
    std::size_t entryCount_ = 0;
    std::size_t current_ = 0;
    std::int32_t value_ = 0;
    bool proxy_ = false;
    std::uint32_t backoffStart_ = 0;
    std::int64_t backoffWindow_ = 0;
    ChangeCallback onChange_;
    bool changeReported_ = false;
};

}  // namespace communicate
