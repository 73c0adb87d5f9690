#include "engine/net/udp/ForwardPolicy.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <array>
#include <cstring>
#include <memory>

namespace communicate::detail {

namespace {

struct Block {
    std::uint32_t network;
    std::int32_t prefix;
};

// IPv4 blocks that no public peer can stand in (RFC 6890 and its updates).
constexpr std::array<Block, 15> kNonPublic = {{
    {0x00000000, 8},   // this network
    {0x0A000000, 8},   // private
    {0x64400000, 10},  // carrier-grade NAT
    {0x7F000000, 8},   // loopback
    {0xA9FE0000, 16},  // link-local, cloud metadata
    {0xAC100000, 12},  // private
    {0xC0000000, 24},  // protocol assignments
    {0xC0000200, 24},  // documentation
    {0xC0586300, 24},  // retired 6to4 relay anycast
    {0xC0A80000, 16},  // private
    {0xC6120000, 15},  // benchmarking
    {0xC6336400, 24},  // documentation
    {0xCB007100, 24},  // documentation
    {0xE0000000, 4},   // multicast
    {0xF0000000, 4},   // reserved and limited broadcast
}};

bool InBlock(std::uint32_t address, const Block& block) {
    const std::uint32_t mask = ~0U << (32 - block.prefix);
    return (address & mask) == block.network;
}

bool SameIPv4(const sockaddr* address, const TInAddr& target) {
    return address != nullptr && address->sa_family == AF_INET &&
           std::memcmp(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr, target.address.data(), 4) == 0;
}

// One of this host's addresses, or the broadcast address of one of its
// networks; unknown counts as ours.
bool IsThisHostOrItsBroadcast(const TInAddr& target) {
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) return true;
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(raw, ::freeifaddrs);
    for (const ifaddrs* item = list.get(); item; item = item->ifa_next) {
        if (SameIPv4(item->ifa_addr, target)) return true;
        if ((item->ifa_flags & IFF_BROADCAST) && SameIPv4(item->ifa_broadaddr, target)) return true;
    }
    return false;
}

}  // namespace

bool IsForwardTargetAllowed(const TInAddr& target, std::int32_t port) {
    if (target.family != kFamilyIPv4 || port <= 0 || port > 0xFFFF) return false;
    const std::uint8_t* a = target.address.data();
    const std::uint32_t address = (static_cast<std::uint32_t>(a[0]) << 24) | (static_cast<std::uint32_t>(a[1]) << 16) |
                                  (static_cast<std::uint32_t>(a[2]) << 8) | a[3];
    for (const Block& block : kNonPublic)
        if (InBlock(address, block)) return false;
    return !IsThisHostOrItsBroadcast(target);
}

}  // namespace communicate::detail
