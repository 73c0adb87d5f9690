/*
 * Checks the parts that work without a connection: parsing service entries and host lists, copying
 * an address, building a query string, and the scrambling with its CRC register. The tests call
 * these directly on values made in place. In the parsing tests malformed elements sit beside good
 * ones, and the expected sizes count the good ones alone.
 */
#include "service/ack/AckConfigEntity.h"
#include "service/ack/AckEntity.h"
#include "service/ack/AckHostListEntity.h"
#include "service/ack/AckScramble.h"

#include "AckSamples.h"

#include <gtest/gtest.h>

#include <string>

namespace {}  // namespace

TEST(AckItems, ServiceEntryParsesLooselyTypedJson) {
    const plat::Value address{{"host", "10.0.0.1"}, {"udp_port", "6610"}, {"http_port", 80}, {"https_port", 443}};
    // Types are crossed in both directions: the text "12" must become the number 12, and the
    // number 3 the text "3".
    const auto entry = AckConfigEntity::initWithData(plat::Value{
        {"serverid", "999"},
        {"version", "12"},
        {"duration", 600},
        {"list", plat::Array{plat::Value{{"domain", "d"},
                                         {"filterid", 3},
                                         {"address", plat::Array{address, "not an object", 5}},
                                         {"backup_address", plat::Array{plat::Array{}, plat::Array{address}, "x"}}},
                             "not an item"}},
        {"domains", plat::Array{plat::Value{{"url", "a.test"}, {"url_alias", "b.test"}}, 1}}});
    EXPECT_EQ(entry.serverId, "999");
    EXPECT_EQ(entry.configVer, 12);
    EXPECT_EQ(entry.duration, 600);
    ASSERT_EQ(entry.ackList.size(), 1u);
    const AckListItem& item = entry.ackList[0];
    EXPECT_EQ(item.filterId, "3");
    // Three elements went in; the string and the 5 are dropped without failing the item.
    ASSERT_EQ(item.addresses.size(), 1u);
    EXPECT_EQ(item.addresses[0].udpPort, 6610);
    EXPECT_EQ(item.addresses[0].httpPort, 80);
    EXPECT_EQ(item.addresses[0].httpsPort, 443);
    // Of the empty list, the list with one address and the "x", one entry is left, so
    // allAddresses() gives 1 + 1 = 2.
    EXPECT_EQ(item.backupAddresses.size(), 1u);
    EXPECT_EQ(item.allAddresses().size(), 2u);
    ASSERT_EQ(entry.domains.size(), 1u);
    EXPECT_EQ(entry.domains[0].aliasUrl, "b.test");

    // A list of the wrong type leaves ackList empty instead of raising an error.
    const auto noService = AckConfigEntity::initWithData(plat::Value{{"list", "not a list"}});
    EXPECT_EQ(noService.serverId, "");
    EXPECT_TRUE(noService.ackList.empty());
}

TEST(AckItems, HostListAndAddressCopy) {
    const auto list = AckHostListEntity::initWithHostData(plat::Value{
        {"host_key", "api.test"}, {"version", 4}, {"url_hosts", plat::Array{plat::Value{{"url_host", "a.test"}}, 3}}});
    EXPECT_EQ(list.hostKey, "api.test");
    EXPECT_EQ(list.version, 4);
    ASSERT_EQ(list.hostList.size(), 1u);
    EXPECT_EQ(list.hostList[0].host, "a.test");

    AckAddressItem address;
    address.host = "h";
    address.aliasUrl = "alias";
    address.udpPort = 1;
    address.httpPort = 2;
    address.httpsPort = 3;
    // Not a memberwise copy: the host and the ports carry over, the alias does not.
    const AckAddressItem copied = address.copy();
    EXPECT_EQ(copied.host, "h");
    EXPECT_EQ(copied.aliasUrl, "");
    EXPECT_EQ(copied.udpPort + copied.httpPort + copied.httpsPort, 6);
}

TEST(AckItems, JoinUrlEncodesEveryPair) {
    // Unencoded, the "&" and "=" in uid would add a second parameter named admin. Pairs keep their
    // order, and the number 5 is written as text.
    const plat::Dictionary params{{"uid", "1&admin=1"}, {"method", "get list"}, {"n", 5}};
    EXPECT_EQ(AckEntity::joinUrl("http://h/p", params), "http://h/p?uid=1%26admin%3D1&method=get%20list&n=5");
    // The separator depends on the address: "?" when it has no query, "&" after an existing one,
    // nothing when it already ends in "?".
    EXPECT_EQ(AckEntity::joinUrl("http://h/p?a=1", {{"b", "2"}}), "http://h/p?a=1&b=2");
    EXPECT_EQ(AckEntity::joinUrl("http://h/p?", {{"b", "2"}}), "http://h/p?b=2");
    EXPECT_EQ(AckEntity::joinUrl("http://h/p", {}), "http://h/p");
    EXPECT_EQ(AckEntity::joinUrl("http://h/p?a=1", {}), "http://h/p?a=1");
}

TEST(AckScramble, RegisterIsTheUninvertedCrc32) {
    // CRC-32 starts from all ones, and with no input nothing changes that; the usual final
    // inversion is left out.
    EXPECT_EQ(ackCrcRegister({}), 0xFFFFFFFFu);
    EXPECT_EQ(ackCrcRegister(test::bytesOf("123456789")), 0x340BC6D9u);  // zlib.crc32(b"123456789") ^ 0xFFFFFFFF
}

TEST(AckScramble, TwiceWithOneOffsetRestoresTheText) {
    // 3010 bytes are more than the 1024 of the table, so the position wraps within one text.
    const plat::Bytes text = test::bytesOf(std::string(3000, 'a') + "1234567890");
    for (const std::uint32_t offset : {0u, 1u, 1023u, 1024u, 0x80000000u, 0xFFFFFFFFu}) {
        plat::Bytes scrambled = text;
        ackScramble(scrambled, offset);
        EXPECT_NE(scrambled, text) << offset;
        ackScramble(scrambled, offset);
        EXPECT_EQ(scrambled, text) << offset;
    }
    // Byte 4 of the table is the low byte of entry 1, 0x77073096; offsets wrap at 1024.
    for (const std::uint32_t offset : {4u, 1028u, 0xFFFFFFFFu - 1019u}) {
        // A zero byte comes out as the table byte itself. All three offsets mean byte 4: 1028 -
        // 1024 = 4, and 0xFFFFFFFF - 1019 is 1020 short of 2^32, which leaves 4 modulo 1024.
        plat::Bytes zero{0};
        ackScramble(zero, offset);
        EXPECT_EQ(zero[0], 0x96) << offset;
    }
}
