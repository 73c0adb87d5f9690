#include "platform/graphics/BoxBlur.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace plat {
namespace {

constexpr int kChannels = 4;

/// The box's average of a window sum, rounded to nearest: a multiplication
/// in place of a division. The reciprocal exceeds 2^41 / area by less than
/// one, so the product passes the quotient by less than sum / 2^41, which
/// stays below the 1 / area between two quotients while sum × area < 2^41:
/// every kernel up to 257. With 2^32 the page's 161 box broke that, and some
/// averages came out one too high.
class Average {
public:
    explicit Average(std::uint64_t area)
        : half_(area / 2), reciprocal_(((std::uint64_t{1} << kShift) + area - 1) / area) {}
    std::uint8_t operator()(std::uint32_t sum) const {
        return static_cast<std::uint8_t>(((sum + half_) * reciprocal_) >> kShift);
    }

private:
    static constexpr int kShift = 41;
    std::uint64_t half_;
    std::uint64_t reciprocal_;
};

/// One output row from the column sums of its rows: `padded` holds the
/// sums with the edge pixels repeated r + 1 times on either side, so the
/// window slides without a bounds check.
void averageAlongRow(const std::uint32_t* padded, int width, int r, const Average& average, std::uint8_t* out) {
    std::array<std::uint32_t, kChannels> sum{};
    for (int p = 1; p <= 2 * r + 1; ++p) {
        for (int c = 0; c < kChannels; ++c) sum[c] += padded[p * kChannels + c];
    }
    for (int x = 0; x < width; ++x) {
        const std::uint32_t* entering = padded + static_cast<std::ptrdiff_t>(x + 2 * r + 2) * kChannels;
        const std::uint32_t* leaving = padded + static_cast<std::ptrdiff_t>(x + 1) * kChannels;
        for (int c = 0; c < kChannels; ++c) {
            out[x * kChannels + c] = average(sum[c]);
            sum[c] = sum[c] + entering[c] - leaving[c];
        }
    }
}

}  // namespace

void boxBlur(const std::uint8_t* source, std::uint8_t* destination, int width, int height, int stride, int kernel) {
    if (width <= 0 || height <= 0 || kernel < 1) return;
    const int r = kernel / 2;
    const auto rowLength = static_cast<std::size_t>(width) * kChannels;
    const Average average(static_cast<std::uint64_t>(kernel) * static_cast<std::uint64_t>(kernel));
    auto row = [&](int y) { return source + static_cast<std::ptrdiff_t>(std::clamp(y, 0, height - 1)) * stride; };

    // Down the columns first, a whole row at a time so reads stay in row
    // order; only one row of sums is held, not a second bitmap.
    const auto edge = static_cast<std::size_t>(r + 1) * kChannels;
    std::vector<std::uint32_t> padded(edge + rowLength + edge, 0);
    std::uint32_t* columns = padded.data() + edge;
    for (std::size_t i = 0; i < rowLength; ++i) columns[i] = static_cast<std::uint32_t>(r + 1) * row(0)[i];
    for (int y = 1; y <= r; ++y) {
        const std::uint8_t* in = row(y);
        for (std::size_t i = 0; i < rowLength; ++i) columns[i] += in[i];
    }
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < edge; ++i) {
            padded[i] = columns[i % kChannels];
            columns[rowLength + i] = columns[rowLength - kChannels + i % kChannels];
        }
        averageAlongRow(padded.data(), width, r, average, destination + static_cast<std::ptrdiff_t>(y) * stride);
        const std::uint8_t* entering = row(y + r + 1);
        const std::uint8_t* leaving = row(y - r);
        for (std::size_t i = 0; i < rowLength; ++i) columns[i] = columns[i] + entering[i] - leaving[i];
    }
}

}  // namespace plat
