/*
 * Makes test data whose bytes depend on their offset, and reads and writes whole files.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

/// A recognisable byte for every offset, so that a byte in the wrong place shows.
inline std::uint8_t PatternByte(std::int64_t offset) {
    // The first term alone repeats every 256 bytes; the second breaks that, so offset 0 gives 0
    // and offset 256 gives 1.
    return static_cast<std::uint8_t>((offset * 131 + offset / 251) & 0xFF);
}

inline Bytes Pattern(std::int64_t offset, std::int64_t length) {
    Bytes bytes(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i) bytes[static_cast<std::size_t>(i)] = PatternByte(offset + i);
    return bytes;
}

// A file that cannot be opened reads as empty.
inline Bytes ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test
