#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test {

/// A grey progressive JPEG of `width` × `height` written by libjpeg with its
/// standard scan script.
std::vector<std::uint8_t> progressiveJpeg(int width, int height);

/// A grey progressive JPEG of `scans` valid scans (64 to 128): each
/// coefficient has a scan of its own, and the first `scans` − 64 of them
/// are refined in one more.
std::vector<std::uint8_t> jpegOfScans(int width, int height, int scans);

/// `jpeg` with its scan number `scan` (counted from 0, not the first), and
/// the tables written before it, sent `times` times over.
std::vector<std::uint8_t> withScanRepeated(const std::vector<std::uint8_t>& jpeg, std::size_t scan, std::size_t times);

/// A 1-bit grey PNG of `width` × `height` whose rows are all zero: a few
/// kilobytes that declare as many pixels as they like.
std::vector<std::uint8_t> pngOfZeroRows(std::uint32_t width, std::uint32_t height);

}  // namespace test
