#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

/// Key strings over the 62-character alphabet a-z, A-Z, 0-9.
/// Thread contract: no state; any thread.
class RandomStringGenerator {
public:
    /// A string that depends only on the seed and the length; the same seed
    /// always gives the same string. Predictable by design: never use it for
    /// a secret.
    static std::string generateString(std::uint64_t seed, std::size_t len);
    /// A string from the system's cryptographic random source, each
    /// character equally likely; for secrets such as session keys. Nothing
    /// when the random source fails.
    static std::optional<std::string> generateSecureString(std::size_t len);
};
