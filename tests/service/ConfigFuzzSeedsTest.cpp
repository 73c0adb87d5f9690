#include "service/config/NetworkConfigDAL.h"

#include "platform/value/Json.h"
#include "support/FuzzSeeds.h"

#include "ConfigSamples.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

// The seed corpus of ConfigProfileFuzz: a page reply, a packed profile and
// a refusal, as the configuration service sends them. The committed seeds
// must stay what this test makes; PLIMO_WRITE_FUZZ_SEEDS=1 writes them anew.

namespace {

std::map<std::string, std::string> configSeeds() {
    const plat::Value profile{{"NetworkOptionAckUrl", "http://ack.test/a|http://ack.test/b"}, {"switch", 1}};
    const std::string packed = test::packedProfileText(profile);
    const plat::Value page{{"cursor_id", 7}, {"need_next_time", 0}, {"profile", packed}};
    return {
        {"reply", plat::json::serialize(plat::Value{{"status", 1}, {"data", page}})},
        {"profile", packed},
        {"refused", plat::json::serialize(plat::Value{{"status", 0}, {"errcode", 20001}, {"error", "x"}})},
    };
}

}  // namespace

TEST(ConfigFuzzSeeds, CommittedSeedsAreWhatTheServiceSends) {
    const auto seeds = configSeeds();
    test::expectCommittedFuzzSeeds("ConfigProfileFuzz", seeds);
    const std::string& reply = seeds.at("reply");
    const auto answer = NetworkConfigDAL::handleAnswer(plat::Bytes(reply.begin(), reply.end()), std::nullopt);
    EXPECT_TRUE(answer.accepted);
    EXPECT_EQ(answer.result["data"]["profile"].size(), 3u);
}
