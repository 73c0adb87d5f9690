#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// MD5 (RFC 1321). The three-step interface serves the engine code, which
// checksums cached files piece by piece; md5() serves request signatures and
// other short texts.

using md5_digest = std::array<std::uint8_t, 16>;

struct md5_context {
    std::array<std::uint32_t, 4> state;
    std::uint64_t bitCount;
    std::array<std::uint8_t, 64> buffer;
};

void md5_init(md5_context& context);
/// Feeds `length` bytes; any length, in any number of calls.
void md5_update(md5_context& context, const void* data, std::size_t length);
/// Writes the digest and wipes the context to zeros.
void md5_final(md5_digest& digest, md5_context& context);

/// The 32 lower-case hexadecimal digits of the MD5 of the text's bytes up to
/// its first zero byte.
std::string md5(std::string_view text);
/// The 32 lower-case hexadecimal digits of the MD5 of every byte.
std::string md5OfBytes(std::span<const std::uint8_t> bytes);
/// The same for a file's bytes, read piece by piece; nothing when it cannot be read.
std::optional<std::string> md5OfFile(const std::filesystem::path& path);
