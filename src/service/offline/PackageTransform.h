#pragma once

#include <cstdint>
#include <functional>
#include <vector>

/// Rewrites a package's bytes in place.
using PackageTransform = std::function<void(std::vector<std::uint8_t>& bytes)>;

/// The byte that stored packages are scrambled with.
std::uint8_t packageScrambleByte();

/// Turns stored package bytes into the archive: each byte's two four-bit
/// halves are exchanged and the result is combined by exclusive-or with the
/// scramble byte.
void descramblePackage(std::vector<std::uint8_t>& bytes);
