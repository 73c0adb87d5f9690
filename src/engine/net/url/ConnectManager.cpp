/*
 * Picks the URL and address that the next request of a download uses, and slows retries down after
 * failures. The constructor lays out the groups and entries once; after that `current_` selects a
 * group and the group's own `current` selects an entry. Requests are tied to entries by the ids
 * given to `AddConnectId`, so an id must be added before its failure can count. A failure raises a
 * counter, may rotate through `MoveNext` and `SelectInGroup`, and then sets the entry's state and
 * the back-off window. Public operations lock `mutex_`, two of them through `ReportFailure`; the
 * other private helpers expect it held and must not lock it again, as `std::mutex` is not
 * recursive.
 */
#include "engine/net/url/ConnectManager.h"

#include "engine/net/address/UrlHelpers.h"
#include "engine/net/common/TickCount.h"

#include <algorithm>
#include <map>
#include <utility>

namespace communicate {

namespace {

constexpr std::int32_t kStep = 5;
constexpr std::int32_t kHttpFailLimit = 2;
constexpr std::int32_t kHintedConnectFailLimit = 2;
// Turns a counter's wait into milliseconds: 5 steps make a window of 300 ms.
constexpr std::int64_t kMsPerStep = 60;

// `SetUrlState` computes a state as its argument plus 2, so the values 2 and 3 cannot be
// renumbered on their own.
constexpr std::int32_t kUsable = 0;
constexpr std::int32_t kSpared = 1;
constexpr std::int32_t kUsedUp = 2;
constexpr std::int32_t kDelivering = 3;

// Leaves a separator after the last item too; the caller strips it with `DropLastChar` once the
// list is complete.
void AppendWithSeparator(std::string& text, const std::string& item, char separator) {
    text += item;
    text += separator;
}

// The check matters because `pop_back` on an empty string is undefined, and a list that received
// no item is empty.
void DropLastChar(std::string& text) {
    if (!text.empty()) text.pop_back();
}

}  // namespace

// Both counters keep a reference to the owner so that they can ask for the failures of all
// entries, not just their own. The manager must therefore stay at one address for as long as its
// entries live, which is why it cannot be copied.
ConnectManager::Entry::Entry(std::string entryUrl, std::string entryAddress, std::int32_t connectFailLimit,
                             const ConnectManager& owner)
    : url(std::move(entryUrl)),
      address(std::move(entryAddress)),
      // Runs inside `ReportFailure`, which holds the owner's lock.
      connectFailures(connectFailLimit, kStep, [&owner] { return owner.TotalFailures(); }),
      httpFailures(kHttpFailLimit, kStep, [&owner] { return owner.TotalFailures(); }) {}

ConnectManager::ConnectManager(const std::vector<std::string>& urls, const std::string& hints,
                               std::int32_t connectFailLimit) {
    const auto addressesByHost = common::ParseAckDns(hints);
    groups_.reserve(urls.size());
    for (const std::string& url : urls) {
        Group& group = groups_.emplace_back();
        std::string host;
        // A URL without a readable host takes the map's end as well, so the one comparison below
        // covers both "no host" and "no hint".
        const auto hinted =
            common::GetUrlHost(url, host) && !host.empty() ? addressesByHost.find(host) : addressesByHost.end();
        if (hinted == addressesByHost.end()) {
            group.entries.emplace_back(url, "", connectFailLimit, *this);
        } else {
            for (const std::string& address : hinted->second)
                group.entries.emplace_back(url, address, kHintedConnectFailLimit, *this);
        }
        // Counts entries, not URLs: one URL with two hinted addresses and one without hints give
        // 3. `ReportFailure` uses the sum to tell whether there is anything else to try.
        entryCount_ += group.entries.size();
    }
}

void ConnectManager::SetChangeCallback(ChangeCallback callback) {
    std::lock_guard lock(mutex_);
    onChange_ = std::move(callback);
}

void ConnectManager::SetRequestTimeout(std::int32_t value) {
    std::lock_guard lock(mutex_);
    value_ = value;
}

void ConnectManager::SetProxyFlag(bool on) {
    std::lock_guard lock(mutex_);
    proxy_ = on;
}

bool ConnectManager::HasEntries() const {
    std::lock_guard lock(mutex_);
    return !groups_.empty();
}

ConnectManager::CurrentUrl ConnectManager::GetCurrentUrl() {
    std::lock_guard lock(mutex_);
    if (groups_.empty()) return {};
    // Looks the entry up anew on each call, because `MoveNext` may change both indexes between the
    // check and the return.
    const auto current = [this]() -> const Entry& {
        const Group& group = groups_[current_];
        return group.entries[group.current];
    };
    // `SetProxyFlag` does not move the position itself, so an entry that the flag has just ruled
    // out is left here, at the next request.
    if (proxy_ && !current().address.empty()) MoveNext();
    return {current().url, current().address, value_};
}

bool ConnectManager::IsAllFailed() const {
    std::lock_guard lock(mutex_);
    return std::all_of(groups_.begin(), groups_.end(), [this](const Group& group) { return IsGroupFailed(group); });
}

bool ConnectManager::HasOtherEntry(const std::string& url, const std::string& address) const {
    std::lock_guard lock(mutex_);
    for (const Group& group : groups_) {
        for (const Entry& entry : group.entries) {
            const bool same = entry.url == url && entry.address == address;
            // Spared and delivering entries count as alternatives too; being used up is the one
            // state that rules a counted entry out.
            if (!same && IsCounted(entry) && entry.state != kUsedUp) return true;
        }
    }
    return false;
}

// The position, the time-out and `changeReported_` stay as they are: requests go on from the entry
// reached so far, and a URL change that was already reported is not reported again.
void ConnectManager::ResetAll() {
    std::lock_guard lock(mutex_);
    for (Group& group : groups_) {
        for (Entry& entry : group.entries) {
            entry.trail.clear();
            entry.connectIds.clear();
            entry.state = kUsable;
            entry.lastError = 0;
            entry.connectFailures.Reset();
            entry.httpFailures.Reset();
        }
    }
    EndBackoff();
}

void ConnectManager::AddConnectId(const std::string& url, const std::string& address, std::int64_t id) {
    std::lock_guard lock(mutex_);
    // If the same URL was given twice, both entries receive the id, and a later `Find` answers
    // with the first of them.
    ForMatching(url, address, [id](Entry& entry) { entry.connectIds.push_back(id); });
}

void ConnectManager::SetUrlState(const std::string& url, const std::string& address, std::int32_t v) {
    std::lock_guard lock(mutex_);
    ForMatching(url, address, [v](Entry& entry) { entry.state = v + 2; });
    EndBackoff();
}

void ConnectManager::SetEntryTrail(const std::string& url, const std::string& address, const std::string& trail) {
    std::lock_guard lock(mutex_);
    ForMatching(url, address, [&trail](Entry& entry) { entry.trail = trail; });
}

// Touches the counts and not the state, so a used-up entry stays used up. The sum that
// `TotalFailures` gives to the other entries' counters drops as well.
void ConnectManager::ClearFailures(const std::string& url, const std::string& address) {
    std::lock_guard lock(mutex_);
    ForMatching(url, address, [](Entry& entry) {
        entry.connectFailures.Reset();
        entry.httpFailures.Reset();
    });
}

std::optional<ConnectManager::EntryInfo> ConnectManager::FindById(std::int64_t id) const {
    std::lock_guard lock(mutex_);
    const auto found = Find(id);
    if (!found) return std::nullopt;
    const Entry& entry = groups_[found->group].entries[found->entry];
    return EntryInfo{found->group,
                     entry.url,
                     entry.address,
                     entry.trail,
                     entry.state,
                     entry.lastError,
                     entry.connectFailures.GetCount(),
                     entry.httpFailures.GetCount()};
}

void ConnectManager::SetErrorCode(std::int64_t id, std::int32_t code) {
    std::lock_guard lock(mutex_);
    // An unknown id is ignored. The code stays on the entry until another one replaces it or
    // `ResetAll` clears it.
    if (const auto found = Find(id)) groups_[found->group].entries[found->entry].lastError = code;
}

std::int64_t ConnectManager::ReportFail(std::int64_t id) { return ReportFailure(id, &Entry::httpFailures); }

std::int64_t ConnectManager::ReportConnectFail(std::int64_t id) { return ReportFailure(id, &Entry::connectFailures); }

std::uint32_t ConnectManager::GetBackoffStart() const {
    std::lock_guard lock(mutex_);
    return backoffStart_;
}

std::int64_t ConnectManager::GetBackoffWindow() const {
    std::lock_guard lock(mutex_);
    return backoffWindow_;
}

bool ConnectManager::IsInBackoff() const {
    std::lock_guard lock(mutex_);
    if (backoffStart_ == 0) return false;
    // Unsigned subtraction survives the wrap of the 32-bit tick count: a start of 0xFFFFFFF0 and a
    // current tick of 0x10 give 32 ms elapsed.
    const std::uint32_t elapsed = common::GetTickCount() - backoffStart_;
    return elapsed < backoffWindow_;
}

// `reportCode` runs with the lock held and once for every entry, even one that adds no record, so
// it must not call back into the manager.
ConnectManager::UrlStatistics ConnectManager::CollectUrlStatistics(const ReportCode& reportCode) const {
    std::lock_guard lock(mutex_);
    UrlStatistics statistics;
    for (const Group& group : groups_) {
        for (const Entry& entry : group.entries) {
            const std::int32_t code = reportCode(entry.state == kDelivering ? 0 : entry.lastError);
            if (entry.state == kDelivering) AppendWithSeparator(statistics.usedUrls, entry.url, ',');
            std::string connections = entry.trail;
            // A trail is expected to end in a separator of its own, which is cut here: "a,b," goes
            // into the record as "a,b" and into the joined text as "a,b;".
            DropLastChar(connections);
            if (!entry.trail.empty()) AppendWithSeparator(statistics.connections, connections, ';');
            if (entry.state != kUsable) statistics.records.push_back({entry.url, connections, code});
            std::string host;
            if (common::GetUrlHost(entry.url, host)) {
                // Usable and spared entries have no verdict yet and add nothing to the host
                // results, though a spared one does get a record above.
                if (entry.state == kUsedUp) AppendWithSeparator(statistics.hostResults, host + ",0", ';');
                if (entry.state == kDelivering) AppendWithSeparator(statistics.hostResults, host + ",1", ';');
            }
        }
    }
    DropLastChar(statistics.usedUrls);
    DropLastChar(statistics.connections);
    DropLastChar(statistics.hostResults);
    return statistics;
}

// Shared path of both report methods; the member pointer selects which of the entry's two counters
// is charged.
std::int64_t ConnectManager::ReportFailure(std::int64_t id, RetryCounter Entry::*counter) {
    std::lock_guard lock(mutex_);
    const auto found = Find(id);
    if (!found) return -1;
    Entry& entry = groups_[found->group].entries[found->entry];
    RetryCounter& failures = entry.*counter;
    // Must come before `MoveNext`: `SelectInGroup` keeps an entry that has no failures, so without
    // the new count a group would stay on the address that just failed.
    failures.Increase();
    // A late failure from a URL that is no longer current is counted but does not disturb the
    // present choice.
    if (found->group == current_) MoveNext();
    if (value_ > 0) {
        // The first failure after a time-out is set is forgiven once.
        entry.state = entryCount_ > 1 ? kSpared : kUsable;
        // Using up the pardon also clears the time-out, so `GetCurrentUrl` hands out 0 until a new
        // one is set. The failure itself stays counted, and a window that is already open is left
        // alone.
        value_ = 0;
        return 0;
    }
    // A spared or delivering entry falls back to usable here, unless its counter turns out to be
    // exhausted below.
    entry.state = kUsable;
    const std::int64_t wait = failures.NextWait();
    if (failures.IsExhausted()) entry.state = kUsedUp;
    if (wait == 0) {
        EndBackoff();
    } else {
        const std::uint32_t now = common::GetTickCount();
        backoffStart_ = now == 0 ? 1 : now;  // 0 means no window
        backoffWindow_ = wait * kMsPerStep;
    }
    return wait;
}

// The counters call this while `ReportFailure` holds the mutex, so locking here would deadlock.
std::int64_t ConnectManager::TotalFailures() const {
    std::int64_t total = 0;
    for (const Group& group : groups_) {
        for (const Entry& entry : group.entries)
            total += entry.connectFailures.GetCount() + entry.httpFailures.GetCount();
    }
    return total;
}

std::optional<ConnectManager::Position> ConnectManager::Find(std::int64_t id) const {
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        const auto& entries = groups_[g].entries;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const auto& ids = entries[e].connectIds;
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) return Position{g, e};
        }
    }
    return std::nullopt;
}

template <typename Apply>
void ConnectManager::ForMatching(const std::string& url, const std::string& address, Apply apply) {
    for (Group& group : groups_) {
        for (Entry& entry : group.entries) {
            if (entry.url == url && entry.address == address) apply(entry);
        }
    }
}

bool ConnectManager::IsCounted(const Entry& entry) const { return !proxy_ || entry.address.empty(); }

// Keeps the current entry if it is counted, not used up and free of failures; otherwise advances
// `group.current` to the next candidate. When there is none, the index stays and the answer is
// used up.
std::int32_t ConnectManager::SelectInGroup(Group& group) const {
    const Entry& current = group.entries[group.current];
    const bool untouched = current.connectFailures.GetCount() + current.httpFailures.GetCount() == 0;
    if (current.state != kUsedUp && untouched && IsCounted(current)) return current.state;
    const std::size_t size = group.entries.size();
    // The last step comes back to the current entry, so a lone address that failed can be chosen
    // again until it is used up. With three entries and current 2 the order is 0, 1, 2.
    for (std::size_t step = 1; step <= size; ++step) {
        const std::size_t index = (group.current + step) % size;
        const Entry& entry = group.entries[index];
        if (IsCounted(entry) && entry.state != kUsedUp) {
            group.current = index;
            return entry.state;
        }
    }
    return kUsedUp;
}

// Entries that the proxy flag rules out count as failed, so a group with nothing but hinted
// addresses is skipped while the flag is set.
bool ConnectManager::IsGroupFailed(const Group& group) const {
    return std::all_of(group.entries.begin(), group.entries.end(),
                       [this](const Entry& entry) { return !IsCounted(entry) || entry.state == kUsedUp; });
}

// Searches the other groups first and the present one last, settling on the first whose selected
// entry is usable or delivering. If every group has failed, `current_` does not change.
void ConnectManager::MoveNext() {
    if (groups_.empty()) return;
    const std::size_t before = current_;
    // Entries never move, so this stays the old entry while groups change.
    const Entry& old = groups_[before].entries[groups_[before].current];

    // Remembers the fallback while the search goes on, as `current_` is overwritten by each live
    // group. From group 0, with 1 and 0 spared and 2 used up, the choice ends on 1.
    std::optional<std::size_t> firstSpared;
    bool settled = false;
    for (std::size_t step = 1; step <= groups_.size() && !settled; ++step) {
        const std::size_t index = (before + step) % groups_.size();
        Group& group = groups_[index];
        if (IsGroupFailed(group)) continue;
        const std::int32_t state = SelectInGroup(group);
        current_ = index;
        settled = state == kUsable || state == kDelivering;
        if (!settled && !firstSpared) firstSpared = index;
    }
    // Only spared groups left: the first of them is tried again.
    if (!settled && firstSpared) current_ = *firstSpared;

    // Only the first move to another group is reported, and a new address within the same group is
    // not. The flag is set even without a callback, so one installed later does not hear of that
    // change or of any after it.
    if (changeReported_ || current_ == before) return;
    changeReported_ = true;
    if (onChange_) {
        const Group& chosen = groups_[current_];
        const Entry& entry = chosen.entries[chosen.current];
        onChange_(old.url, old.address, entry.url, entry.address);
    }
}

void ConnectManager::EndBackoff() {
    backoffStart_ = 0;
    backoffWindow_ = 0;
}

}  // namespace communicate
