/*
 * Keeps the server lists by group key and picks servers from them for a server type, a seed and an
 * index. SetList splits a list into segments and replaces one kind of list in the group that a
 * segment names, together with its history words. The choosing methods find the group through the
 * type's key and take the entry at seed modulo list size. Report writes results into the history,
 * and ChooseCurrent then sets the index that later calls use when they pass a negative one. The
 * helpers take no lock of their own and count on the caller holding mutex_.
 */
#include "engine/net/server/TServerGroup.h"

#include "engine/net/server/ServerList.h"
#include "engine/net/server/ServerTypeKey.h"

#include <algorithm>
#include <utility>

namespace communicate::detail {

namespace {

using Level = std::vector<THostEntry>;

// Pick reads the seed as unsigned 32 bits; Select and Report widen it with
// its sign first, so a negative seed may land on another entry.
std::uint64_t WideSeed(std::int32_t seed) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(seed)); }

// The level must not be empty, or the remainder would divide by zero. In a list of 7, seed -1
// gives 4294967295 % 7 = 3 through Pick, but 18446744073709551615 % 7 = 1 through WideSeed.
const THostEntry& EntryAt(const Level& level, std::uint64_t seed) { return level[seed % level.size()]; }

std::int32_t ResolveIndex(const THostGroup& group, std::int32_t index) { return index < 0 ? group.current : index; }

bool IsTwoFailures(std::uint32_t word) { return (word & THostGroup::kTwoFailures) == THostGroup::kTwoFailures; }

// Visits the non-empty levels from `start` on, wrapping, until `visit`
// answers true.
template <typename Visit>
void WalkLevels(const THostGroup& group, std::size_t start, Visit visit) {
    // Without levels the loop body does not run, so the remainder is not taken by 0. A start past
    // the end wraps: start 5 with 3 levels visits 2, 0, 1.
    const std::size_t count = group.levels.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t level = (start + i) % count;
        if (!group.levels[level].empty() && visit(level, group.levels[level])) return;
    }
}

// Searches upward from level index - 1 without wrapping, then falls back to the host-balance list
// and last to level 0. The result is null or a non-empty list, as EntryAt needs, and points into
// the group, so it may be used only under the lock.
const Level* LookupLevel(const THostGroup& group, std::int32_t index) {
    if (index == 0 && !group.hostBalance.empty()) return &group.hostBalance;
    const auto from = group.levels.begin() + std::min<std::size_t>(std::max(index - 1, 0), group.levels.size());
    const auto found = std::find_if(from, group.levels.end(), [](const Level& level) { return !level.empty(); });
    if (found != group.levels.end()) return &*found;
    if (!group.hostBalance.empty()) return &group.hostBalance;
    if (!group.levels.empty() && !group.levels[0].empty()) return &group.levels[0];
    return nullptr;
}

// Word 0 survives because the host-balance list is untouched; the level words start anew. Two
// levels in a new group give the history {kUnused, 0, 0} and current 1.
void ReplaceLevels(THostGroup& group, std::vector<Level> levels) {
    group.levels = std::move(levels);
    if (!group.levels.empty()) {
        const std::uint32_t first = group.history.empty() ? THostGroup::kUnused : group.history[0];
        group.history.assign(group.levels.size() + 1, 0);
        group.history[0] = first;
        group.current = 1;
    } else if (group.history.size() >= 2) {
        if (group.history[0] == THostGroup::kUnused) {
            group.history.clear();
        } else {
            group.history.resize(1);
        }
        group.current = 0;
    }
}

void ReplaceHostBalance(THostGroup& group, std::vector<Level> levels) {
    if (!levels.empty()) group.hostBalance = std::move(levels.front());
    auto& history = group.history;
    if (!group.hostBalance.empty()) {
        if (history.empty()) history.push_back(0);
        history[0] = 0;
        // With levels present, current moves to the new list only from the last index, and only if
        // that index failed twice in a row; a working level stays current.
        const auto last = static_cast<std::int32_t>(history.size()) - 1;
        if (history.size() == 1) {
            group.current = 0;
        } else if (group.current == last && history[last] != THostGroup::kUnused && IsTwoFailures(history[last])) {
            group.current = 0;
        }
    } else if (history.size() == 1) {
        history.clear();
        group.current = 0;
    } else if (history.size() > 1) {
        // The word is marked rather than erased, so that index k + 1 still stands for level k.
        history[0] = THostGroup::kUnused;
        if (group.current == 0) group.current = 1;
    }
}

// The first index from the current one whose newest two results are not both
// failures (unused words count as such); failing that the next index in use.
void ChooseCurrent(THostGroup& group) {
    const auto& history = group.history;
    const auto size = static_cast<std::int32_t>(history.size());
    if (size < 2) {
        group.current = 0;
        return;
    }
    if (group.current >= size) group.current = 1;
    // Starting at 0 keeps the current index after a single failure. With the words {kUnused,
    // 0x60000000, 0} and current 1, index 1 is passed over and 2 is chosen.
    for (std::int32_t i = 0; i < size; ++i) {
        const std::int32_t index = (group.current + i) % size;
        if (!IsTwoFailures(history[index])) {
            group.current = index;
            return;
        }
    }
    // Here each index is unused or failed twice. Starting at 1 leaves the current index if another
    // is in use, so further failures go round the indexes.
    for (std::int32_t i = 1; i < size; ++i) {
        const std::int32_t index = (group.current + i) % size;
        if (history[index] != THostGroup::kUnused) {
            group.current = index;
            return;
        }
    }
}

}  // namespace

TServerGroup::TServerGroup(AddressCheck addressCheck) : addressCheck_(std::move(addressCheck)) {}

bool TServerGroup::SetList(std::string_view text, std::int32_t flag) {
    if (text.empty()) return false;
    // The view in text points into this string after unpacking, so it has to outlive the loop.
    // Unpacking comes before the lock and before any group changes, which is why a refused text
    // changes nothing.
    std::optional<std::string> unpacked;
    if (!text.starts_with(';')) {
        unpacked = UnpackServerList(text);
        if (!unpacked) return false;
        text = *unpacked;
    }
    std::lock_guard lock(mutex_);
    while (!text.empty()) {
        const std::size_t end = text.find(';');
        const std::string_view segment = text.substr(0, end);
        if (!segment.empty()) FillAHostBalanceServer(segment, flag);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return true;
}

// Runs under the lock SetList took. An existing group keeps the list the flag does not select, so
// separate calls can fill both kinds.
void TServerGroup::FillAHostBalanceServer(std::string_view segment, std::int32_t flag) {
    std::optional<ServerListSegment> parsed = ParseServerListSegment(segment);
    if (!parsed) return;
    auto [found, created] = groups_.try_emplace(parsed->key);
    THostGroup& group = found->second;
    if (created) group.key = parsed->key;
    if (flag == 1) {
        ReplaceLevels(group, std::move(parsed->levels));
    } else {
        ReplaceHostBalance(group, std::move(parsed->levels));
    }
}

std::optional<THostEntry> TServerGroup::Pick(std::int32_t seed, std::int32_t type, std::int32_t index) const {
    std::lock_guard lock(mutex_);
    const THostGroup* group = FindGroup(type);
    if (!group) return std::nullopt;
    const Level* level = LookupLevel(*group, ResolveIndex(*group, index));
    if (!level) return std::nullopt;
    return EntryAt(*level, static_cast<std::uint32_t>(seed));
}

std::vector<THostEntry> TServerGroup::Select(std::int32_t seed, std::int32_t type, std::int32_t index) const {
    std::lock_guard lock(mutex_);
    std::vector<THostEntry> chosen;
    const THostGroup* group = FindGroup(type);
    if (!group) return chosen;
    index = ResolveIndex(*group, index);
    const std::uint64_t wide = WideSeed(seed);
    const bool withBalance = !group->hostBalance.empty();
    if (index == 0 && withBalance) chosen.push_back(EntryAt(group->hostBalance, wide));
    WalkLevels(*group, static_cast<std::size_t>(std::max(index - 1, 0)), [&](std::size_t, const Level& level) {
        chosen.push_back(EntryAt(level, wide));
        return false;
    });
    // A lone level server gets the host-balance server as a second choice. With one level {A} and
    // the host-balance list {H}, index 0 gives H, A and index 1 gives A, H.
    if (index >= 1 && chosen.size() == 1 && withBalance) chosen.push_back(EntryAt(group->hostBalance, wide));
    return chosen;
}

std::int32_t TServerGroup::Count(std::int32_t type) const {
    std::lock_guard lock(mutex_);
    const THostGroup* group = FindGroup(type);
    if (!group) return -1;
    const auto level = std::find_if(group->levels.begin(), group->levels.end(),
                                    [](const Level& candidate) { return !candidate.empty(); });
    const Level& counted = level != group->levels.end() ? *level : group->hostBalance;
    return static_cast<std::int32_t>(counted.size());
}

std::int32_t TServerGroup::CurrentIndex(std::int32_t type) const {
    std::lock_guard lock(mutex_);
    const THostGroup* group = FindGroup(type);
    return group ? group->current : -1;
}

std::int32_t TServerGroup::NextIndex(std::int32_t type, std::int32_t index) const {
    std::lock_guard lock(mutex_);
    const THostGroup* group = FindGroup(type);
    if (!group) return -1;
    const auto levels = static_cast<std::int32_t>(group->levels.size());
    if (group->hostBalance.empty() && levels == 0) return 0;
    // Two levels are stepped through as 0, 1, 2, 0 with a host-balance list and as 1, 2, 1 without
    // one.
    if (index > 0 && index < levels) return index + 1;
    if (index == 0) return levels > 0 ? 1 : 0;
    return group->hostBalance.empty() ? 1 : 0;
}

void TServerGroup::Report(std::int32_t seed, std::int32_t type, const std::string& address, std::int32_t index) {
    std::lock_guard lock(mutex_);
    THostGroup* group = FindGroup(type);
    if (!group) return;
    index = ResolveIndex(*group, index);
    const bool failed = address.empty();
    if (!failed) {
        // The seed is widened as in Select, so the entries compared are those Select gives for it.
        // The answer is credited to the index whose entry matches the address; without a match it
        // stays with the index given.
        const std::uint64_t wide = WideSeed(seed);
        const bool fromBalance = index == 0 && !group->hostBalance.empty() && addressCheck_ &&
                                 addressCheck_(EntryAt(group->hostBalance, wide).host, address);
        if (!fromBalance) {
            WalkLevels(*group, static_cast<std::size_t>(std::max(index - 1, 0)),
                       [&](std::size_t level, const Level& entries) {
                           if (EntryAt(entries, wide).host != address) return false;
                           index = static_cast<std::int32_t>(level) + 1;
                           return true;
                       });
        }
    }
    auto& history = group->history;
    // An unused word must not be shifted: 0x7FFFFFFF would look like an index in use.
    if (static_cast<std::size_t>(index) < history.size() && history[index] != THostGroup::kUnused) {
        // Two failures and then a success take a word from 0 through 0x40000000 and 0x60000000 to
        // 0x30000000, which no longer counts as two failures.
        history[index] = (failed ? THostGroup::kFailure : 0) | (history[index] >> 1);
    }
    ChooseCurrent(*group);
}

bool TServerGroup::HoldsAddress(std::int32_t type, const std::string& address) const {
    if (address.empty()) return false;
    std::lock_guard lock(mutex_);
    const THostGroup* group = FindGroup(type);
    if (!group) return false;
    const auto matches = [&](const THostEntry& entry) {
        return entry.host == address || (addressCheck_ && addressCheck_(entry.host, address));
    };
    if (std::any_of(group->hostBalance.begin(), group->hostBalance.end(), matches)) return true;
    return std::any_of(group->levels.begin(), group->levels.end(),
                       [&](const Level& level) { return std::any_of(level.begin(), level.end(), matches); });
}

std::optional<std::int32_t> TServerGroup::TypeKey(std::int32_t type) { return ServerTypeKey(type); }

std::optional<THostGroup> TServerGroup::Group(std::int32_t key) const {
    std::lock_guard lock(mutex_);
    const auto found = groups_.find(key);
    if (found == groups_.end()) return std::nullopt;
    return found->second;
}

// The caller must hold mutex_ for as long as it uses the pointer. Null means that the type has no
// key or that no list has named its group yet; no group is created here.
const THostGroup* TServerGroup::FindGroup(std::int32_t type) const {
    const std::optional<std::int32_t> key = TypeKey(type);
    if (!key) return nullptr;
    const auto found = groups_.find(*key);
    return found == groups_.end() ? nullptr : &found->second;
}

THostGroup* TServerGroup::FindGroup(std::int32_t type) {
    return const_cast<THostGroup*>(std::as_const(*this).FindGroup(type));
}

}  // namespace communicate::detail
