#pragma once

#include "platform/value/Value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

/// Opens the service's zql container: a 4-byte head, then a deflate stream
/// (zlib or gzip wrapper) scrambled by XOR with a 16-byte key. Stateless; any
/// thread.
class ZQLyricParser {
public:
    /// The scramble key of zql bodies. It is a constant of the file format,
    /// not a secret: the service's own files open only with the service's key
    /// in its place.
    static constexpr std::array<std::uint8_t, 16> kScrambleKey{0x70, 0x6c, 0x69, 0x6d, 0x6f, 0x2d, 0x6c, 0x79,
                                                               0x72, 0x69, 0x63, 0x2d, 0x7a, 0x71, 0x6c, 0x31};
    static constexpr std::size_t kHeadLength = 4;
    /// Inflated bodies larger than this are refused. Even a long song with
    /// word timing, translation and pronunciation inflates to a few hundred
    /// KiB at most; the cap leaves room above that and still parses in a
    /// fraction of a second, while a small body from the network may claim
    /// neither memory nor seconds of parsing.
    static constexpr std::size_t kMaxInflatedLength = 1024 * 1024;

    /// The UTF-8 text of the container's body; nothing when the bytes are
    /// shorter than the head, do not inflate, or are not UTF-8.
    static std::optional<std::string> parseWithLyricContent(std::span<const std::uint8_t> content);
    /// The inflated bytes of a zlib or gzip stream; empty input answers
    /// itself. Nothing for a damaged or cut stream, or one that inflates
    /// past `kMaxInflatedLength`.
    static std::optional<plat::Bytes> uncompressZippedData(std::span<const std::uint8_t> data);
};
