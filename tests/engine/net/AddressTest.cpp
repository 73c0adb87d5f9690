/*
 * Checks how an address value is told unset, turned into text and back, and carried through a
 * system socket address. The value stores a family number of its own, 30 for IPv6, so the tests
 * compare it with the system's constants at each crossing. Expected values come from inet_pton by
 * way of Parse, not from the class's own text reader.
 */
#include "engine/net/address/SystemAddress.h"
#include "engine/net/address/TInAddr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

namespace {

using communicate::TInAddr;

// A malformed literal fails the test but the function still returns, since EXPECT does not stop
// it.
TInAddr Parse(int systemFamily, const char* text) {
    TInAddr addr;
    addr.family = communicate::FromSystemFamily(systemFamily);
    EXPECT_EQ(::inet_pton(systemFamily, text, addr.address.data()), 1) << text;
    return addr;
}

TEST(AddressTest, IsAnyTellsUnsetAddresses) {
    TInAddr noFamily = Parse(AF_INET, "127.0.0.1");
    noFamily.family = 0;
    TInAddr linuxFamily = Parse(AF_INET6, "::1");
    linuxFamily.family = AF_INET6;  // 10 is no family of ours
    struct Case {
        TInAddr addr;
        bool any;
    } cases[] = {{noFamily, true},
                 {linuxFamily, true},
                 {Parse(AF_INET, "0.0.0.0"), true},
                 {Parse(AF_INET6, "::"), true},
                 {Parse(AF_INET, "127.0.0.1"), false},
                 {Parse(AF_INET6, "::1"), false},
                 {Parse(AF_INET6, "::100:0:0:0"), false}};
    // In ::100:0:0:0 the one non-zero byte is byte 8, so a look at the first or last four bytes
    // alone would call it unset.
    for (const Case& c : cases) EXPECT_EQ(c.addr.IsAny(), c.any) << c.addr.family << " " << c.addr.ToString();
}

TEST(AddressTest, TextsBothWays) {
    EXPECT_EQ(Parse(AF_INET, "192.0.2.33").ToString(), "192.0.2.33");
    EXPECT_EQ(Parse(AF_INET6, "64:ff9b::c000:221").ToString(), "64:ff9b::c000:221");
    TInAddr none;
    none.family = 7;
    EXPECT_EQ(none.ToString(), "");

    const TInAddr parsed = TInAddr::FromIPv4String("10.1.2.3");
    EXPECT_EQ(parsed, Parse(AF_INET, "10.1.2.3"));
    EXPECT_EQ(parsed.family, communicate::kFamilyIPv4);
    for (std::size_t i = 4; i < 16; ++i) EXPECT_EQ(parsed.address[i], 0) << "byte " << i;
    // Text that does not parse yields all ones, so an empty text is not the sign of a failed
    // conversion.
    EXPECT_EQ(TInAddr::FromIPv4String("no address").ToString(), "255.255.255.255");
}

TEST(AddressTest, FamiliesTranslateOnlyAtTheSystemEdge) {
    EXPECT_EQ(communicate::kFamilyIPv6, 30) << "the stored value stays the peers' one";
    EXPECT_EQ(communicate::ToSystemFamily(communicate::kFamilyIPv6), AF_INET6);
    EXPECT_EQ(communicate::ToSystemFamily(communicate::kFamilyIPv4), AF_INET);
    // 10 is the system's own IPv6 number on Linux. It is refused, not passed through, so a family
    // translated twice shows up as AF_UNSPEC.
    EXPECT_EQ(communicate::ToSystemFamily(10), AF_UNSPEC);
    EXPECT_EQ(communicate::FromSystemFamily(AF_INET6), 30);
    EXPECT_EQ(communicate::FromSystemFamily(AF_UNIX), 0);

    for (const TInAddr& addr : {Parse(AF_INET, "203.0.113.5"), Parse(AF_INET6, "2001:db8::7")}) {
        sockaddr_storage storage;
        const socklen_t length = communicate::ToSockaddr(addr, 7800, storage);
        EXPECT_EQ(length, addr.family == communicate::kFamilyIPv4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        EXPECT_EQ(storage.ss_family, communicate::ToSystemFamily(addr.family));
        TInAddr back;
        std::int32_t port = 0;
        ASSERT_TRUE(communicate::FromSockaddr(reinterpret_cast<const sockaddr*>(&storage), back, port));
        EXPECT_EQ(back, addr);
        EXPECT_EQ(port, 7800);
    }
    TInAddr unknown;
    unknown.family = 0;
    sockaddr_storage storage;
    EXPECT_EQ(communicate::ToSockaddr(unknown, 80, storage), 0u);
}

}  // namespace
