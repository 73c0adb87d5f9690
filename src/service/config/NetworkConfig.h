#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Service addresses by key, from the server configuration: the rest of the
/// system asks here instead of writing addresses into the code.
/// Thread contract: no state; any thread.
class NetworkConfig {
public:
    static NetworkConfig& shared();

    /// The first "|"-separated entry of the key's value; nothing when the
    /// value is missing or empty.
    std::optional<std::string> urlByKey(std::string_view key) const;
    /// The key's value split at "|"; nothing when it is missing or empty.
    std::optional<std::vector<std::string>> urlsByKey(std::string_view key) const;
};
