#include "service/statistics/AppStatusStatistics.h"

#include "foundation/CrashMarker.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/files/AtomicFile.h"
#include "platform/runloop/Clock.h"
#include "platform/value/Json.h"
#include "service/statistics/StatisticsLogFile.h"
#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

// Whole milliseconds, as the log stores its times.
double runLogNowSeconds() {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(plat::wallClockNow().time_since_epoch());
    return static_cast<double>(now.count()) / 1000;
}

// The run log as Python's plistlib reads it, printed as JSON.
plat::Value runLogByPython() {
    const auto read = test::runProcess(
        {"python3", "-c",
         "import json, plistlib, sys\n"
         "with open(sys.argv[1], 'rb') as f: print(json.dumps(plistlib.load(f, fmt=plistlib.FMT_XML)))",
         StatisticsLogFile::logPath().string()});
    EXPECT_EQ(read.exitCode, 0) << read.output;
    return plat::json::parse(read.output).value_or(plat::Value());
}

// A manager with boxes but no service: its key exchange has no address, so
// what the start files stays in its boxes.
class AppStatusStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StatisticsLogFile::deleteLog();
        CrashMarker::take(CrashMarker::markerFile());
        manager_->initWithChannelID(1009, "guid", "", 1155, "key", "mid", std::nullopt, {users_, hub_, requester_});
    }
    void TearDown() override { StatisticsLogFile::deleteLog(); }

    const MailBox::MailList* exitReports() const {
        const auto& buffer = manager_->mailBox()->mailsBuffer();
        return buffer.empty() ? nullptr : &buffer.begin()->second;
    }
    const MailBox::MailList* crashCounts() const {
        const auto& buffer = manager_->apmMailBox()->mailsBuffer();
        return buffer.empty() ? nullptr : &buffer.begin()->second;
    }

    test::ManualClockScope clock_;
    const test::TempDir userFolder_;
    UserManager users_{userFolder_ / "User"};
    AppNotifyCenter hub_{{}};
    const std::shared_ptr<ZQRequesterStrategyManager> requester_ = ZQRequesterStrategyManager::create();
    const std::shared_ptr<StatisticsManager> manager_ = StatisticsManager::create();
};

}  // namespace

TEST_F(AppStatusStatisticsTest, TheRunLogIsAnXmlPropertyListOfMilliseconds) {
    const double start = runLogNowSeconds();
    AppStatusStatistics::appRun(start);
    const plat::Value begun = runLogByPython();
    EXPECT_EQ(begun, plat::Value(plat::Dictionary{{"beginTime", start * 1000}}));

    clock_.advance(90);
    AppStatusStatistics::exit();
    const plat::Value ended = runLogByPython();
    EXPECT_NEAR(ended["endTime"].toDouble(), start * 1000 + 90'000, 0.5);
    EXPECT_EQ(ended["crash"], plat::Value(false));
    EXPECT_TRUE(plat::readWholeFile(StatisticsLogFile::logPath()).value_or("").starts_with("<?xml"));

    AppStatusStatistics::appRun(start + 100);
    EXPECT_EQ(runLogByPython(), plat::Value(plat::Dictionary{{"beginTime", (start + 100) * 1000}}))
        << "a new run drops the old log";
}

TEST_F(AppStatusStatisticsTest, TheNextStartReportsHowThePreviousRunEnded) {
    const struct {
        const char* what;
        bool logWritten;
        bool exited;
        int crashes;
        bool exitReport;
        plat::Value eho;
        std::int64_t count;
    } cases[] = {
        {"a normal run of 90 s", true, true, 0, true, plat::Value(false), 0},
        {"one crash", true, false, 1, true, plat::Value(true), 1},
        {"an exception and then a fatal signal", true, false, 2, true, plat::Value(true), 2},
        {"killed: no end time", true, false, 0, false, plat::Value(), 0},
        {"no run log", false, false, 0, false, plat::Value(), 0},
        {"crashed before its log was written", false, false, 1, false, plat::Value(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto manager = StatisticsManager::create();
        manager->initWithChannelID(1009, "guid", "", 1155, "key", "mid", std::nullopt, {users_, hub_, requester_});
        users_.userChange(31, true, 2, "wx", "mail", "secret", 0, 0, 0);
        const double start = runLogNowSeconds() - 90;
        if (c.logWritten) AppStatusStatistics::appRun(start);
        if (c.exited) AppStatusStatistics::exit();
        // As the crash handler records them.
        ASSERT_TRUE(CrashMarker::shared().open(CrashMarker::markerFile()));
        for (int i = 0; i < c.crashes; ++i) AppStatusStatistics::exceptionExit(i == 0 ? "uncaught" : "SIGABRT");

        AppStatusStatistics::postExitStatistics(*manager, users_);
        EXPECT_FALSE(std::filesystem::exists(StatisticsLogFile::logPath()));
        EXPECT_EQ(CrashMarker::take(CrashMarker::markerFile()).count, 0u) << "the crashes are taken";

        const auto& reports = manager->mailBox()->mailsBuffer();
        ASSERT_EQ(reports.empty(), !c.exitReport);
        if (c.exitReport) {
            ASSERT_EQ(reports.begin()->second.size(), 1u);
            const Mail& report = *reports.begin()->second.front();
            EXPECT_EQ(report.mailType(), 30033);
            EXPECT_FALSE(report.isApmMail());
            const plat::Value body(report.json());
            EXPECT_EQ(body["eho"], c.eho);
            if (c.exited) {
                EXPECT_EQ(body["spt"], plat::Value(90'000));
            } else {
                // Ended by the crash, at real time.
                EXPECT_GE(body["spt"].toInt(), 0);
            }
            const plat::Dictionary expected{{"a", 7},
                                            {"action", "index"},
                                            {"b", "退出"},
                                            {"fo", ""},
                                            {"i", 31},
                                            {"lm", "wx"},
                                            {"ltp", "mail"},
                                            {"mid", ApplicationInfo::machineID()},
                                            {"sys", ApplicationInfo::systemName()},
                                            {"tv", ApplicationInfo::appVersionString()},
                                            {"z", 1}};
            for (const auto& [key, value] : expected) EXPECT_EQ(body[key], value) << key;
            EXPECT_EQ(report.userID(), 31u);
        }
        const auto& counts = manager->apmMailBox()->mailsBuffer();
        ASSERT_EQ(counts.empty(), c.count == 0);
        if (c.count > 0) {
            ASSERT_EQ(counts.begin()->second.size(), 1u);
            const Mail& count = *counts.begin()->second.front();
            EXPECT_EQ(count.mailType(), 11);
            EXPECT_EQ(count.statisticsID(), 0);
            EXPECT_EQ(plat::Value(count.json())["type"], plat::Value(5501));
            EXPECT_EQ(plat::Value(count.json())["count"], plat::Value(c.count));
        }
    }
}

TEST_F(AppStatusStatisticsTest, AnExitLogWithoutACrashReportsTheNumberZero) {
    StatisticsLogFile::writeToFile({{"beginTime", 1000.0}, {"endTime", 61000.0}, {"count", 3}});
    AppStatusStatistics::postExitStatistics(*manager_, users_);
    ASSERT_NE(exitReports(), nullptr);
    const plat::Value body(exitReports()->front()->json());
    EXPECT_EQ(body["eho"], plat::Value(0));
    EXPECT_EQ(body["spt"], plat::Value(60000));
    ASSERT_NE(crashCounts(), nullptr);
    EXPECT_EQ(plat::Value(crashCounts()->front()->json())["count"], plat::Value(3));

    for (const char* damaged : {"", "<?xml version=\"1.0\"?><plist><array/></plist>", "not a list"}) {
        ASSERT_TRUE(plat::writeFileAtomically(StatisticsLogFile::logPath(), damaged));
        EXPECT_TRUE(StatisticsLogFile::readFormFile().empty()) << damaged;
    }
    StatisticsLogFile::deleteLog();
    StatisticsLogFile::deleteLog();  // a missing file is no failure
    EXPECT_TRUE(StatisticsLogFile::readFormFile().empty());
}
