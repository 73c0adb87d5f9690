/*
 * Builds the seeds for the statistics reply fuzzer and compares them with the committed ones. It
 * then passes the bodies of two seeds to the real protocol readers, which shows that the seeds
 * hold replies those readers accept.
 */
#include "service/statistics/ApmConfigProtocol.h"
#include "service/statistics/StatisticsProtocol.h"

#include "platform/value/Json.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

// The seed corpus of StatisticsReplyFuzz: a mode byte (0 key reply, 1 plain
// object of a key reply, 2 upload answer, 3 switch-list reply) and what the
// service sends. The
// committed seeds must stay what this test makes; PLIMO_WRITE_FUZZ_SEEDS=1
// writes them anew.

namespace {

// The count-and-character constructor keeps mode 0 as a real first byte; a C string would end
// there.
std::string statisticsSeed(char mode, const plat::Value& body) {
    return std::string(1, mode) + plat::json::serialize(body);
}

}  // namespace

TEST(StatisticsFuzzSeeds, CommittedSeedsAreWhatTheServiceSends) {
    const plat::Value plain{{"clienttime", 1700000000},
                            {"servertime", 1700000120},
                            {"serverstr", "9f8e7d6c5b4a3928"},
                            {"cookie", "c/a1b2c3+="}};
    // In upload_text the octal escape stops before the f, so the seed is byte 2 followed by
    // "fine", a body that is not JSON.
    const std::map<std::string, std::string> seeds{
        {"key_reply", statisticsSeed('\0', plat::Value{{"status", 1}, {"errcode", 0}, {"data", "q80BBQ=="}})},
        {"key_refused", statisticsSeed('\0', plat::Value{{"status", 0}, {"errcode", 5}})},
        {"plain_object", statisticsSeed('\1', plain)},
        {"upload_answer", statisticsSeed('\2', plat::Value{{"status", 1}, {"errcode", 7}})},
        {"upload_text", std::string("\2fine")},
        {"switch_list",
         statisticsSeed('\3', plat::Value{{"status", 1}, {"error_code", 0}, {"data", plat::Array{"5500", 5506}}})},
        {"switch_refused", statisticsSeed('\3', plat::Value{{"status", 0}, {"error_code", 2}})},
    };
    test::expectCommittedFuzzSeeds("StatisticsReplyFuzz", seeds);

    const std::string& answer = seeds.at("upload_answer");
    std::int64_t code = 0;
    // The mode byte belongs to the fuzzer alone, so it is skipped. The code starts at 0, so the 7
    // expected below also proves that the callback ran.
    StatisticsProtocol::readPostReply(plat::Bytes(answer.begin() + 1, answer.end()), std::nullopt,
                                      [&](bool answered, std::int64_t c, const auto&) {
                                          EXPECT_TRUE(answered);
                                          code = c;
                                      });
    EXPECT_EQ(code, 7);

    const std::string& list = seeds.at("switch_list");
    std::optional<std::vector<std::int64_t>> types;
    ApmConfigProtocol::readApmConfigReply(true, plat::Bytes(list.begin() + 1, list.end()),
                                          [&](bool, const auto& t) { types = t; });
    // The text "5500" and the number 5506 both arrive as integers. Without a callback the optional
    // would stay empty and the comparison fail.
    EXPECT_EQ(types, (std::vector<std::int64_t>{5500, 5506}));
}
