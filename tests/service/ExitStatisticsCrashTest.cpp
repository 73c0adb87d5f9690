/*
 * Runs a probe program three times in one home folder and checks that a start reports to a
 * loopback server how the run before it ended. The first run ends in a crash, the second in an
 * orderly way on SIGTERM, and the third is there to report the second. The configuration saved in
 * the home folder before the first start leads the probe to the server. arrivedMails() reads the
 * server's whole log on each call, so the numbers it gives add up over the runs.
 */
#include "foundation/config/ZQMusicConfigTask.h"
#include "foundation/crypto/Md5.h"
#include "foundation/identity/ApplicationInfo.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/Wait.h"

#include "StatisticsServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Passed to the probe on its command line and to the server as the expected guid. The expected
// uuid is the MD5 of this text followed by the machine ID, so both sides depend on the same value.
const std::string kProbeGuid = "7a1b2c3d4e5f60718293a4b5c6d7e8f9";

// The mails of one type that reached the service so far.
std::vector<plat::Value> arrivedMails(const test::StatisticsServer& server, std::int64_t type) {
    // One request can carry several mails. The second element of a mail's title is compared with
    // the type, and the contents are returned in the order of the log, which lets the test pick a
    // report by its index.
    std::vector<plat::Value> mails;
    for (const auto& request : server.requests()) {
        for (const auto& mail : request["mails"].array()) {
            if (mail["title"][1] == plat::Value(type)) mails.push_back(mail["content"]);
        }
    }
    return mails;
}

}  // namespace

// The probe starts as the program will, in a home of its own, and reports
// to the loopback service named in its server configuration.
TEST(ExitStatisticsCrash, TheNextStartReportsACrashAndThenAnOrderlyEnd) {
    const test::StatisticsKeyPair keys;
    ASSERT_TRUE(keys.ok());
    test::StatisticsServer server(keys, ApplicationInfo::appKey(),
                                  plat::Value{{"uuid", md5(kProbeGuid + ApplicationInfo::machineID())},
                                              {"appid", ApplicationInfo::appID()},
                                              {"appVersion", ApplicationInfo::appVersion()},
                                              {"channel", ApplicationInfo::appChannelID()},
                                              {"systemName", ApplicationInfo::systemName()},
                                              {"guid", kProbeGuid},
                                              {"mid", ApplicationInfo::machineID()}});
    ASSERT_NE(server.port(), 0);
    const test::TempDir home;
    // Has to be saved before the first start, because the probe takes the server's addresses from
    // this file in its home folder.
    ASSERT_TRUE(ZQMusicConfigTask::saveDownloadConfig({{"app_vesion", ApplicationInfo::appVersionNoDotString()},
                                                       {"NetworkOptionCollectGenKey", server.url("/keygen")},
                                                       {"NetworkOptionCollect", server.url("/collect")},
                                                       {"NetworkOptionAPM", server.url("/apm")}},
                                                      home / "Application Support" / "Config" / "config2"));
    const std::vector<std::string> environment = {"PLIMO_HOME=" + home.path().string(),
                                                  "PLIMO_PUBLIC_KEY_FILE=" + keys.publicKey().string()};
    // Returns once the probe has printed its ready line, so a signal is sent to a program that has
    // finished starting. If the line does not come, the failure is recorded together with the
    // probe's output.
    const auto startProbe = [&] {
        auto probe = std::make_unique<test::ChildProcess>(std::vector<std::string>{EXIT_STATISTICS_PROBE, kProbeGuid},
                                                          environment);
        EXPECT_TRUE(probe->readUntil("ready\n", test::scaled(30s))) << probe->output();
        return probe;
    };

    {
        const auto first = startProbe();
        ASSERT_TRUE(first->signal(SIGUSR2));  // a crash
        const auto ending = first->waitForEnd();
        ASSERT_TRUE(ending);
        // Ending by the signal, not by an exit code, shows that recording the crash does not
        // swallow it.
        EXPECT_EQ(ending->signal, SIGSEGV);
    }

    // Taken before the second probe starts, so the measured span is an upper limit for the
    // duration that run can report.
    const auto secondStarted = std::chrono::steady_clock::now();
    {
        const auto second = startProbe();
        // The exit report and the crash count may arrive in separate requests, so both are awaited
        // before either is counted.
        ASSERT_TRUE(
            test::waitUntil([&] { return !arrivedMails(server, 30033).empty() && !arrivedMails(server, 11).empty(); },
                            test::scaled(30s)));
        const auto exitReports = arrivedMails(server, 30033);
        ASSERT_EQ(exitReports.size(), 1u);
        EXPECT_EQ(exitReports[0]["eho"], plat::Value(true));
        EXPECT_EQ(exitReports[0]["action"], plat::Value("index"));
        const auto counts = arrivedMails(server, 11);
        ASSERT_EQ(counts.size(), 1u);
        EXPECT_EQ(counts[0]["type"], plat::Value(5501));
        EXPECT_EQ(counts[0]["count"], plat::Value(1));
        ASSERT_TRUE(second->signal(SIGTERM));
        const auto ending = second->waitForEnd();
        ASSERT_TRUE(ending);
        EXPECT_EQ(ending->exitCode, 0);
    }
    // Measured after the process has ended, and in milliseconds like the reported duration.
    const auto secondRan =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - secondStarted);

    const auto third = startProbe();
    // The report about the first run is still in the log, so two are awaited and the one at index
    // 1 describes the second run.
    ASSERT_TRUE(test::waitUntil([&] { return arrivedMails(server, 30033).size() >= 2; }, test::scaled(30s)));
    const plat::Value report = arrivedMails(server, 30033)[1];
    EXPECT_EQ(report["eho"], plat::Value(false));
    EXPECT_GT(report["spt"].toInt(), 0);
    EXPECT_LE(report["spt"].toInt(), secondRan.count()) << "within the second run's length";
    for (const auto& request : server.requests()) EXPECT_EQ(request["problems"], plat::Value(plat::Array{})) << request;
    // The third run is ended before the last check, so a crash count it sent by then would be
    // included. The single count found is still the one from the first crash.
    ASSERT_TRUE(third->signal(SIGTERM));
    ASSERT_TRUE(third->waitForEnd());
    EXPECT_EQ(arrivedMails(server, 11).size(), 1u) << "an orderly end has no crash count";
}
