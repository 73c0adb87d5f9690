/*
 * Makes the seed inputs for AckReplyFuzz and holds the committed copies to them. seeds() scrambles
 * and encodes two payloads, wraps them in a reply, applies that reply to a fresh AckEntity and
 * takes the cache text from the result, so the cache seed depends on the reply being accepted. The
 * test then feeds the reply and cache seeds to the functions that read them.
 */
#include "service/ack/AckCacheText.h"
#include "service/ack/AckEntity.h"
#include "service/ack/AckReply.h"
#include "service/ack/AckScramble.h"

#include "platform/text/Base64.h"
#include "platform/value/Json.h"
#include "support/FuzzSeeds.h"

#include "AckSamples.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

// The seed corpus of AckReplyFuzz: a reply, the payloads and a cache file
// in the forms the server and the cache use. The committed seeds must stay
// what this test makes; PLIMO_WRITE_FUZZ_SEEDS=1 writes them anew.

namespace {

// The number AckReplyFuzz descrambles with.
constexpr std::int32_t kRandomNumber = 12345;

// The two services differ on purpose in shape: one has a numeric id and a list, the other a text
// id and domains. Note that address is a flat list while backup_address is a list of lists.
const plat::Value kServices{plat::Array{
    plat::Value{
        {"serverid", 18},
        {"version", 7},
        {"duration", 600},
        {"list", plat::Array{plat::Value{
                     {"domain", "d.example.test"},
                     {"filterid", 1},
                     {"address", plat::Array{plat::Value{{"host", "10.0.0.1"}, {"udp_port", 6610}}}},
                     {"backup_address", plat::Array{plat::Array{}, plat::Array{plat::Value{{"host", "10.0.0.2"}}}}}}}}},
    plat::Value{{"serverid", "999"},
                {"version", 2},
                {"domains", plat::Array{plat::Value{{"url", "a.test"}, {"url_alias", "b.test"}}}}}}};
const plat::Value kHostLists{
    plat::Array{plat::Value{{"host_key", "api.example.test"},
                            {"version", 3},
                            {"url_hosts", plat::Array{plat::Value{{"url_host", "alias.test"}}}}}}};

// The order matters: the JSON text is scrambled as bytes, and Base64 then makes those bytes fit
// into a JSON string. Scrambling again with the same number restores the text, which is how
// applyAckReply gets it back.
std::string scrambledField(const plat::Value& json) {
    plat::Bytes bytes = test::bytesOf(plat::json::serialize(json));
    ackScramble(bytes, static_cast<std::uint32_t>(kRandomNumber));
    return plat::base64Encode(bytes);
}

std::map<std::string, plat::Bytes> seeds() {
    const std::string reply = plat::json::serialize(plat::Value{{"status", 1},
                                                                {"isp", 4},
                                                                {"area", 9},
                                                                {"data", scrambledField(kServices)},
                                                                {"url_host_map", scrambledField(kHostLists)}});
    AckEntity entity;
    // The result is not looked at here; the test below applies the same reply and checks for
    // success.
    applyAckReply(entity, test::bytesOf(reply), kRandomNumber);
    return {
        {"reply", test::bytesOf(reply)},
        {"services-payload", test::bytesOf(plat::json::serialize(kServices))},
        {"host-lists-payload", test::bytesOf(plat::json::serialize(kHostLists))},
        {"cache", test::bytesOf(ackCacheText(entity))},
    };
}

}  // namespace

TEST(AckFuzzSeeds, CommittedSeedsAreWhatTheServerAndCacheWrite) {
    test::expectCommittedFuzzSeeds("AckReplyFuzz", seeds());
    // The reply seed is one the entity takes whole.
    const auto made = seeds();
    AckEntity entity;
    EXPECT_EQ(applyAckReply(entity, made.at("reply"), kRandomNumber), AckEntity::kSuccess);
    // Services 18 and 999; the text id counts like the numeric one.
    EXPECT_EQ(entity.dicSerEntity.size(), 2u);
    EXPECT_EQ(entity.hostListEntityDictionary.size(), 1u);
    const plat::Bytes& cache = made.at("cache");
    EXPECT_TRUE(readAckCacheText(entity, std::string(cache.begin(), cache.end())));
}
