#include "engine/p2p/packet/Padding.h"

#include <algorithm>
#include <array>
#include <random>

namespace mobilep2p::push {

namespace {

// One generator per thread: packets are built on several threads, and a
// shared generator would need a lock for nothing more than noise.
std::minstd_rand& PaddingGenerator() {
    thread_local std::minstd_rand generator{std::random_device{}()};
    return generator;
}

}  // namespace

void WritePadding(common::ByteBuffer& writer, std::int32_t bound) {
    // The length must fit its one byte, and the padding the space left, so
    // that noise never cuts a packet that fits.
    const std::int32_t space = writer.GetCapacity() - writer.GetPosition();
    const std::int32_t limit = std::clamp(std::min(bound, space), 0, 256);
    std::minstd_rand& generator = PaddingGenerator();
    const auto length = static_cast<std::uint8_t>(limit > 0 ? generator() % static_cast<std::uint32_t>(limit) : 0);
    std::array<std::uint8_t, 256> bytes{};
    bytes[0] = length;
    for (std::int32_t i = 1; i <= length; ++i) bytes[i] = static_cast<std::uint8_t>(generator());
    writer.Write(bytes.data(), length + 1);
}

std::uint32_t RandomValue() { return static_cast<std::uint32_t>(PaddingGenerator()()); }

}  // namespace mobilep2p::push
