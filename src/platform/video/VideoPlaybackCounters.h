#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace plat {

/// What a play did with its pictures, for measuring it.
struct VideoPlaybackCounters {
    /// How far each shown picture's time was from the heard time when it
    /// was handed over (its time less the heard time), gathered without
    /// allocating: sizes by whole millisecond, the last slot for all beyond.
    struct Offsets {
        static constexpr std::size_t kSlots = 1001;
        std::array<std::uint32_t, kSlots> countByMilliseconds{};
        std::uint64_t count = 0;
        double sum = 0;
        double sumOfSizes = 0;
        double largestSize = 0;

        void add(double seconds) {
            const double size = std::fabs(seconds);
            const auto ms = static_cast<std::size_t>(std::min(size * 1000, static_cast<double>(kSlots - 1)));
            ++countByMilliseconds[ms];
            ++count;
            sum += seconds;
            sumOfSizes += size;
            largestSize = std::fmax(largestSize, size);
        }
        /// The size in seconds that `fraction` of the offsets do not exceed,
        /// to the millisecond.
        double sizeQuantile(double fraction) const {
            const double wanted = fraction * static_cast<double>(count);
            double seen = 0;
            for (std::size_t ms = 0; ms < kSlots; ++ms) {
                seen += countByMilliseconds[ms];
                if (seen >= wanted && seen > 0) return static_cast<double>(ms + 1) / 1000;
            }
            return 0;
        }
    };

    std::uint64_t framesDecoded = 0;
    std::uint64_t framesShown = 0;
    std::uint64_t framesDropped = 0;
    Offsets offsets;
};

}  // namespace plat
