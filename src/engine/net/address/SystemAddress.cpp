/*
 * Translates between the library's address values and the system's socket structures. The family
 * selects the structure, and address bytes are copied unchanged because both sides hold them in
 * network order; only ports are swapped.
 */
#include "engine/net/address/SystemAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace communicate {

int ToSystemFamily(std::uint16_t family) {
    if (family == kFamilyIPv4) return AF_INET;
    if (family == kFamilyIPv6) return AF_INET6;
    return AF_UNSPEC;
}

std::uint16_t FromSystemFamily(int systemFamily) {
    if (systemFamily == AF_INET) return kFamilyIPv4;
    if (systemFamily == AF_INET6) return kFamilyIPv6;
    return 0;
}

socklen_t ToSockaddr(const TInAddr& addr, std::int32_t port, sockaddr_storage& out) {
    // Clears the whole storage so that fields not set below, such as the IPv6 flow label and
    // scope, are zero.
    std::memset(&out, 0, sizeof out);
    if (addr.family == kFamilyIPv4) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(out);
        v4.sin_family = AF_INET;
        // Only the low 16 bits of the port survive the cast.
        v4.sin_port = htons(static_cast<std::uint16_t>(port));
        std::memcpy(&v4.sin_addr, addr.address.data(), 4);
        return sizeof(sockaddr_in);
    }
    if (addr.family == kFamilyIPv6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(out);
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(port));
        std::memcpy(&v6.sin6_addr, addr.address.data(), 16);
        return sizeof(sockaddr_in6);
    }
    return 0;
}

bool FromSockaddr(const sockaddr* in, TInAddr& addr, std::int32_t& port) {
    if (!in) return false;
    // The fresh value already has family IPv4, so only the IPv6 branch sets it. An unsupported
    // family leaves this all-zero address and an untouched port; a null `in` changes neither.
    addr = TInAddr{};
    if (in->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(in);
        std::memcpy(addr.address.data(), &v4->sin_addr, 4);
        port = ntohs(v4->sin_port);
        return true;
    }
    if (in->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(in);
        addr.family = kFamilyIPv6;
        std::memcpy(addr.address.data(), &v6->sin6_addr, 16);
        port = ntohs(v6->sin6_port);
        return true;
    }
    return false;
}

}  // namespace communicate
