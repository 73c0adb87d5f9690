// The local names of a test video's address: its proxy path and its cache
// file name; the addresses are also the fuzz target's seeds.
#include "engine/mvproxy/RemoteAddress.h"

#include "foundation/crypto/Md5.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The seed text labels both the failure trace and the fuzz seed. `path` is the exact proxy path
// expected, while `name` is a candidate taken from the address: the cache test either keeps it or
// expects a fallback in its place.
struct AddressCase {
    const char* seed;
    std::string address;
    std::string path;
    std::string name;
};

// 14 + 3000 + 4 characters make 3018, so the hex form would take 6036 digits and this address must
// end up as a digest. It has to stand before the table, which copies it during initialisation.
const std::string kLong = "http://h.test/" + std::string(3000, 'v') + ".mp4";

const AddressCase kAddresses[] = {
    {"plain", "http://h.test/v/a.mp4", "/mv/h.test/v/a.mp4", "a.mp4"},
    {"user_and_port", "http://u:p@h.test:8080/a.mp4", "/mv/u...p...h.test...8080/a.mp4", "a.mp4"},
    {"no_path", "http://h.test", "/mv/h.test/", "h.test"},
    {"third_slash", "http:///h.test/a.mp4", "/mv/h.test/a.mp4", "a.mp4"},
    {"query", "http://h.test/a.mp4?t=1", "/mv/h.test/a.mp4", "a.mp4"},
    {"query_in_host", "http://h.test?x=/a", "/mv/h.test", "a"},
    {"parent", "http://h.test/v/..", "/mv/h.test/v/..", ".."},
    {"hidden", "http://h.test/.hidden", "/mv/h.test/.hidden", ".hidden"},
    {"side_file", "http://h.test/a.info", "/mv/h.test/a.info", "a.info"},
    {"temporary", "http://h.test/a.mp4.tmp", "/mv/h.test/a.mp4.tmp", "a.mp4.tmp"},
    {"no_dot", "http://h.test/video", "/mv/h.test/video", "video"},
    {"odd_characters", "http://h.test/a%20b;c.mp4", "/mv/h.test/a%20b;c.mp4", "a%20b;c.mp4"},
    {"empty", "", "/mv//", ""},
    {"long", kLong, "/mv/h.test/" + std::string(3000, 'v') + ".mp4", ""},
};

// The endings .info and .tmp and a leading dot are refused, so "a.info" and "a.mp4.tmp" fail
// although each of their characters is allowed.
bool IsPlainName(const std::string& name) {
    if (name.empty() || name.size() > 128 || name.front() == '.') return false;
    if (name.ends_with(".info") || name.ends_with(".tmp")) return false;
    return name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
           std::string::npos;
}

TEST(RemoteAddressTest, ProxyPathsKeepHostAndPathAndDropTheQuery) {
    for (const AddressCase& c : kAddresses) {
        SCOPED_TRACE(c.seed);
        EXPECT_EQ(RemoteProxyPath(c.address), c.path);
    }
    std::string host;
    std::string rest;
    SplitUrl("http://u:p@h.test:8080/a.mp4?t=1", host, rest);
    EXPECT_EQ(host, "u:p@h.test:8080");
    EXPECT_EQ(rest, "/a.mp4?t=1") << "the fetch keeps the whole address";
    EXPECT_EQ(SanitizeHost("a@b:c"), "a...b...c");
}

TEST(RemoteAddressTest, CacheNamesArePlainOrTheAddressInHex) {
    for (const AddressCase& c : kAddresses) {
        SCOPED_TRACE(c.seed);
        const std::string name = FileNameFromUrl(c.address);
        EXPECT_TRUE(IsPlainName(name)) << name;
        std::string hex;
        // The unsigned type keeps the shift from giving a negative index for bytes from 0x80 up.
        for (const unsigned char byte : c.address) {
            constexpr char kDigits[] = "0123456789ABCDEF";
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
        // A plain candidate also needs a dot: "h.test" is kept, but "video" gives way to its
        // address in hex, 19 bytes and so 38 digits. Two digits a byte let addresses of up to 64
        // bytes take that form; the empty one and longer ones get the digest.
        if (IsPlainName(c.name) && c.name.find('.') != std::string::npos) {
            EXPECT_EQ(name, c.name);
        } else if (!hex.empty() && hex.size() <= 128) {
            EXPECT_EQ(name, hex);
        } else {
            EXPECT_EQ(name, md5(c.address));
        }
    }
}

TEST(RemoteAddressTest, FuzzSeedsAreTheTablesAddresses) {
    // Keyed by seed text, so two cases with the same one would leave a single seed.
    std::map<std::string, std::string> seeds;
    for (const AddressCase& c : kAddresses) seeds[c.seed] = c.address;
    test::expectCommittedFuzzSeeds("RemoteAddressFuzz", seeds);
}

}  // namespace
