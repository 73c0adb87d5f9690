#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace test {

/// The whole file; empty when it cannot be read.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace test
