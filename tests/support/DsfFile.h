#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace test {

/// Writes a DSF file by its public layout ("DSD ", "fmt " and "data"
/// chunks; 2,822,400 bits per second, stereo, blocks of 4096 bytes per
/// channel) holding `blockGroups` pairs of blocks, and returns the data
/// chunk's bytes.
std::vector<std::uint8_t> writeDsf(const std::filesystem::path& path, int blockGroups);

}  // namespace test
