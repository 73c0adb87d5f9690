#pragma once

#include "platform/value/Error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace plat {

/// Domain of the errors below; the code is the errno value.
inline constexpr const char* kSpawnErrorDomain = "SpawnErrorDomain";

/// Runs the executable at `program` (no PATH search, no shell) with `argv`
/// as its argument vector, as an orphan that nobody needs to wait for: an
/// intermediate child starts it and exits at once. The new program gets the
/// environment, an empty signal mask and default signal handling, and none
/// of the caller's descriptors beyond 0, 1 and 2. Returns once it is
/// started; an error when a fork or the exec failed (errno as the code).
std::optional<Error> spawnDetached(const std::filesystem::path& program, const std::vector<std::string>& argv);

/// The first executable file named `name` in the folders of $PATH.
std::optional<std::filesystem::path> findOnPath(const std::string& name);

}  // namespace plat
