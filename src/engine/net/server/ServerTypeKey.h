#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace communicate::detail {

// The process-wide mapping from a server type (chosen by whoever sends a UDP
// message) to the key of the server group that serves it. Types 1 to 179 go
// through a fixed table; every other type through a map with its own lock,
// which starts with the types the service defines beyond the table.

/// The group key of the type, or none.
std::optional<std::int32_t> ServerTypeKey(std::int32_t type);

/// Gives each type the key in the map. Types 1 to 179 keep their table key.
void SetServerTypeKey(const std::vector<std::int32_t>& types, std::int32_t key);

}  // namespace communicate::detail
