#include "engine/net/udp/ForwardPolicy.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

namespace communicate::detail {

namespace {

bool IsLocalIPv4(const TInAddr& target) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return true;  // unknown: assume it is ours
    bool local = false;
    for (const ifaddrs* item = list; item && !local; item = item->ifa_next) {
        if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET) continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
        local = std::memcmp(&address->sin_addr, target.address.data(), 4) == 0;
    }
    ::freeifaddrs(list);
    return local;
}

}  // namespace

bool IsForwardTargetAllowed(const TInAddr& target, std::int32_t port, std::int32_t ownPort) {
    if (target.family != kFamilyIPv4 || port <= 0 || port > 0xFFFF) return false;
    const std::uint8_t* a = target.address.data();
    const bool unspecified = a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0;
    const bool broadcast = a[0] == 255 && a[1] == 255 && a[2] == 255 && a[3] == 255;
    const bool loopback = a[0] == 127;
    const bool multicast = a[0] >= 224 && a[0] <= 239;
    if (unspecified || broadcast || loopback || multicast) return false;
    return port != ownPort || !IsLocalIPv4(target);
}

}  // namespace communicate::detail
