#include "platform/graphics/BoxBlur.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace plat {
namespace {

constexpr int kChannels = 4;

/// Sums of the window along each row, one 16-bit sum per channel.
void sumRows(const std::uint8_t* source, int width, int height, int stride, int r, std::uint16_t* sums) {
    const auto rowLength = static_cast<std::size_t>(width) * kChannels;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = source + static_cast<std::ptrdiff_t>(y) * stride;
        std::uint16_t* out = sums + static_cast<std::size_t>(y) * rowLength;
        auto at = [&](int x, int c) { return in[std::clamp(x, 0, width - 1) * kChannels + c]; };
        for (int c = 0; c < kChannels; ++c) {
            unsigned sum = static_cast<unsigned>(r + 1) * at(0, c);
            for (int i = 1; i <= r; ++i) sum += at(i, c);
            for (int x = 0; x < width; ++x) {
                out[x * kChannels + c] = static_cast<std::uint16_t>(sum);
                sum += at(x + r + 1, c);
                sum -= at(x - r, c);
            }
        }
    }
}

}  // namespace

void boxBlur(const std::uint8_t* source, std::uint8_t* destination, int width, int height, int stride, int kernel) {
    if (width <= 0 || height <= 0 || kernel < 1) return;
    const int r = kernel / 2;
    const auto rowLength = static_cast<std::size_t>(width) * kChannels;
    std::vector<std::uint16_t> rows(rowLength * static_cast<std::size_t>(height));
    sumRows(source, width, height, stride, r, rows.data());

    // Down the columns a whole row at a time, so reads stay in row order.
    const auto area = static_cast<std::uint64_t>(kernel) * static_cast<std::uint64_t>(kernel);
    // A multiplication in place of a division per channel; exact, as the
    // sums stay far below 2^32 / area.
    const std::uint64_t reciprocal = ((std::uint64_t{1} << 32) + area - 1) / area;
    auto row = [&](int y) { return rows.data() + static_cast<std::size_t>(std::clamp(y, 0, height - 1)) * rowLength; };
    std::vector<std::uint32_t> sums(rowLength, 0);
    for (std::size_t i = 0; i < rowLength; ++i) sums[i] = static_cast<std::uint32_t>(r + 1) * row(0)[i];
    for (int y = 1; y <= r; ++y) {
        const std::uint16_t* in = row(y);
        for (std::size_t i = 0; i < rowLength; ++i) sums[i] += in[i];
    }
    for (int y = 0; y < height; ++y) {
        std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(y) * stride;
        for (std::size_t i = 0; i < rowLength; ++i) {
            out[i] = static_cast<std::uint8_t>(((sums[i] + area / 2) * reciprocal) >> 32);
        }
        const std::uint16_t* entering = row(y + r + 1);
        const std::uint16_t* leaving = row(y - r);
        for (std::size_t i = 0; i < rowLength; ++i) sums[i] = sums[i] + entering[i] - leaving[i];
    }
}

}  // namespace plat
