#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Service addresses by key, read from the server configuration
/// (ZQConfigEntity), so that no address is written into the code.
///
/// Threads: any; it holds no state of its own.
class NetworkConfig {
public:
    static NetworkConfig& shareInstance();

    /// The first "|"-separated entry of the key's value, or nothing.
    std::optional<std::string> urlByKey(std::string_view key) const;
    /// The key's value split at "|"; nothing for an empty or missing value.
    std::optional<std::vector<std::string>> urlsByKey(std::string_view key) const;
};
