#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/common/ByteBuffer.h"
#include "engine/net/common/Hash.h"

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace mobilep2p::push {

static_assert(std::endian::native == std::endian::little, "packets are written as the integers' own bytes");

/// Writes one packet field by field into caller-owned memory of fixed
/// capacity. Texts and blocks longer than their length field can count are
/// cut to fit, so the length always matches the bytes that follow.
class PacketWriter {
public:
    explicit PacketWriter(std::span<std::uint8_t> memory);

    template <class Integer>
    void Put(Integer value) {
        static_assert(std::is_integral_v<Integer>);
        buffer_.Write(&value, sizeof value);
    }
    void PutHash(common::HashBytes hash);
    /// The four address bytes in network order.
    void PutIPv4(const communicate::TInAddr& addr);
    /// A one-byte length, then at most 255 bytes.
    void PutShortText(std::string_view text);
    /// A two-byte length, then at most 65,535 bytes.
    void PutLongText(std::string_view text);
    void PutBlock(std::span<const std::uint8_t> bytes);
    /// A one-byte count, then at most 255 block numbers.
    void PutBlockNumbers(std::span<const std::uint32_t> blocks);

    common::ByteBuffer& Buffer() { return buffer_; }
    /// True when a field did not fit into the capacity.
    bool Overflowed() const { return buffer_.HasError(); }
    /// The bytes written so far.
    std::vector<std::uint8_t> Bytes() const;

private:
    void PutRaw(std::string_view bytes);

    std::span<std::uint8_t> memory_;
    common::ByteBuffer buffer_;
};

}  // namespace mobilep2p::push
