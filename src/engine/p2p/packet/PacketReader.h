#pragma once

#include "engine/net/address/TInAddr.h"
#include "engine/net/common/ByteBuffer.h"
#include "engine/net/message/TMessage.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace mobilep2p::push {

static_assert(std::endian::native == std::endian::little, "packets are read as the integers' own bytes");

/// Reads one received packet field by field. A field cut by the end of the
/// payload reads its missing bytes as zero and marks the packet as cut.
class PacketReader {
public:
    explicit PacketReader(const communicate::TMessage& message);

    template <class Integer>
    Integer Get() {
        static_assert(std::is_integral_v<Integer>);
        Integer value{};
        buffer_.Read(&value, sizeof value);
        return value;
    }
    void GetHash(std::array<std::uint8_t, 16>& hash);
    /// Family IPv4 with the four address bytes.
    communicate::TInAddr GetIPv4();
    /// A one-byte length and that many bytes.
    std::string GetShortText();
    /// A two-byte length and that many bytes.
    std::vector<std::uint8_t> GetBlock();
    void Skip(std::int32_t count) { buffer_.Skip(count); }

    bool AtEnd() const { return buffer_.GetPosition() >= buffer_.GetSize(); }
    /// True once any read ran past the end of the payload.
    bool Cut() const { return buffer_.HasError(); }
    common::ByteBuffer& Buffer() { return buffer_; }

private:
    common::ByteBuffer buffer_;
};

}  // namespace mobilep2p::push
