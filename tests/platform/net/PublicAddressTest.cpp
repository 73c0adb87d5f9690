/*
 * Checks which socket addresses count as public unicast ones. A table of texts is parsed into
 * sockaddr_storage and judged through the generic sockaddr reference, and a second test feeds in
 * the addresses of the machine's own interfaces.
 */
#include "platform/net/PublicAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The address of an IPv4 or IPv6 text, port 80.
sockaddr_storage addressOf(const std::string& text) {
    // Both references view the same zeroed bytes, so the family tells which one applies. A text
    // that neither parse accepts fails the test and leaves the family at 0.
    sockaddr_storage storage{};
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(80);
    } else if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(80);
    } else {
        ADD_FAILURE() << "no address: " << text;
    }
    return storage;
}

bool isPublic(const std::string& text) {
    const sockaddr_storage storage = addressOf(text);
    return plat::isPublicUnicastAddress(reinterpret_cast<const sockaddr&>(storage));
}

}  // namespace

TEST(PublicAddress, OnlyPublicUnicastAddressesOfBothFamiliesArePublic) {
    const struct {
        const char* address;
        bool isPublic;
    } cases[] = {
        {"8.8.4.4", true},
        {"100.128.0.1", true},
        {"172.32.0.1", true},
        {"192.169.0.1", true},
        {"127.0.0.1", false},
        {"127.8.9.10", false},
        {"0.0.0.0", false},
        {"10.1.2.3", false},
        {"172.16.0.1", false},
        {"192.168.1.1", false},
        {"100.64.0.1", false},
        {"169.254.169.254", false},
        {"198.18.0.1", false},
        {"203.0.113.9", false},
        {"224.0.0.1", false},
        {"255.255.255.255", false},
        {"2606:4700:4700::1111", true},
        {"2a00:1450:4001::1", true},
        {"::1", false},
        {"::", false},
        {"fe80::1", false},
        {"fc00::1", false},
        {"fd12:3456::1", false},
        {"fec0::1", false},
        {"ff02::1", false},
        {"2001:db8::1", false},
        {"2001::1", false},
        {"100::1", false},
        {"::ffff:127.0.0.1", false},
        {"::ffff:192.168.0.1", false},
        {"::ffff:8.8.4.4", true},
        {"::127.0.0.1", false},
        {"64:ff9b::a9fe:a9fe", false},
        {"64:ff9b::808:404", true},
        {"2002:7f00:1::1", false},
        {"2002:0808:0404::1", true},
    };
    for (const auto& c : cases) EXPECT_EQ(isPublic(c.address), c.isPublic) << c.address;

    sockaddr unix{};
    unix.sa_family = AF_UNIX;
    EXPECT_FALSE(plat::isPublicUnicastAddress(unix));
}

// On a machine with a globally routable address this holds only if the function also knows the
// host's own addresses, as ranges alone would call it public.
TEST(PublicAddress, NoAddressOfThisHostIsPublic) {
    ifaddrs* list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    for (const ifaddrs* item = list; item; item = item->ifa_next) {
        for (const sockaddr* address : {item->ifa_addr, item->ifa_broadaddr}) {
            if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) continue;
            // The field shares its storage with the peer address of a point-to-point link, which
            // is not this host's, so it counts only with the broadcast flag.
            if (address == item->ifa_broadaddr && !(item->ifa_flags & IFF_BROADCAST)) continue;
            EXPECT_FALSE(plat::isPublicUnicastAddress(*address)) << item->ifa_name;
        }
    }
    ::freeifaddrs(list);
}
