#pragma once

#include "platform/graphics/Color.h"

#include <optional>
#include <string_view>

// Colours from the "#RRGGBB" texts that pages, settings and views pass
// around, and the component colour that layers take.

/// Every "#" removed, then a hexadecimal number read from the start (an
/// optional "0x" or "0X" first, up to the first other character, saturating
/// at 0xFFFFFFFF; nothing readable is 0). Bits 16–23, 8–15 and 0–7 are red,
/// green and blue, each divided by 255 in single precision.
plat::Color colorFromHexString(std::string_view text, double alpha);
inline plat::Color colorFromHexString(std::string_view text) { return colorFromHexString(text, 1.0); }

/// The colour's own components, which is what layers take; a pattern colour
/// has none and gives nothing.
std::optional<plat::Color> CGColor(const plat::Color& color);
