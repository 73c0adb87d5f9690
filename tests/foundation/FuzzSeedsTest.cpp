/*
 * Builds fuzz seeds in memory and compares them with the committed ones through
 * expectCommittedFuzzSeeds. One set holds server replies as JSON text; the other holds a user
 * record and a configuration record, each both enciphered and plain. The user record goes through
 * UserManager, so a change in what toDictionary gives also changes the seeds.
 */
#include "foundation/crypto/EncipheredJson.h"
#include "foundation/user/UserManager.h"
#include "platform/value/Json.h"
#include "support/FuzzSeeds.h"

#include <gtest/gtest.h>

#include <map>

// The seed corpora of ConfigPageFuzz and StoredRecordFuzz, made from the
// formats the stores write. The committed seeds must stay what this test
// makes; PLIMO_WRITE_FUZZ_SEEDS=1 writes them anew into the source tree.

namespace {

// The key the fuzz harness enciphers with (StoredRecordFuzz.cpp).
constexpr std::string_view kFuzzKey = "fuzzAppKey-0123456789abcdefghijk";

// Copies the characters without a terminating NUL.
plat::Bytes bytesOf(const std::string& text) { return plat::Bytes(text.begin(), text.end()); }

std::map<std::string, plat::Bytes> configPageSeeds() {
    // Builds one reply page as JSON text. The profile is pasted in unquoted, so it must be valid
    // JSON itself.
    const auto reply = [](bool more, int cursor, const std::string& profile) {
        return R"({"status": 1, "data": {"need_next_time": )" + std::to_string(more ? 1 : 0) + R"(, "cursor_id": )" +
               std::to_string(cursor) + R"(, "profile": )" + profile + "}}";
    };
    // Each seed is a JSON array of pages. "three-pages" asks for more twice and then stops with
    // need_next_time 0; "failed-second-page" has null where the second page would be; the last two
    // hold a single page that still asks for more.
    return {
        {"three-pages",
         bytesOf("[" + reply(true, 1, R"({"NetworkOptionAckUrl": "http://a|http://b", "cursor_id": 1})") + ", " +
                 reply(true, 2, R"({"switch": 1, "cursor_id": 2})") + ", " +
                 reply(false, 3, R"({"json": "{\"a\": [1]}", "cursor_id": 3})") + "]")},
        {"failed-second-page", bytesOf("[" + reply(true, 1, R"({"k": "v"})") + ", null]")},
        {"endless", bytesOf("[" + reply(true, 7, R"({"k": 1.5})") + "]")},
        {"repeated-cursor", bytesOf("[" + reply(true, 0, "{}") + "]")},
    };
}

std::map<std::string, plat::Bytes> storedRecordSeeds() {
    // The record is filled from the dictionary below, so the path need not exist.
    UserManager user("/nonexistent/User");
    user.transformDictionary(plat::Value{{"userID", "12345"},
                                         {"token", "t"},
                                         {"vip", true},
                                         {"vipType", 3},
                                         {"loginType", "wx"},
                                         {"loginAccountType", "phone"},
                                         {"mType", 2},
                                         {"logigTime", 1690000000.0},
                                         {"musicPackageEndTimeInterval", 1700000000.0}});
    const plat::Value config{{"NetworkOptionAckUrl", "http://a|http://b"}, {"cursor_id", 8}, {"app_vesion", "245"}};
    // The dereference relies on encryptJson succeeding for these fixed records.
    return {
        {"user-enciphered", *encryptJson(user.toDictionary(), kFuzzKey)},
        {"config2-enciphered", *encryptJson(config, kFuzzKey)},
        {"user-plain", bytesOf(plat::json::serialize(user.toDictionary(), true))},
        {"config2-plain", bytesOf(plat::json::serialize(config, true))},
    };
}

}  // namespace

TEST(FuzzSeeds, CommittedSeedsAreWhatTheStoresWrite) {
    test::expectCommittedFuzzSeeds("ConfigPageFuzz", configPageSeeds());
    test::expectCommittedFuzzSeeds("StoredRecordFuzz", storedRecordSeeds());
    // The enciphered seeds are records the stores read back.
    EXPECT_EQ(decryptJsonDictionary(storedRecordSeeds().at("user-enciphered"), kFuzzKey)["userID"],
              plat::Value("12345"));
}
