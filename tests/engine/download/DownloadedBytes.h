#pragma once

#include "support/Files.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace test {

/// `size` bytes from a generator seeded with `seed`: a file a test serves
/// and can make again to compare.
inline std::string seededBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

/// The SHA-256 of `bytes` in lower-case hexadecimal: what a failed
/// comparison of two files prints instead of megabytes.
inline std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    std::ostringstream hex;
    for (unsigned int i = 0; i < size; ++i) hex << std::hex << ((digest[i] >> 4) & 0xF) << (digest[i] & 0xF);
    return hex.str();
}

inline std::string fileText(const std::filesystem::path& path) {
    const std::vector<std::uint8_t> bytes = readFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

}  // namespace test
