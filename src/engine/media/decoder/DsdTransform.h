#pragma once

#include <cstdint>

namespace PlimoPlayer {

/// Bytes of one DSD block as the demuxer hands it on: two channels
/// interleaved byte by byte.
inline constexpr int kDsdBlockSize = 8192;

/// Prepares DSD bytes for a device that takes them undecoded. MSB-first
/// input: each whole block is split into its even bytes (first half) and
/// odd bytes (second half), every byte bit-reversed; bytes after the last
/// whole block are only bit-reversed. LSB-first input is copied unchanged.
void transformDsd(const std::uint8_t* in, int size, bool msbFirst, std::uint8_t* out);

}  // namespace PlimoPlayer
