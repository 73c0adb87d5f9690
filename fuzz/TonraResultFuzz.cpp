// Result packets come from the external device. Whatever they hold, both
// result parsers read only inside the packet: each input is its own
// allocation (512 bytes, or shorter), so a read past it is caught, and a
// text never outgrows the bytes after the result's type.
#include "engine/media/device/RPCResult.h"

#include <cstdint>
#include <vector>

namespace {
void Require(bool condition) {
    if (!condition) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t length = size < PlimoPlayer::RPC_RESULT_PACKET_SIZE ? size : PlimoPlayer::RPC_RESULT_PACKET_SIZE;
    const std::vector<std::uint8_t> packet(data, data + length);

    PlimoPlayer::RPCResult result;
    PlimoPlayer::RPCReadBuffer reader(packet.data(), packet.size());
    const bool parsed = result.parse(reader);
    Require(!parsed || (result.rpctype == PlimoPlayer::RPC_TYPE_RETURN && packet.size() >= 44));

    PlimoPlayer::RPCStringResult text;
    PlimoPlayer::RPCReadBuffer textReader(packet.data(), packet.size());
    if (text.parse(textReader)) {
        Require(text.retType == PlimoPlayer::RPC_VT_CHAR_ARRAY);
        Require(text.text.size() + 44 <= packet.size());
    }
    return 0;
}
