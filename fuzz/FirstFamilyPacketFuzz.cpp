// First-family peer messages come from outside: the connect reply (51) and
// block data (6). Names and data must lie within the payload.
#include "engine/p2p/packet/FirstFamilyPackets.h"

#include <cstdint>
#include <limits>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
    const auto length = static_cast<std::int32_t>(size);
    communicate::TMessage message;
    message.Assign(size > 0 ? data : reinterpret_cast<const std::uint8_t*>(""), length, 0, length);

    plimo_p2p::detail::TResponseSetSumID reply;
    mobilep2p::push::ParseConnectReplyV1(message, reply);
    Require(reply.sequence == 0 && reply.extensions.empty());
    // No GBK byte becomes more than three bytes of UTF-8.
    Require(reply.name.size() <= 255 * 3);

    plimo_p2p::detail::TResponseBlockData block;
    const bool whole = mobilep2p::push::ParseBlockDataV1(message, block);
    Require(block.data.size() <= size);
    if (whole) Require(29 + block.data.size() <= size);
    Require(block.pushItem == nullptr && block.echoToken == 0);
    return 0;
}
