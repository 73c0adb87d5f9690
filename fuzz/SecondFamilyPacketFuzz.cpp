// Second-family peer messages come from outside: the connect reply (2003)
// and block and push data (2004, 2005). Names, extensions and data must lie
// within the payload.
#include "engine/p2p/packet/SecondFamilyPackets.h"

#include <cstdint>
#include <limits>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // TMessage takes its length as a signed 32-bit number, so a larger input is skipped before the
    // cast below could change its value.
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
    const auto length = static_cast<std::int32_t>(size);
    communicate::TMessage message;
    // An empty input may arrive with a null pointer, so the literal supplies a real address to go
    // with length 0.
    message.Assign(size > 0 ? data : reinterpret_cast<const std::uint8_t*>(""), length, 0, length);

    plimo_p2p::detail::TResponseSetSumID reply;
    mobilep2p::push::ParseConnectReply(message, reply);
    Require(reply.name.size() <= 255 && reply.name.size() <= size);
    Require(reply.extensions.size() <= 255);
    // The sum is checked, not just each extension, so extensions that together claim more bytes
    // than the input holds also trap.
    std::size_t extensionBytes = 0;
    for (const auto& extension : reply.extensions) extensionBytes += extension.data.size();
    Require(extensionBytes <= size);

    plimo_p2p::detail::TResponseBlockData block;
    const bool whole = mobilep2p::push::ParseBlockData(message, block);
    Require(block.data.size() <= size);
    // Read from the raw input rather than the parser's result; inputs under three bytes give 0,
    // which a whole parse may not have.
    const std::uint8_t kind = size > 2 ? data[2] : 0;
    if (whole) Require(kind == 1 || kind == 3);
    if (block.pushItem)
        Require(whole && kind == 3 && block.pushItem->pushedBlockIndex == static_cast<std::int32_t>(block.blockIndex));
    // Together with the check above, a push item is present exactly when a whole message has kind
    // 3.
    if (whole && kind == 3) Require(block.pushItem != nullptr);
    return 0;
}
