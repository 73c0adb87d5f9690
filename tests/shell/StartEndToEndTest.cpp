// The program started for real, headless, in a home of its own, against the
// loopback statistics service its server configuration names.

#include "foundation/config/ZQMusicConfigTask.h"
#include "foundation/crypto/Md5.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/files/PropertyListFile.h"

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include "../service/StatisticsServer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Stored with its dashes, as the settings keep it; the service hears it
// without them.
const std::string kStoredGuid = "7A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
// Must stay equal to kStoredGuid without its dashes: the program is given one and the service
// expects the other.
const std::string kGuid = "7A1B2C3D4E5F60718293A4B5C6D7E8F9";

// Keeping the index of the request lets a test compare when two things arrived.
struct Arrival {
    std::size_t request;
    plat::Value content;
};

// The mails of one title type that reached the service so far, with the
// index of the request that carried each.
std::vector<Arrival> arrivedMails(const std::vector<plat::Value>& requests, std::int64_t type) {
    std::vector<Arrival> mails;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        for (const auto& mail : requests[i]["mails"].array()) {
            // The second element of a mail's title holds its type. One request may carry several
            // matching mails, which then share an index.
            if (mail["title"][1] == plat::Value(type)) mails.push_back({i, mail["content"]});
        }
    }
    return mails;
}

// Narrows in two steps: mails of title type 11, then those whose content has type 5500. The list
// is a temporary that lives as long as the loop, so its mails can be moved out.
std::vector<Arrival> startRecords(const std::vector<plat::Value>& requests) {
    std::vector<Arrival> records;
    for (auto& mail : arrivedMails(requests, 11)) {
        if (mail.content["type"] == plat::Value(5500)) records.push_back(std::move(mail));
    }
    return records;
}

// Answers the list's size when there was no exchange. With three requests that is 3, which is
// below no valid index, so the caller's "comes first" check fails as it should.
std::size_t firstKeyExchange(const std::vector<plat::Value>& requests) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i]["path"] == plat::Value("/keygen")) return i;
    }
    return requests.size();
}

}  // namespace

// Runs the program twice on one home. The first run must announce its start and end in order on
// SIGTERM; the second must report how the first one ended, which it can only know from what that
// run left in the home.
TEST(StartEndToEnd, TheServiceHearsTheStartAndTheNextStartReportsTheOrderlyEnd) {
    const test::StatisticsKeyPair keys;
    ASSERT_TRUE(keys.ok());
    // The uuid is the MD5 of the dashless GUID followed by the machine ID, worked out here in the
    // test's process before the program runs.
    test::StatisticsServer server(keys, ApplicationInfo::appKey(),
                                  plat::Value{{"uuid", md5(kGuid + ApplicationInfo::machineID())},
                                              {"appid", ApplicationInfo::appID()},
                                              {"appVersion", ApplicationInfo::appVersion()},
                                              {"channel", ApplicationInfo::appChannelID()},
                                              {"systemName", ApplicationInfo::systemName()},
                                              {"guid", kGuid},
                                              {"mid", ApplicationInfo::machineID()}});
    // The addresses written into the configuration below contain this port, so there is no point
    // in going on without one.
    ASSERT_NE(server.port(), 0);
    const test::TempDir home;
    const auto config = home / "Application Support" / "Config";
    ASSERT_TRUE(ZQMusicConfigTask::saveDownloadConfig({{"app_vesion", ApplicationInfo::appVersionNoDotString()},
                                                       {"NetworkOptionCollectGenKey", server.url("/keygen")},
                                                       {"NetworkOptionCollect", server.url("/collect")},
                                                       {"NetworkOptionAPM", server.url("/apm")}},
                                                      config / "config2"));
    // Fixes the GUID in advance, since the uuid given to the server was derived from it. Both
    // files have to be in place before the program starts.
    ASSERT_TRUE(
        plat::plist::writeFile(config / "config.plist", plat::Value{{"Base", plat::Value{{"Guid", kStoredGuid}}}}));
    const auto sound = home / "sound.wav";
    // Both runs use this same environment, and so the same home, sink and key file.
    const std::vector<std::string> environment = {"PLIMO_HOME=" + home.path().string(), "PLIMO_HEADLESS=1",
                                                  "PLIMO_AUDIO_SINK=wav:" + sound.string(),
                                                  "PLIMO_PUBLIC_KEY_FILE=" + keys.publicKey().string()};

    {
        test::ChildProcess plimo({PLIMO_PROGRAM}, environment);
        ASSERT_TRUE(plimo.started());
        ASSERT_TRUE(test::waitUntil([&] { return !startRecords(server.requests()).empty(); }, test::scaled(60s)));
        // One snapshot serves both searches below, so their indexes refer to the same list even if
        // more requests arrive meanwhile.
        const auto requests = server.requests();
        const auto records = startRecords(requests);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_LT(firstKeyExchange(requests), records[0].request) << "the key exchange comes first";
        EXPECT_EQ(records[0].content["para"], plat::Value(0)) << "a new database";
        // The time arrives as text; stoll throws if it is not a number, which also fails the test.
        const auto milliseconds = std::stoll(records[0].content["datetime"].toString());
        EXPECT_GE(milliseconds, 0);
        EXPECT_LT(milliseconds, test::scaled(60s).count());

        ASSERT_TRUE(plimo.signal(SIGTERM));
        const auto ending = plimo.waitForEnd(test::scaled(30s));
        ASSERT_TRUE(ending);
        // No signal here means that the program handled SIGTERM and exited by itself, and was not
        // killed by it.
        EXPECT_EQ(ending->signal, std::nullopt);
        EXPECT_EQ(ending->exitCode, 0);
    }
    // The start-up sound went to the sink the environment named.
    EXPECT_GT(std::filesystem::file_size(sound), 44u);

    test::ChildProcess second({PLIMO_PROGRAM}, environment);
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(test::waitUntil([&] { return !arrivedMails(server.requests(), 30033).empty(); }, test::scaled(60s)));
    // The server has kept the first run's requests too, so a count of one also shows that the
    // first run sent no such mail.
    const auto reports = arrivedMails(server.requests(), 30033);
    ASSERT_EQ(reports.size(), 1u) << "the first start had no run before it";
    EXPECT_EQ(reports[0].content["eho"], plat::Value(false)) << "an orderly end";
    EXPECT_GT(reports[0].content["spt"].toInt(), 0);
    ASSERT_TRUE(second.signal(SIGTERM));
    const auto ending = second.waitForEnd(test::scaled(30s));
    ASSERT_TRUE(ending);
    EXPECT_EQ(ending->exitCode, 0);
    // Looks at the requests of both runs, after both have ended, so that those sent while shutting
    // down are covered; a failure prints the request.
    for (const auto& request : server.requests()) EXPECT_EQ(request["problems"], plat::Value(plat::Array{})) << request;
}
