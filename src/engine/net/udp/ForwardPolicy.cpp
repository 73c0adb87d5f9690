/*
 * Rejects other address families and ports outside 1 to 65535, then hands the address to the
 * platform's public unicast test, which gets no port.
 */
#include "engine/net/udp/ForwardPolicy.h"

#include "platform/net/PublicAddress.h"

#include <netinet/in.h>

#include <cstring>

namespace communicate::detail {

bool IsForwardTargetAllowed(const TInAddr& target, std::int32_t port) {
    if (target.family != kFamilyIPv4 || port <= 0 || port > 0xFFFF) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    std::memcpy(&address.sin_addr, target.address.data(), sizeof address.sin_addr);
    return plat::isPublicUnicastAddress(reinterpret_cast<const sockaddr&>(address));
}

}  // namespace communicate::detail
