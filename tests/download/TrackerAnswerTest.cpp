/*
 * Checks how a tracker's JSON reply, together with an optional transport error, becomes a list of
 * URLs with a file size or else an error. Songs, videos and cloud files have separate readers with
 * different rules, and each gets a table of replies run through the same comparison. The readers
 * are called directly on parsed values, so no network is involved. A last test covers the text
 * that an error leaves in the log.
 */
#include "download/tracker/TrackerAnswer.h"
#include "platform/value/Json.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using plat::Value;
using Urls = std::optional<std::vector<std::string>>;

// One reply and the answer expected from it. The rows set either `urls` or `error`, never both,
// and a failed row expects a size of 0.
struct AnswerCase {
    const char* name;
    std::optional<std::string> reply;  // JSON text; nothing for no reply
    std::optional<plat::Error> transport;
    Urls urls;
    std::uint64_t fileSize;
    std::optional<std::pair<std::string, std::int64_t>> error;  // domain, code
};

// A missing reply and a text that does not parse both become a null value, so a typing mistake in
// a row would be tested as no reply.
Value replyOf(const AnswerCase& c) { return c.reply ? plat::json::parse(*c.reply).value_or(Value()) : Value(); }

void expectAnswer(const AnswerCase& c, const TrackerAnswer& answer) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(answer.urls, c.urls);
    EXPECT_EQ(answer.fileSize, c.fileSize);
    // Asserted so that the helper returns before it reads an error that is not there. It leaves
    // only the helper; the remaining rows still run.
    ASSERT_EQ(answer.error.has_value(), c.error.has_value());
    if (c.error) {
        EXPECT_EQ(answer.error->domain(), c.error->first);
        EXPECT_EQ(answer.error->code(), c.error->second);
    }
}

// Given to some rows to show when a transport error replaces the tracker's own error and when it
// is passed over.
const plat::Error kLost("NSURLErrorDomain", -1005);
const std::pair<std::string, std::int64_t> kLostCode{"NSURLErrorDomain", -1005};

// Status 1 is good only with a non-empty list of texts and a fileSize field; the size may be
// unusable, as with -3 or "big", and then reads as 0. Statuses 2, 3 and 4 keep their own message
// even after a transport error. The other failures give way to the transport error if there is
// one, or else use the status as code, with 0 for no reply.
TEST(TrackerAnswer, SongReplies) {
    const std::vector<AnswerCase> cases{
        {"status text 1, size text",
         R"({"status":"1","url":["u1","u2"],"fileSize":"4096"})",
         {},
         std::vector<std::string>{"u1", "u2"},
         4096,
         {}},
        {"status number 1, size number",
         R"({"status":1,"url":["u1"],"fileSize":12})",
         {},
         std::vector<std::string>{"u1"},
         12,
         {}},
        {"negative size is unknown",
         R"({"status":1,"url":["u1"],"fileSize":-3})",
         {},
         std::vector<std::string>{"u1"},
         0,
         {}},
        {"size not a number",
         R"({"status":1,"url":["u1"],"fileSize":"big"})",
         {},
         std::vector<std::string>{"u1"},
         0,
         {}},
        {"no fileSize", R"({"status":1,"url":["u1"]})", {}, {}, 0, std::pair{"Tracker error", 1}},
        {"no fileSize, transport error", R"({"status":1,"url":["u1"]})", kLost, {}, 0, kLostCode},
        {"url a text", R"({"status":1,"url":"u1","fileSize":5})", {}, {}, 0, std::pair{"Tracker error", 1}},
        {"url with a number", R"({"status":1,"url":["u1",2],"fileSize":5})", {}, {}, 0, std::pair{"Tracker error", 1}},
        {"url empty", R"({"status":1,"url":[],"fileSize":5})", {}, {}, 0, std::pair{"Tracker error", 1}},
        {"purchase",
         R"({"status":2})",
         kLost,
         {},
         0,
         std::pair{"表示需要购买资源，此时需要走3.2（计费歌曲）单个下载", 2}},
        {"forbidden 3", R"({"status":3})", {}, {}, 0, std::pair{"禁止APP获取此资源", 3}},
        {"forbidden 4 with urls",
         R"({"status":"4","url":["u"],"fileSize":1})",
         kLost,
         {},
         0,
         std::pair{"禁止APP获取此资源", 4}},
        {"status 0", R"({"status":0})", {}, {}, 0, std::pair{"Tracker error", 0}},
        {"status 7", R"({"status":7})", {}, {}, 0, std::pair{"Tracker error", 7}},
        {"no reply", {}, {}, {}, 0, std::pair{"Tracker error", 0}},
        {"no reply, transport error", {}, kLost, {}, 0, kLostCode},
    };
    for (const auto& c : cases) expectAnswer(c, songTrackerAnswer(replyOf(c), c.transport));

    const TrackerAnswer refused = songTrackerAnswer(plat::json::parse(R"({"status":9,"x":1})").value(), {});
    EXPECT_EQ(refused.error->userInfo()["x"].toInt(), 1) << "the reply travels as user information";
}

// The main address comes first and the backups follow in their order, so u0 with u1 and u2 gives
// three URLs. Backups that are empty, absent or not texts are dropped without harm, but a missing
// filesize or a downurl that is not a text fails the whole reply.
TEST(TrackerAnswer, VideoReplies) {
    const std::vector<AnswerCase> cases{
        {"with backups",
         R"({"data":{"abc":{"downurl":"u0","backupdownurl":["u1","u2"],"filesize":99}}})",
         {},
         std::vector<std::string>{"u0", "u1", "u2"},
         99,
         {}},
        {"backups empty",
         R"({"data":{"abc":{"downurl":"u0","backupdownurl":[],"filesize":"98"}}})",
         {},
         std::vector<std::string>{"u0"},
         98,
         {}},
        {"backups absent",
         R"({"data":{"abc":{"downurl":"u0","filesize":97}}})",
         {},
         std::vector<std::string>{"u0"},
         97,
         {}},
        {"backups not texts",
         R"({"data":{"abc":{"downurl":"u0","backupdownurl":[1],"filesize":96}}})",
         {},
         std::vector<std::string>{"u0"},
         96,
         {}},
        {"no filesize", R"({"data":{"abc":{"downurl":"u0"}}})", {}, {}, 0, std::pair{"Tracker error", -1}},
        {"downurl not a text",
         R"({"data":{"abc":{"downurl":["u0"],"filesize":1}}})",
         {},
         {},
         0,
         std::pair{"Tracker error", -1}},
        {"upper-case key is not found",
         R"({"data":{"ABC":{"downurl":"u0","filesize":1}}})",
         {},
         {},
         0,
         std::pair{"Tracker error", -1}},
        {"no entry, transport error", R"({"data":{}})", kLost, {}, 0, kLostCode},
        {"no reply", {}, {}, {}, 0, std::pair{"Tracker error", -1}},
    };
    // The hash is passed in capitals while the good replies are keyed "abc", so the reader has to
    // look it up in lower case; an entry under "ABC" is not found.
    for (const auto& c : cases) expectAnswer(c, mvTrackerAnswer(replyOf(c), c.transport, "ABC"));
}

// Unlike the other two, a cloud reply may lack its size, which then reads as 0, and a number is
// accepted as URL, so 12 becomes "12". Without a usable url the error_code decides, ahead of a
// transport error; with neither, the code is -1.
TEST(TrackerAnswer, CloudReplies) {
    const std::vector<AnswerCase> cases{
        {"text url",
         R"({"data":{"url":"http://c/1","fileSize":"77"}})",
         {},
         std::vector<std::string>{"http://c/1"},
         77,
         {}},
        {"number url, no size", R"({"data":{"url":12}})", {}, std::vector<std::string>{"12"}, 0, {}},
        {"error code", R"({"error_code":20017})", kLost, {}, 0, std::pair{"Tracker return error", 20017}},
        {"error code text", R"({"error_code":"31"})", {}, {}, 0, std::pair{"Tracker return error", 31}},
        {"data without url reads as no data",
         R"({"data":{"fileSize":5},"error_code":8})",
         {},
         {},
         0,
         std::pair{"Tracker return error", 8}},
        {"url a list", R"({"data":{"url":["u"]}})", {}, {}, 0, std::pair{"Tracker unknow error", -1}},
        {"no data, transport error", R"({"status":0})", kLost, {}, 0, kLostCode},
        {"no reply", {}, {}, {}, 0, std::pair{"Tracker unknow error", -1}},
    };
    for (const auto& c : cases) expectAnswer(c, cloudTrackerAnswer(replyOf(c), c.transport));
}

TEST(TrackerAnswer, LogTextOfAnErrorHoldsOnlyDomainAndCode) {
    // The user information of a network error can hold the full request address with its query,
    // here a token and a user id. The expected text has none of it, which keeps such values out of
    // the log.
    const plat::Error error("NSURLErrorDomain", -1001,
                            Value{{"NSErrorFailingURLStringKey", "http://t/?token=secret&userid=9"}});
    EXPECT_EQ(trackerLogText(error), "Error Domain=NSURLErrorDomain Code=-1001");
}

}  // namespace
