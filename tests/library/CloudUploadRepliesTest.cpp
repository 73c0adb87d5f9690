/*
 * Checks how scripted service replies come back through the upload BLL, and which reply bodies the
 * reply functions accept. The table test puts a script at the path of a request, lets send() start
 * that request against a loopback server, and compares a one-line description of the result, and
 * the error, with what the row expects. The second test needs no server: it hands bytes straight
 * to the four reply functions and looks at acceptance, result and error.
 */
#include "CloudUploadServer.h"

#include "foundation/BaseError.h"
#include "library/cloud/ZQMusicCloudUploadBLL.h"
#include "library/cloud/ZQMusicCloudUploadReply.h"
#include "platform/net/UrlError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

const std::string kReplyHash = "0123456789abcdef0123456789abcdef";

// Keeps a missing field apart from an empty one in the joined line: none gives "-", while an empty
// string gives nothing between its bars.
std::string orDash(const std::optional<std::string>& text) { return text.value_or("-"); }

// Each result as one line, so a table can name what it expects.
std::string describe(const std::string& authorization) { return authorization; }
std::string describe(const ZQMusicCloudUploadInitEntity& e) {
    return orDash(e.uploadHostUrl) + "|" + orDash(e.uploadID) + "|" + orDash(e.bucketName) + "|" + orDash(e.fileName) +
           "|" + orDash(e.hashString);
}
// Both fields are plain numbers, so an absent part number can't show as a dash: it prints as 0, as
// in "0|9".
std::string describe(const ZQMusicCloudUploadProgressEntity& e) {
    return std::to_string(e.partnumber) + "|" + std::to_string(e.totalUploadedLength);
}
std::string describe(const ZQMusicCloudUploadFinishEntity& e) {
    return std::to_string(e.partnumber) + "|" + orDash(e.fileName) + "|" + orDash(e.bucketName) + "|" +
           orDash(e.etagString);
}

// What a completion got: the result described ("" for none) and the error.
struct Outcome {
    std::string result;
    std::optional<plat::Error> error;
};

// Start receives the handler and passes it to one request; the caller names Result, since it can't
// be deduced from a lambda. first() blocks until the handler has run or the time is up, and in the
// latter case yields an empty call, so both fields of the outcome are empty.
template <class Result, class Start>
Outcome outcomeOf(Start start) {
    test::Completions<Result> completions;
    start(completions.handler());
    const auto call = completions.first();
    EXPECT_EQ(completions.calls().size(), 1u);
    return {call.result ? describe(*call.result) : "", call.error};
}

enum class Request { Authorization, Init, Part, Query, Complete };

const char* pathOf(Request request) {
    switch (request) {
        case Request::Authorization: return "/auth";
        case Request::Init: return "/init";
        case Request::Part: return "/multipart/upload";
        case Request::Query: return "/multipart/query/partnumber";
        case Request::Complete: return "/multipart/complete";
    }
    return "";
}

// Fills a session by hand, so a part, a query or a completion needs no init beforehand. The host
// matters to those three; authorisation and init take their addresses from the configuration, so
// the caller must hold a ScopedCloudAddresses that points at the server.
Outcome send(Request request, const std::string& host) {
    const ZQMusicCloudUploadBLL bll;
    ZQMusicCloudUploadInitEntity entity;
    entity.uploadHostUrl = host;
    entity.uploadID = "u-1";
    switch (request) {
        case Request::Authorization:
            return outcomeOf<std::string>(
                [&](auto h) { bll.requestAuthorizationForUploadWithFilename(kReplyHash, "42", "tok", h); });
        case Request::Init:
            return outcomeOf<ZQMusicCloudUploadInitEntity>(
                [&](auto h) { bll.uploadFileInitWithFilename(kReplyHash, "mp3", "42", "grant", h); });
        case Request::Part:
            // The request says part 1 with three bytes, while the scripted reply says part 4 and
            // 2097152; the expected "4|2097152" shows that the result is read from the reply.
            return outcomeOf<ZQMusicCloudUploadProgressEntity>([&](auto h) {
                bll.uploadFileProgressWithUploadInitEntity(entity, kReplyHash, "42", "grant", 1, {1, 2, 3}, h);
            });
        case Request::Query:
            return outcomeOf<ZQMusicCloudUploadProgressEntity>(
                [&](auto h) { bll.queryUploadFileProgressWithUploadInitEntity(entity, kReplyHash, "42", h); });
        case Request::Complete:
            return outcomeOf<ZQMusicCloudUploadFinishEntity>([&](auto h) {
                bll.uploadFileFinishWithUploadInitEntity(entity, kReplyHash, "42", "grant", 2, kReplyHash, h);
            });
    }
    return {};
}

struct ExpectedError {
    std::string domain;
    std::int64_t code;
};

// In the table this is the answer to status 1 with data that is empty, missing or no dictionary,
// for the requests other than authorisation.
const ExpectedError kNotVerified{kZQErrorDomainTypeServer, 30006};
// The code is the one in the reply; the rows use 0 where the reply has no code or isn't a JSON
// object.
ExpectedError refused(std::int64_t code) { return {kZQErrorDomainTypeServer, code}; }

TEST(CloudUploadReplies, RepliesOfTheServiceBecomeResultsOrErrors) {
    test::CloudUploadServer server;
    // Built after the server, whose port its addresses need, and destroyed before it, so the
    // configuration is restored while the server still runs.
    const test::ScopedCloudAddresses addresses(server.url("/auth"), server.url("/init"));
    using plat::Value;
    // The same reply has two meanings: authorisation ends with neither result nor error, the four
    // other requests with kNotVerified.
    const Value emptyData{{"status", 1}, {"data", Value(plat::Dictionary{})}};
    // Each row pairs one reply with its outcome. The 5000000000 in the query row is above
    // 4294967296, so a length cut to 32 bits would show as 705032704. The Etag has three quotation
    // marks, one of them in the middle, and all of them go, which leaves abc. File names from init
    // and completion are expected in lower case, and the number 12345 turns into text.
    const struct Case {
        const char* name;
        Request request;
        Value script;
        std::string result;
        std::optional<ExpectedError> error;
    } cases[] = {
        {"authorisation", Request::Authorization, Value{{"status", 1}, {"data", Value{{"authorization", "g r"}}}},
         "g r", std::nullopt},
        {"authorisation missing", Request::Authorization, emptyData, "", std::nullopt},
        {"authorisation refused", Request::Authorization, Value{{"status", 0}, {"error_code", 20017}}, "",
         refused(20017)},
        {"init: numbers as text, the file name in lower case", Request::Init,
         Value{{"status", 1},
               {"data", Value{{"external_host", "up.example:81"},
                              {"upload_id", 12345},
                              {"x-bss-bucket", "b"},
                              {"x-bss-filename", "ABCdef.MP3"},
                              {"x-bss-hash", "h"}}}},
         "up.example:81|12345|b|abcdef.mp3|h", std::nullopt},
        {"init: absent fields are none", Request::Init, Value{{"status", 1}, {"data", Value{{"upload_id", "u"}}}},
         "-|u|-|-|-", std::nullopt},
        {"init: empty data", Request::Init, emptyData, "", kNotVerified},
        {"init: no data", Request::Init, Value{{"status", 1}}, "", kNotVerified},
        {"init: data not a dictionary", Request::Init, Value{{"status", 1}, {"data", "x"}}, "", kNotVerified},
        {"part", Request::Part, Value{{"status", 1}, {"data", Value{{"partnumber", 4}, {"total_length", 2097152}}}},
         "4|2097152", std::nullopt},
        {"part: no part number is 0", Request::Part, Value{{"status", 1}, {"data", Value{{"total_length", 9}}}}, "0|9",
         std::nullopt},
        {"part: empty data", Request::Part, emptyData, "", kNotVerified},
        {"part: refused 10000", Request::Part, Value{{"status", 0}, {"error_code", 10000}}, "", refused(10000)},
        {"part: refused 10001", Request::Part, Value{{"status", 0}, {"error_code", 10001}}, "", refused(10001)},
        {"query: past 4 GiB", Request::Query,
         Value{{"status", 1}, {"data", Value{{"partnumber", 9000}, {"total_length", 5000000000LL}}}}, "9000|5000000000",
         std::nullopt},
        {"query: empty data", Request::Query, emptyData, "", kNotVerified},
        {"query: refused without a code", Request::Query, Value{{"status", 0}}, "", refused(0)},
        {"complete: quotes leave the Etag", Request::Complete,
         Value{{"status", 1},
               {"data",
                Value{{"partnumber", 2}, {"x-bss-bucket", "b"}, {"x-bss-filename", "F.MP3"}, {"Etag", "\"ab\"c\""}}}},
         "2|f.mp3|b|abc", std::nullopt},
        {"complete: empty data", Request::Complete, emptyData, "", kNotVerified},
        {"not JSON", Request::Init, Value{{"body", "<html>busy</html>"}}, "", refused(0)},
        {"JSON but not an object", Request::Part, Value{{"body", "[1,2]"}}, "", refused(0)},
        {"an empty body", Request::Complete, Value{{"body", ""}}, "", refused(0)},
        {"a dropped connection", Request::Query, Value{{"drop", true}}, "", ExpectedError{plat::kUrlErrorDomain, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.setScripts(Value{{pathOf(c.request), c.script}});
        const Outcome outcome = send(c.request, server.host());
        EXPECT_EQ(outcome.result, c.result);
        // Fatal, because the lines below read both errors; a mismatch ends the test, so later rows
        // don't run.
        ASSERT_EQ(outcome.error.has_value(), c.error.has_value());
        if (!c.error) continue;
        EXPECT_EQ(outcome.error->domain(), c.error->domain);
        // A dropped connection's code is the transport's own.
        if (c.error->domain != plat::kUrlErrorDomain) {
            EXPECT_EQ(outcome.error->code(), c.error->code);
        } else {
            EXPECT_NE(outcome.error->code(), 0);
        }
    }
}

// Whether the requester may stop at an answer is the body's alone: only the
// service's JSON object ends the tries.
TEST(CloudUploadReplies, OnlyAJsonObjectIsAcceptedAndATransportErrorWins) {
    const auto bytes = [](std::string_view text) { return plat::Bytes(text.begin(), text.end()); };
    const struct {
        std::string body;
        bool accepted;
    } cases[] = {
        {R"({"status":1,"data":{"partnumber":1}})", true},
        {R"({"status":0,"error_code":10000})", true},
        {"{}", true},
        {"not json", false},
        {"[1]", false},
        {"\"text\"", false},
        {"", false},
    };
    // The four functions must agree on each body. A refusal with status 0 counts as accepted too:
    // it is an answer of the service, and acceptance says nothing about success.
    for (const auto& c : cases) {
        EXPECT_EQ(uploadProgressReply(bytes(c.body), std::nullopt).accepted, c.accepted) << c.body;
        EXPECT_EQ(authorizationReply(bytes(c.body), std::nullopt).accepted, c.accepted) << c.body;
        EXPECT_EQ(uploadInitReply(bytes(c.body), std::nullopt).accepted, c.accepted) << c.body;
        EXPECT_EQ(uploadFinishReply(bytes(c.body), std::nullopt).accepted, c.accepted) << c.body;
    }

    // The body below would give a result by itself, so the empty result shows that the error
    // outranks it.
    const plat::Error transport(plat::kUrlErrorDomain, plat::kUrlErrorTimedOut);
    const auto reply = uploadInitReply(bytes(R"({"status":1,"data":{"upload_id":"u"}})"), transport);
    EXPECT_FALSE(reply.accepted);
    EXPECT_FALSE(reply.result);
    EXPECT_EQ(reply.error, transport);

    // A refusal carries no message.
    const auto refusal = uploadFinishReply(bytes(R"({"status":0,"error_code":7})"), std::nullopt);
    ASSERT_TRUE(refusal.error);
    EXPECT_EQ(refusal.error->localizedDescription(), "");
}

}  // namespace
