/*
 * Undoes the scrambling of package bytes in place, keeping their number.
 */
#include "service/offline/PackageTransform.h"

std::uint8_t packageScrambleByte() { return PLIMO_PACKAGE_SCRAMBLE_BYTE; }

void descramblePackage(std::vector<std::uint8_t>& bytes) {
    const std::uint8_t key = packageScrambleByte();
    // With an example key of 0x0F, 0x12 becomes 0x21 and then 0x2E; the cast drops the bits
    // shifted above the eighth.
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(((byte << 4) | (byte >> 4)) ^ key);
}
