#pragma once

#include "support/Files.h"

#include "platform/value/Value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Answers of real tools (openssl, python3, md5sum) that crypto tests compare
// with, and the file plumbing they need.
namespace test {

plat::Bytes bytesOf(std::string_view text);

/// The standard output of a tool run without a shell; nothing when it exits
/// with an error.
std::optional<plat::Bytes> toolOutput(const std::vector<std::string>& argv);
/// The same, as text without its trailing line break.
std::optional<std::string> toolLine(const std::vector<std::string>& argv);

/// Fixed pseudo-random bytes for a test.
plat::Bytes randomBytes(std::size_t size, std::uint32_t seed);

}  // namespace test
