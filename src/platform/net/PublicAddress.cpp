/*
 * Decides whether a socket address belongs to a public host other than this one. The family picks
 * the IPv4 or IPv6 path; IPv6 addresses that embed an IPv4 one are unwrapped and go down the IPv4
 * path. Both paths first test fixed block tables and then ask the system for its own interface
 * addresses, so the costlier lookup runs only for addresses that passed the tables.
 */
#include "platform/net/PublicAddress.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

namespace plat {

namespace {

// `network` is in host byte order with every bit past `prefix` zero, because inBlock() masks only
// the address and compares it with `network` as it stands.
struct Block4 {
    std::uint32_t network;
    int prefix;
};

// IPv4 blocks that no public host can stand in (RFC 6890 and its updates).
constexpr std::array<Block4, 15> kNonPublic4 = {{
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

struct Block6 {
    std::array<std::uint8_t, 16> network;
    int prefix;
};

// Blocks inside the global unicast range 2000::/3 that reach no public host.
constexpr std::array<Block6, 3> kNonPublic6 = {{
    {{0x20, 0x01, 0x00, 0x00}, 23},  // protocol assignments (Teredo, ORCHID, benchmarking)
    {{0x20, 0x01, 0x0d, 0xb8}, 32},  // documentation
    {{0x3f, 0xff}, 20},              // documentation
}};

// Both prefixes are 96 bits long, which leaves the last four bytes for the embedded IPv4 address.
constexpr std::array<std::uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
constexpr std::array<std::uint8_t, 12> kNat64Prefix = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};

bool inBlock(std::uint32_t address, const Block4& block) {
    const std::uint32_t mask = block.prefix == 0 ? 0 : ~0U << (32 - block.prefix);
    return (address & mask) == block.network;
}

bool inBlock(std::span<const std::uint8_t, 16> address, const Block6& block) {
    // Comparing bit by bit handles prefixes that end inside a byte: 23 covers two bytes and the
    // top seven bits of the third, so 2001:1ff:: matches 2001::/23 and 2001:200:: does not.
    for (int bit = 0; bit < block.prefix; ++bit) {
        const int byte = bit / 8;
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
        if ((address[byte] & mask) != (block.network[byte] & mask)) return false;
    }
    return true;
}

std::uint32_t ipv4At(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
}

// Compares address bytes only, ignoring port and scope. `item` may be null, as getifaddrs() gives
// some interfaces no address. Any family but AF_INET is read as IPv6, so callers pass only those
// two.
bool sameAddress(const sockaddr* item, const sockaddr& address) {
    if (item == nullptr || item->sa_family != address.sa_family) return false;
    if (address.sa_family == AF_INET) {
        return std::memcmp(&reinterpret_cast<const sockaddr_in*>(item)->sin_addr,
                           &reinterpret_cast<const sockaddr_in&>(address).sin_addr, sizeof(in_addr)) == 0;
    }
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(item)->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, sizeof(in6_addr)) == 0;
}

// One of this host's addresses, or the broadcast address of one of its
// networks; unknown counts as ours.
bool isThisHostOrItsBroadcast(const sockaddr& address) {
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) return true;
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> list(raw, ::freeifaddrs);
    for (const ifaddrs* item = list.get(); item; item = item->ifa_next) {
        if (sameAddress(item->ifa_addr, address)) return true;
        // The broadcast field shares its storage with the point-to-point peer address, so the flag
        // must be checked before it is read.
        if ((item->ifa_flags & IFF_BROADCAST) && sameAddress(item->ifa_broadaddr, address)) return true;
    }
    return false;
}

bool isPublicIPv4(std::uint32_t address) {
    for (const Block4& block : kNonPublic4) {
        if (inBlock(address, block)) return false;
    }
    sockaddr_in own{};
    own.sin_family = AF_INET;
    own.sin_addr.s_addr = htonl(address);
    return !isThisHostOrItsBroadcast(reinterpret_cast<const sockaddr&>(own));
}

bool isPublicIPv6(const sockaddr_in6& address) {
    const std::span<const std::uint8_t, 16> bytes(address.sin6_addr.s6_addr, 16);
    if (std::memcmp(bytes.data(), kMappedPrefix.data(), kMappedPrefix.size()) == 0 ||
        std::memcmp(bytes.data(), kNat64Prefix.data(), kNat64Prefix.size()) == 0) {
        return isPublicIPv4(ipv4At(bytes.data() + 12));
    }
    // 6to4 carries the IPv4 address right after its prefix 2002::/16.
    if (bytes[0] == 0x20 && bytes[1] == 0x02) return isPublicIPv4(ipv4At(bytes.data() + 2));
    // Only first bytes 0x20 to 0x3f pass, which drops ::1, fc00::/7, fe80::/10 and ff00::/8
    // without table entries. The embedded IPv4 forms are handled earlier because mapped and NAT64
    // addresses would fail here, while 6to4 ones would pass unjudged.
    if ((bytes[0] & 0xe0) != 0x20) return false;
    for (const Block6& block : kNonPublic6) {
        if (inBlock(bytes, block)) return false;
    }
    return !isThisHostOrItsBroadcast(reinterpret_cast<const sockaddr&>(address));
}

}  // namespace

bool isPublicUnicastAddress(const sockaddr& address) {
    if (address.sa_family == AF_INET) {
        return isPublicIPv4(ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr));
    }
    if (address.sa_family == AF_INET6) return isPublicIPv6(reinterpret_cast<const sockaddr_in6&>(address));
    return false;
}

}  // namespace plat
