// A SOCKS5 proxy's replies come from outside. The same bytes go to the three
// reply checks; a relay that is accepted must come from a well-formed IPv4
// reply and be usable.
#include "engine/net/socks/Socks5Messages.h"

#include <cstdint>
#include <limits>

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace communicate::detail;
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return 0;
    const auto length = static_cast<std::int32_t>(size);
    const bool none = IsMethodAccepted(data, length, kMethodNone);
    const bool userPassword = IsMethodAccepted(data, length, kMethodUserPassword);
    Require(!(none && userPassword));
    Require(!IsUserPasswordAccepted(data, length) || length >= kUserPasswordReplySize);
    if (const auto relay = ReadAssociateReply(data, length)) {
        Require(length >= kAssociateReplySize && data[0] == kSocksVersion && data[1] == 0 && data[3] == 1);
        Require(!relay->addr.IsAny() && relay->port > 0 && relay->port <= 0xFFFF);
    }
    return 0;
}
