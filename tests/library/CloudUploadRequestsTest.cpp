/*
 * Sends the upload requests through the BLL to a loopback server and compares what went over the
 * wire: method, path, raw query, headers and body. completeOnce() starts a request and waits for
 * its completion, after which the server's log holds the request for checking. Other tests cover
 * the escaping of query values, the scheme of a session host, the queue a completion runs on,
 * time-outs and a missing address. Authorisation and init need the configured addresses to point
 * at the server, which CloudService sees to for as long as it lives.
 */
#include "CloudUploadServer.h"

#include "foundation/BaseError.h"
#include "foundation/crypto/HexText.h"
#include "foundation/crypto/Md5.h"
#include "foundation/identity/ApplicationInfo.h"
#include "library/cloud/ZQMusicCloudUploadBLL.h"
#include "library/cloud/ZQMusicCloudUploadDAO.h"
#include "platform/net/UrlError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

const std::string kHash = "0123456789abcdef0123456789abcdef";
const std::string kUser = "42";

// Every byte value, so nothing in the body is cut or converted.
plat::Bytes partBytes() {
    // The product wraps to its low eight bits. Since 7 is odd, the first 256 indexes give 256
    // different values: 36 gives 252, while 37 gives 259 and so 3.
    plat::Bytes bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

std::string md5Of(const plat::Bytes& bytes) { return md5OfBytes(bytes); }

// Names are compared with their case. An empty list means the header wasn't sent, a list with one
// empty string that it was sent without a value, and two entries that it was sent twice.
std::vector<std::string> headerValues(const plat::Value& request, const std::string& name) {
    std::vector<std::string> values;
    for (const auto& field : request["headers"].array()) {
        if (field[0].toString() == name) values.push_back(field[1].toString());
    }
    return values;
}

// The query as the server parsed it: each name with its one value.
plat::Dictionary cloudQueryValues(const plat::Value& request) {
    plat::Dictionary values;
    for (const auto& [name, list] : request["query"].dictionary()) {
        // This is where an added parameter would show: a second bucket in the query would make a
        // list of two. The check isn't fatal, and the first value is kept.
        EXPECT_EQ(list.size(), 1u) << name;
        values.set(name, list[0]);
    }
    return values;
}

ZQMusicCloudUploadInitEntity sessionAt(const std::string& host) {
    ZQMusicCloudUploadInitEntity entity;
    entity.uploadHostUrl = host;
    entity.uploadID = "u-1";
    return entity;
}

// The data is never empty, because empty data makes the completion of the requests other than
// authorisation an error, and completeOnce() would then report one.
const plat::Value kSuccessScripts{
    {"/auth", plat::Value{{"status", 1}, {"data", plat::Value{{"authorization", "grant"}}}}},
    {"/init", plat::Value{{"status", 1}, {"data", plat::Value{{"upload_id", "u-1"}}}}},
    {"/multipart/upload", plat::Value{{"status", 1}, {"data", plat::Value{{"partnumber", 1}}}}},
    {"/multipart/query/partnumber", plat::Value{{"status", 1}, {"data", plat::Value{{"partnumber", 1}}}}},
    {"/multipart/complete", plat::Value{{"status", 1}, {"data", plat::Value{{"Etag", "e"}}}}},
};

// A running fake service with the configured addresses pointing at it.
struct CloudService {
    // Declared first because the addresses are built from its port. Members are destroyed in
    // reverse order, so the old configuration is back before the server stops.
    test::CloudUploadServer server;
    test::ScopedCloudAddresses addresses{server.url("/auth"), server.url("/init")};
};

// Starts one request through the BLL and answers its first completion's
// error, after checking that it came once, off the main queue.
template <class Result, class Start>
std::optional<plat::Error> completeOnce(Start start) {
    test::Completions<Result> completions;
    start(completions.handler());
    const auto call = completions.first();
    // Checked apart from the main queue: a null queue also differs from main and would slip
    // through the next line.
    EXPECT_NE(call.queue, nullptr);
    EXPECT_NE(call.queue, plat::DispatchQueue::main());
    EXPECT_EQ(completions.calls().size(), 1u);
    return call.error;
}

TEST(CloudUploadRequests, EachRequestHasItsMethodAddressQueryHeadersAndBody) {
    CloudService service;
    service.server.setScripts(kSuccessScripts);
    const std::string version = ApplicationInfo::appVersionString();
    const plat::Bytes part = partBytes();
    const ZQMusicCloudUploadInitEntity entity = sessionAt(service.server.host());
    const ZQMusicCloudUploadBLL bll;
    using Run = std::function<std::optional<plat::Error>()>;
    // The query is compared as raw text, so the order of the parameters counts as well as their
    // values: authorisation puts userid before version, init the version before userid. The
    // authorization list separates three cases: {} for no header, {""} for an empty one and
    // {"grant"} for a value. Without a grant, init leaves the header out, while a part sends it
    // empty.
    const struct Case {
        const char* name;
        Run run;
        const char* method;
        const char* path;
        std::string query;
        const char* userAgent;
        std::vector<std::string> authorization;  // every value sent, none when left out
        std::size_t bodyLength;
    } cases[] = {
        {"authorisation",
         [&] {
             return completeOnce<std::string>(
                 [&](auto handler) { bll.requestAuthorizationForUploadWithFilename(kHash, kUser, "tok", handler); });
         },
         "GET",
         "/auth",
         "bucket=musicclound&filename=" + kHash + "&method=POST&userid=42&token=tok&appid=1155&version=" + version,
         "MusicCloudAuthorization",
         {},
         0},
        {"init without authorisation",
         [&] {
             return completeOnce<ZQMusicCloudUploadInitEntity>(
                 [&](auto handler) { bll.uploadFileInitWithFilename(kHash, "mp3", kUser, std::nullopt, handler); });
         },
         "POST",
         "/init",
         "bucket=musicclound&filename=" + kHash + "&extendname=mp3&version=" + version + "&userid=42&appid=1155",
         "MusicCloudUploadFileInit",
         {},
         0},
        {"init with authorisation",
         [&] {
             return completeOnce<ZQMusicCloudUploadInitEntity>(
                 [&](auto handler) { bll.uploadFileInitWithFilename(kHash, "mp3", kUser, "grant", handler); });
         },
         "POST",
         "/init",
         "bucket=musicclound&filename=" + kHash + "&extendname=mp3&version=" + version + "&userid=42&appid=1155",
         "MusicCloudUploadFileInit",
         {"grant"},
         0},
        {"part without authorisation",
         [&] {
             return completeOnce<ZQMusicCloudUploadProgressEntity>([&](auto handler) {
                 bll.uploadFileProgressWithUploadInitEntity(entity, kHash, kUser, std::nullopt, 3, part, handler);
             });
         },
         "POST",
         "/multipart/upload",
         "bucket=musicclound&filename=" + kHash + "&partnumber=3&upload_id=u-1&version=" + version +
             "&userid=42&appid=1155",
         "MusicCloudUploadFileProgress",
         {""},
         part.size()},
        {"part with authorisation",
         [&] {
             return completeOnce<ZQMusicCloudUploadProgressEntity>([&](auto handler) {
                 bll.uploadFileProgressWithUploadInitEntity(entity, kHash, kUser, "grant", 3, part, handler);
             });
         },
         "POST",
         "/multipart/upload",
         "bucket=musicclound&filename=" + kHash + "&partnumber=3&upload_id=u-1&version=" + version +
             "&userid=42&appid=1155",
         "MusicCloudUploadFileProgress",
         {"grant"},
         part.size()},
        {"part query",
         [&] {
             return completeOnce<ZQMusicCloudUploadProgressEntity>(
                 [&](auto handler) { bll.queryUploadFileProgressWithUploadInitEntity(entity, kHash, kUser, handler); });
         },
         "GET",
         "/multipart/query/partnumber",
         "bucket=musicclound&filename=" + kHash + "&upload_id=u-1&version=" + version + "&userid=42&appid=1155",
         "MusicCloudQueryUploadFileProgress",
         {},
         0},
        {"complete",
         [&] {
             return completeOnce<ZQMusicCloudUploadFinishEntity>([&](auto handler) {
                 bll.uploadFileFinishWithUploadInitEntity(entity, kHash, kUser, "grant", 3, kHash, handler);
             });
         },
         "POST",
         "/multipart/complete",
         "bucket=musicclound&filename=" + kHash + "&partnumber=3&upload_id=u-1&md5=" + kHash + "&version=" + version +
             "&userid=42&appid=1155&if_id3=1",
         "MusicCloudUploadFileFinish",
         {"grant"},
         0},
    };
    // One server serves the whole table and its log grows, so case i must find i + 1 requests.
    // More would mean a retry or an extra request; the last one is this case's own.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.run()) << "the scripted reply is a success";
        const auto requests = service.server.requests();
        ASSERT_EQ(requests.size(), i + 1);
        const plat::Value& request = requests.back();
        EXPECT_EQ(request["method"].toString(), c.method);
        EXPECT_EQ(request["path"].toString(), c.path);
        EXPECT_EQ(request["raw_query"].toString(), c.query);
        EXPECT_EQ(headerValues(request, "UserAgent"), std::vector<std::string>{c.userAgent});
        EXPECT_EQ(headerValues(request, "Authorization"), c.authorization);
        EXPECT_EQ(request["body_length"].toInt(), static_cast<std::int64_t>(c.bodyLength));
        // The digest covers the body byte for byte. Cases without a body skip both checks, since
        // the expected values are taken from the part.
        if (c.bodyLength) {
            EXPECT_EQ(request["body_md5"].toString(), md5Of(part));
            EXPECT_EQ(headerValues(request, "Content-Length"), std::vector<std::string>{std::to_string(part.size())});
        }
    }
}

TEST(CloudUploadRequests, QueryValuesFromFilesAndPagesCannotAddParameters) {
    CloudService service;
    service.server.setScripts(kSuccessScripts);
    const ZQMusicCloudUploadBLL bll;
    // Put in unescaped, the ampersand would end extendname at x.mp3 and give bucket a second
    // value, y.
    const std::string extension = "x.mp3&bucket=y";
    const std::string user = "1 2/3?#";
    // The characters test different losses: a bare + can be read as a space, %41 as the letter A,
    // = and & as separators, and é has to travel as its UTF-8 bytes.
    const std::string token = "a+b=c&d%41é";
    completeOnce<std::string>(
        [&](auto handler) { bll.requestAuthorizationForUploadWithFilename(kHash, user, token, handler); });
    completeOnce<ZQMusicCloudUploadInitEntity>(
        [&](auto handler) { bll.uploadFileInitWithFilename(kHash, extension, user, std::nullopt, handler); });
    // An ID with a parameter inside: unescaped, it would cut upload_id to u and add a second
    // partnumber, 9, next to the 3.
    ZQMusicCloudUploadInitEntity entity = sessionAt(service.server.host());
    entity.uploadID = "u&partnumber=9";
    completeOnce<ZQMusicCloudUploadProgressEntity>([&](auto handler) {
        bll.uploadFileProgressWithUploadInitEntity(entity, kHash, user, std::nullopt, 3, {}, handler);
    });

    const auto requests = service.server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const auto auth = cloudQueryValues(requests[0]);
    EXPECT_EQ(auth.find("userid")->toString(), user);
    EXPECT_EQ(auth.find("token")->toString(), token);
    EXPECT_EQ(auth.find("bucket")->toString(), "musicclound");
    const auto init = cloudQueryValues(requests[1]);
    EXPECT_EQ(init.find("extendname")->toString(), extension);
    EXPECT_EQ(init.find("bucket")->toString(), "musicclound");
    const auto upload = cloudQueryValues(requests[2]);
    EXPECT_EQ(upload.find("upload_id")->toString(), "u&partnumber=9");
    EXPECT_EQ(upload.find("partnumber")->toString(), "3");
}

TEST(CloudUploadRequests, SessionHostGetsASchemeOnlyWhenItHasNone) {
    const struct {
        std::optional<std::string> host;
        std::string address;
    } cases[] = {
        {"upload.example:8080", "http://upload.example:8080"},
        {"httpupload.example", "http://httpupload.example"},
        {"http://h", "http://h"},
        {"https://h", "https://h"},
        {"HTTPS://h", "HTTPS://h"},
        {"Http://h", "Http://h"},
        {"", "http://"},
        {std::nullopt, "http://"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZQMusicCloudUploadDAO::uploadHostAddress(c.host), c.address) << c.host.value_or("(none)");
    }

    // Both forms reach the service.
    CloudService service;
    service.server.setScripts(kSuccessScripts);
    // Runs the rule through real requests: one with the bare host and port, one with a scheme in
    // capitals.
    for (const std::string& host : {service.server.host(), "HTTP://" + service.server.host()}) {
        EXPECT_FALSE(completeOnce<ZQMusicCloudUploadProgressEntity>([&](auto handler) {
            ZQMusicCloudUploadBLL().queryUploadFileProgressWithUploadInitEntity(sessionAt(host), kHash, kUser, handler);
        })) << host;
    }
    EXPECT_EQ(service.server.requests().size(), 2u);
}

TEST(CloudUploadRequests, OwnSessionsAnswerOnQueuesOfTheirOwnThePartQueryOnTheSharedOne) {
    CloudService service;
    service.server.setScripts(kSuccessScripts);
    const auto entity = sessionAt(service.server.host());
    // The second argument is used for its type alone, which names the completion's result.
    // Returning the shared pointer keeps the queue alive, so two queues can be told apart by
    // address: a freed one could otherwise pass its address on to the next.
    const auto queueOf = [](auto start, auto type) {
        test::Completions<typename decltype(type)::type> completions;
        start(completions.handler());
        return completions.first().queue;
    };
    const auto query = [&](auto handler) {
        ZQMusicCloudUploadBLL().queryUploadFileProgressWithUploadInitEntity(entity, kHash, kUser, handler);
    };
    const auto auth = [&](auto handler) {
        ZQMusicCloudUploadBLL().requestAuthorizationForUploadWithFilename(kHash, kUser, "tok", handler);
    };
    // Both queries make a BLL object of their own, so an equal queue can't come from sharing that
    // object.
    const auto sharedFirst = queueOf(query, std::type_identity<ZQMusicCloudUploadProgressEntity>());
    const auto sharedSecond = queueOf(query, std::type_identity<ZQMusicCloudUploadProgressEntity>());
    const auto ownFirst = queueOf(auth, std::type_identity<std::string>());
    const auto ownSecond = queueOf(auth, std::type_identity<std::string>());
    EXPECT_EQ(sharedFirst, sharedSecond);
    EXPECT_NE(ownFirst, ownSecond);
    EXPECT_NE(ownFirst, sharedFirst);
}

TEST(CloudUploadRequests, TimeOutsAreSixSecondsAndTwentyForAPart) {
    CloudService service;
    const auto entity = sessionAt(service.server.host());
    // Past 6 s: the authorisation gives up. Past the requester's default of
    // 10 s but within 20 s: a part still arrives.
    service.server.setScripts(
        {{"/auth", plat::Value{{"status", 1}, {"delay", 8}}},
         {"/multipart/upload", plat::Value{{"status", 1}, {"data", plat::Value{{"partnumber", 1}}}, {"delay", 12}}}});
    // Both requests start before the test waits for either, so the two waits can overlap.
    test::Completions<std::string> auth;
    ZQMusicCloudUploadBLL().requestAuthorizationForUploadWithFilename(kHash, kUser, "tok", auth.handler());
    test::Completions<ZQMusicCloudUploadProgressEntity> part;
    ZQMusicCloudUploadBLL().uploadFileProgressWithUploadInitEntity(entity, kHash, kUser, "grant", 1, partBytes(),
                                                                   part.handler());
    const auto timedOut = auth.first();
    ASSERT_TRUE(timedOut.error);
    EXPECT_EQ(timedOut.error->domain(), plat::kUrlErrorDomain);
    // The exact code matters, as a dropped connection has the same domain.
    EXPECT_EQ(timedOut.error->code(), plat::kUrlErrorTimedOut);
    const auto arrived = part.first();
    EXPECT_FALSE(arrived.error);
    ASSERT_TRUE(arrived.result);
    EXPECT_EQ(arrived.result->partnumber, 1);
}

TEST(CloudUploadRequests, WithoutAConfiguredAddressTheCompletionGetsAnErrorAtOnce) {
    const test::ScopedCloudAddresses none(std::nullopt, std::nullopt);
    test::Completions<std::string> auth;
    ZQMusicCloudUploadBLL().requestAuthorizationForUploadWithFilename(kHash, kUser, "tok", auth.handler());
    test::Completions<ZQMusicCloudUploadInitEntity> init;
    ZQMusicCloudUploadBLL().uploadFileInitWithFilename(kHash, "mp3", kUser, "grant", init.handler());
    // calls() doesn't wait, so at(0) works just when the handler has already run; on an empty list
    // it throws and the test fails. completeOnce() would not show this, since it waits for the
    // call.
    for (const auto& error : {auth.calls().at(0).error, init.calls().at(0).error}) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), ZQMusicCloudUploadDAO::kNoURLDomain);
    }
    EXPECT_FALSE(auth.calls().at(0).result);
    EXPECT_FALSE(init.calls().at(0).result);
}

}  // namespace
