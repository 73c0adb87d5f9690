/*
 * Checks the text helpers for URLs, host and port pairs, key and value lists, lower case and the
 * choice of a local address. Most tests run a table of inputs through one function and name the
 * input when a row fails. Outputs often start with a marker value, such as -5 for a port, which
 * tells an output that was left alone from one that was written.
 */
#include "engine/net/address/LocalAddress.h"
#include "engine/net/address/UrlHelpers.h"
#include "engine/net/common/SplitKeyValues.h"
#include "engine/net/common/ToLower.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlHelpersTest, GetUrlHost) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
    } cases[] = {
        {"http://user:pw@Songs.example:8080/a/b?c", true, "Songs.example"},
        {"http://songs.example", true, "songs.example"},
        {"http://a@b@c/x", true, "b@c"},
        {"https://songs.example/a", false, ""},
        {"HTTP://songs.example/a", false, ""},
        {"http://", false, ""},
        {"http://:80/x", false, ""},
    };
    for (const Case& c : cases) {
        // Starts with old text, so the failing rows show that the host is emptied and not left as
        // it was.
        std::string host = "stale";
        EXPECT_EQ(common::GetUrlHost(c.url, host), c.ok) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
    }
}

// The scheme is matched in any case and returned in lower case. A missing port gives 80, for https
// too, while a port that is no number gives 0. The authority drops the user part but keeps the
// port as written.
TEST(UrlHelpersTest, ParseUrl) {
    struct Case {
        const char* url;
        bool ok;
        const char* scheme;
        const char* host;
        std::int32_t port;
        const char* path;
        const char* authority;
    } cases[] = {
        {"HTTP://Songs.Example/A/b", true, "http://", "Songs.Example", 80, "/A/b", "Songs.Example"},
        {"https://songs.example", true, "https://", "songs.example", 80, "/", "songs.example"},
        {"http://u:p@h.example:8080/x?y", true, "http://", "h.example", 8080, "/x?y", "h.example:8080"},
        {"http://h.example:0/x", true, "http://", "h.example", 0, "/x", "h.example:0"},
        {"http://h.example:port/x", true, "http://", "h.example", 0, "/x", "h.example:port"},
        {"http://:8080/x", false, "http://", "", 8080, "/x", ":8080"},
        {"ftp://h.example/x", false, "", "", -5, "", ""},
        {"http://", false, "", "", -5, "", ""},
    };
    for (const Case& c : cases) {
        std::string scheme, host, path, authority;
        std::int32_t port = -5;
        EXPECT_EQ(common::ParseUrl(c.url, &scheme, &host, &port, &path, &authority), c.ok) << c.url;
        EXPECT_EQ(scheme, c.scheme) << c.url;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(path, c.path) << c.url;
        EXPECT_EQ(authority, c.authority) << c.url;
    }
    // Each output may be null when the caller does not need it.
    EXPECT_TRUE(common::ParseUrl("http://h.example/x", nullptr, nullptr, nullptr, nullptr, nullptr));
}

// A missing port is accepted and leaves the port untouched. A port that is present must be a
// positive number in range, otherwise neither output is written.
TEST(UrlHelpersTest, SplitHostPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        std::int32_t port;
    } cases[] = {
        {"10.0.0.1:7000", true, "10.0.0.1", 7000}, {"songs.example", true, "songs.example", -5},
        {"songs.example:abc", false, "", -5},      {"songs.example:0", false, "", -5},
        {"songs.example:-80", false, "", -5},      {"songs.example:99999999999", false, "", -5},
    };
    for (const Case& c : cases) {
        std::string host;
        std::int32_t port = -5;
        EXPECT_EQ(common::SplitHostPort(c.text, &host, &port), c.ok) << c.text;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

TEST(UrlHelpersTest, ParseAckDns) {
    using Map = std::map<std::string, std::vector<std::string>>;
    EXPECT_EQ(common::ParseAckDns("no colon here"), Map{});
    EXPECT_EQ(common::ParseAckDns("songs.example:"), Map{});
    EXPECT_EQ(common::ParseAckDns("songs.example:10.0.0.1:80,10.0.0.2:8080"),
              (Map{{"songs.example", {"10.0.0.1:80", "10.0.0.2:8080"}}}));
    EXPECT_EQ(common::ParseAckDns("songs.example:10.0.0.1:0,10.0.0.2,:80,10.0.0.3:81"),
              (Map{{"songs.example", {"10.0.0.3:81"}}}))
        << "port 0, no port and no address are left out";
    // The third list holds only port 0 and so gives nothing, which leaves the second as the last
    // useful one.
    EXPECT_EQ(common::ParseAckDns("h:10.0.0.1:80|10.0.0.2:81|10.0.0.3:0"), (Map{{"h", {"10.0.0.2:81"}}}))
        << "the last list that gave any wins";
}

TEST(UrlHelpersTest, SplitKeyValuesAndNumbers) {
    std::vector<std::pair<std::string, std::string>> values;
    const auto collect = [&](std::string_view k, std::string_view v) { values.emplace_back(k, v); };
    EXPECT_FALSE(common::SplitKeyValues("plain", collect));
    // A key without values still counts as well formed, but the callback is not called.
    EXPECT_TRUE(common::SplitKeyValues("key:", collect));
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(common::SplitKeyValues("key:a||b:c|", collect));
    // Only the first ':' separates the key, so "b:c" stays one value. An empty value between two
    // '|' is kept.
    EXPECT_EQ(values, (std::vector<std::pair<std::string, std::string>>{{"key", "a"}, {"key", ""}, {"key", "b:c"}}))
        << "a '|' at the end adds no empty value";

    std::vector<std::pair<std::string, std::int32_t>> numbers;
    common::SplitKeyNumbers("a:1,b,c:0,:5,d:-3,e: 12,f:7x,g:z",
                            [&](std::string_view k, std::int32_t n) { numbers.emplace_back(k, n); });
    // Entries without a key or a positive number are skipped: b, c, the nameless 5, d and g.
    // Leading spaces and trailing letters are tolerated, so " 12" gives 12 and "7x" gives 7.
    EXPECT_EQ(numbers, (std::vector<std::pair<std::string, std::int32_t>>{{"a", 1}, {"e", 12}, {"f", 7}}));
}

TEST(UrlHelpersTest, ToLower) {
    EXPECT_EQ(ToLower(""), "");
    // The last two bytes are a capital letter in UTF-8. Only A to Z change, so they pass through
    // as they are.
    EXPECT_EQ(ToLower("HTTPS://A-Z.Example/\xC3\x84"), "https://a-z.example/\xC3\x84");
}

TEST(UrlHelpersTest, PickLocalIPv4) {
    struct Case {
        const char* list;
        const char* chosen;
    } cases[] = {
        {"127.0.0.1,10.1.2.3,203.0.113.5", "203.0.113.5"},
        {"127.0.0.1,10.1.2.3", "10.1.2.3"},
        {"127.0.0.2", "127.0.0.2"},
        {"", "0.0.0.0"},
        {",,192.168.1.9,,172.16.0.4,", "192.168.1.9"},
        {"169.254.3.4,0.0.0.0,172.31.255.1", "172.31.255.1"},
        {"172.32.0.1,10.0.0.1", "172.32.0.1"},
        {"wlan0,10.0.0.7", "10.0.0.7"},
    };
    for (const Case& c : cases) EXPECT_EQ(common::PickLocalIPv4(c.list), c.chosen) << c.list;

    EXPECT_TRUE(common::IsInSubnet("10.9.8.7", "10.0.0.0", "255.0.0.0"));
    EXPECT_FALSE(common::IsInSubnet("11.9.8.7", "10.0.0.0", "255.0.0.0"));
    EXPECT_FALSE(common::IsPrivateIPv4("not an address")) << "reads as 255.255.255.255";
    EXPECT_TRUE(common::IsReservedIPv4("169.254.200.1"));
    // Of the loopback range this one is not reserved, which is why it can be chosen in the table
    // above.
    EXPECT_FALSE(common::IsReservedIPv4("127.0.0.2"));
}

}  // namespace
