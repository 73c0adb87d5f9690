#pragma once

#include <array>
#include <cstdint>

/// The qualities a music video is offered in, numbered as the page and the
/// stored preference number them.
enum class MvQuality : std::int64_t { kBase = 0, kHigh = 1, kSuper = 2, kBlue = 3 };

/// Every quality, the lowest first.
inline constexpr std::array<MvQuality, 4> kMvQualities{MvQuality::kBase, MvQuality::kHigh, MvQuality::kSuper,
                                                       MvQuality::kBlue};

/// A stored preference: an unknown number asks for the base quality, which,
/// like any quality not offered, falls back to the lowest one offered.
constexpr MvQuality mvQualityOf(std::int64_t number) {
    return number >= 0 && number <= 3 ? static_cast<MvQuality>(number) : MvQuality::kBase;
}
