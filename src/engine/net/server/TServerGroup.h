#pragma once

#include "engine/net/server/THostEntry.h"
#include "engine/net/server/THostGroup.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace communicate::detail {

/// The service's servers by group key, with the choice of a server for a
/// server type, a seed and an index, and the learning of which index of a
/// group currently answers.
///
/// Indexes: 0 is the host-balance list, k >= 1 level k - 1, and a negative
/// index the group's current one.
///
/// Thread contract: every operation may be called from any thread; one mutex
/// serialises them. The server-type map's lock and the address check run
/// inside it; the check must not call back into the groups.
class TServerGroup {
public:
    /// True when `host` was recently resolved to exactly `address`.
    using AddressCheck = std::function<bool(const std::string& host, const std::string& address)>;

    /// Without a check no host-balance server is recognised by its address.
    explicit TServerGroup(AddressCheck addressCheck = {});
    TServerGroup(const TServerGroup&) = delete;
    TServerGroup& operator=(const TServerGroup&) = delete;

    /// Fills the groups that a plain or packed list names: `flag` 0 their
    /// host-balance lists (from the first level of each segment), 1 their
    /// levels. False, and nothing changed, for an empty or refused text;
    /// segments that cannot be read are skipped.
    bool SetList(std::string_view text, std::int32_t flag);

    /// One server of the type's group for the index, at the seed.
    std::optional<THostEntry> Pick(std::int32_t seed, std::int32_t type, std::int32_t index) const;
    /// One server of each non-empty level, from the index's level on and
    /// wrapping; index 0 starts with the host-balance server.
    std::vector<THostEntry> Select(std::int32_t seed, std::int32_t type, std::int32_t index) const;

    /// Servers of the first non-empty level, else of the host-balance list;
    /// -1 for a type without group, as for the two below.
    std::int32_t Count(std::int32_t type) const;
    std::int32_t CurrentIndex(std::int32_t type) const;
    std::int32_t NextIndex(std::int32_t type, std::int32_t index) const;

    /// Records that the server at the index answered from `address`, or
    /// failed when `address` is empty, and chooses the group's current index
    /// anew.
    void Report(std::int32_t seed, std::int32_t type, const std::string& address, std::int32_t index);

    /// Whether `address` (dotted or IPv6 text) is one of the type's servers:
    /// a literal entry, or a name recently resolved to it.
    bool HoldsAddress(std::int32_t type, const std::string& address) const;

    static std::optional<std::int32_t> TypeKey(std::int32_t type);

    /// A copy of the group of the key, for inspection.
    std::optional<THostGroup> Group(std::int32_t key) const;

private:
    void FillAHostBalanceServer(std::string_view segment, std::int32_t flag);
    const THostGroup* FindGroup(std::int32_t type) const;
    THostGroup* FindGroup(std::int32_t type);

    const AddressCheck addressCheck_;
    mutable std::mutex mutex_;
    std::map<std::int32_t, THostGroup> groups_;
};

}  // namespace communicate::detail
