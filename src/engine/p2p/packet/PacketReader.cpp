/*
 * Reads packet fields through a ByteBuffer set over the part of the message not yet consumed, from
 * its current position on.
 */
#include "engine/p2p/packet/PacketReader.h"

namespace mobilep2p::push {

PacketReader::PacketReader(const communicate::TMessage& message) {
    buffer_.InitReader(message.Position(), message.Remaining());
}

void PacketReader::GetHash(std::array<std::uint8_t, 16>& hash) {
    buffer_.Read(hash.data(), static_cast<std::int32_t>(hash.size()));
}

communicate::TInAddr PacketReader::GetIPv4() {
    communicate::TInAddr addr;
    addr.family = communicate::kFamilyIPv4;
    buffer_.Read(addr.address.data(), 4);
    return addr;
}

// When the length byte itself is missing it reads as zero, so the text is empty and the packet is
// marked as cut.
std::string PacketReader::GetShortText() { return buffer_.ReadString(Get<std::uint8_t>()); }

std::vector<std::uint8_t> PacketReader::GetBlock() { return buffer_.ReadBlob(Get<std::uint16_t>()); }

}  // namespace mobilep2p::push
