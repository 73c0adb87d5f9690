// Server lists come from the service, plain or packed. Whatever the text,
// filling the groups with it either way and then choosing, reporting and
// stepping through their servers must only ever hand out servers with a host
// and a port above 0, and keep every group's current index on its history.
#include "engine/net/server/TServerGroup.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using communicate::detail::THostEntry;
using communicate::detail::TServerGroup;

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

void RequireServer(const THostEntry& entry) { Require(!entry.host.empty() && entry.port > 0); }

// 44 and 125 share group 18, 81 is key 0, 300 and 600 come from the map,
// 1000 has no group.
constexpr std::int32_t kTypes[] = {44, 125, 81, 300, 600, 1000};

void Exercise(TServerGroup& groups, std::int32_t seed) {
    for (const std::int32_t type : kTypes) {
        for (std::int32_t index = -1; index <= 3; ++index) {
            const auto picked = groups.Pick(seed, type, index);
            if (picked) RequireServer(*picked);
            for (const THostEntry& entry : groups.Select(seed, type, index)) RequireServer(entry);
            groups.Report(seed, type, picked ? picked->host : "", index);
            groups.Report(seed, type, "", -1);
            const std::int32_t next = groups.NextIndex(type, index);
            Require(next >= -1);
        }
        const auto key = TServerGroup::TypeKey(type);
        const std::int32_t current = groups.CurrentIndex(type);
        const auto group = key ? groups.Group(*key) : std::nullopt;
        Require(group.has_value() == (current != -1));
        if (group && group->history.size() >= 2) {
            Require(current >= 0 && static_cast<std::size_t>(current) < group->history.size());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The answer "10.0.0.8" is recognised for every host-balance server.
    TServerGroup groups([](const std::string&, const std::string& address) { return address == "10.0.0.8"; });
    groups.SetList(text, 0);
    Exercise(groups, static_cast<std::int32_t>(size));
    groups.SetList(text, 1);
    Exercise(groups, -static_cast<std::int32_t>(size) - 1);
    groups.SetList(text, 0);
    Exercise(groups, 7);
    return 0;
}
