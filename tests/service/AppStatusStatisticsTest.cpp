/*
 * Checks how the end of one run is recorded and what the next start makes of it. appRun() writes a
 * property list with the begin time, exit() adds the end time and a crash flag, and
 * exceptionExit() records a crash. postExitStatistics() then reads these records, files an exit
 * report and a crash count in the manager's two boxes, and returns how the run ended. Log and
 * crash marker outlive a single test, so the fixture clears them. Helper classes make writes fail,
 * and damaged logs are written directly.
 */
#include "service/statistics/AppStatusStatistics.h"

#include "foundation/CrashMarker.h"
#include "foundation/LogFolder.h"
#include "foundation/identity/ApplicationInfo.h"
#include "foundation/log/LogAppender.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/UnreadableFile.h"
#include "platform/runloop/Clock.h"
#include "platform/value/Json.h"
#include "service/statistics/StatisticsLogFile.h"
#include "support/ManualClockScope.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/UnreadableSamples.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

// Whole milliseconds, as the log stores its times.
double runLogNowSeconds() {
    // Cutting to whole milliseconds lets a time be compared after its trip through the log:
    // 12.3456 s becomes 12345 ms and is returned as 12.345.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(plat::wallClockNow().time_since_epoch());
    return static_cast<double>(now.count()) / 1000;
}

// The run log as Python's plistlib reads it, printed as JSON.
plat::Value runLogByPython() {
    // A second, independent reader of the format. Fixing the format to XML makes plistlib fail on
    // a binary property list, which then shows as a nonzero exit code.
    const auto read = test::runProcess(
        {"python3", "-c",
         "import json, plistlib, sys\n"
         "with open(sys.argv[1], 'rb') as f: print(json.dumps(plistlib.load(f, fmt=plistlib.FMT_XML)))",
         StatisticsLogFile::logPath().string()});
    EXPECT_EQ(read.exitCode, 0) << read.output;
    return plat::json::parse(read.output).value_or(plat::Value());
}

// A small tmpfs mounted over a folder for as long as it lives.
class SmallTmpfs {
public:
    // Mounting can be refused, for instance for lack of privilege, so the outcome is kept for the
    // test to ask about. errno is turned into text straight after the call, before another call
    // can change it.
    explicit SmallTmpfs(std::filesystem::path folder) : folder_(std::move(folder)) {
        mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k") == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallTmpfs() {
        // MNT_DETACH takes the mount out of the tree at once, even if a file in it is still open,
        // and the folder's former content shows again.
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

    /// Takes the room that is left.
    bool fill() const {
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        const std::string page(4096, '\0');
        // 64 pages of 4096 bytes make 256 KiB, four times the size of the mount, so a write has to
        // fail before the loop ends. Flushing after each page brings the failure to the stream at
        // once instead of leaving it in a buffer.
        for (int i = 0; i < 64; ++i) {
            if (!filler.write(page.data(), static_cast<std::streamsize>(page.size())).flush()) return true;
        }
        return false;
    }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string why_;
};

// No file of this process grows past zero bytes while it lives.
class NoFileGrowth {
public:
    // The signal is ignored before the limit drops, because the default action of SIGXFSZ would
    // end the process at the first write past it.
    NoFileGrowth() {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Past the limit a write fails with EFBIG once the signal is ignored.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit goes to zero. Keeping the hard limit as it was lets the destructor
        // raise the soft one again without privilege.
        const rlimit none{0, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    // Undone in reverse order: the limit is lifted while the signal is still ignored, and the old
    // handler returns after that.
    ~NoFileGrowth() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    NoFileGrowth(const NoFileGrowth&) = delete;
    NoFileGrowth& operator=(const NoFileGrowth&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// A manager with boxes but no service: its key exchange has no address, so
// what the start files stays in its boxes.
class AppStatusStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        StatisticsLogFile::deleteLog();
        // Called for its side effect: taking the marker empties it, so crashes recorded by an
        // earlier test are not counted in this one.
        CrashMarker::take(CrashMarker::markerFile());
        manager_->initWithChannelID(1009, "guid", "", 1155, "key", "mid", std::nullopt, {users_, hub_, requester_});
    }
    void TearDown() override {
        StatisticsLogFile::deleteLog();
        // An exit that could not write its log leaves a mark. Taking it here keeps the next test
        // from starting with an unknown end.
        StatisticsLogFile::takeUnwrittenMark();
    }

    // A run starts, its exit fails to write the log, and the next start
    // reads what it left.
    void expectEndUnknownAfter(const std::function<void()>& failingExit) {
        AppStatusStatistics::appRun(runLogNowSeconds() - 90);
        // The exact bytes are kept, so a log cut short or half overwritten by the failed exit
        // would be noticed.
        const auto started = plat::readWholeFile(StatisticsLogFile::logPath());
        ASSERT_TRUE(started);
        failingExit();
        EXPECT_EQ(plat::readWholeFile(StatisticsLogFile::logPath()), started) << "the start's log is kept whole";

        // The kept log has a begin time and no end time, which by itself would read as Unfinished.
        // The mark left by the failed write makes the end Unknown instead, and neither a report
        // nor a count is filed.
        EXPECT_EQ(AppStatusStatistics::postExitStatistics(*manager_, users_), PreviousRunEnd::Unknown);
        EXPECT_EQ(exitReports(), nullptr);
        EXPECT_EQ(crashCounts(), nullptr);
        EXPECT_FALSE(std::filesystem::exists(StatisticsLogFile::logPath()));
        EXPECT_FALSE(StatisticsLogFile::takeUnwrittenMark()) << "the note is read once";

        // The run after it ends in order again.
        AppStatusStatistics::appRun(runLogNowSeconds());
        AppStatusStatistics::exit();
        EXPECT_TRUE(StatisticsLogFile::readFormFile().contains("endTime"));
    }

    // Points into the manager's own buffer, at the first list in it; nullptr means that nothing
    // was filed. crashCounts() does the same for the performance box.
    const MailBox::MailList* exitReports() const {
        const auto& buffer = manager_->mailBox()->mailsBuffer();
        return buffer.empty() ? nullptr : &buffer.begin()->second;
    }
    const MailBox::MailList* crashCounts() const {
        const auto& buffer = manager_->apmMailBox()->mailsBuffer();
        return buffer.empty() ? nullptr : &buffer.begin()->second;
    }

    test::ManualClockScope clock_;
    // Declared before users_, which keeps its data below this folder.
    const test::TempDir userFolder_;
    UserManager users_{userFolder_ / "User"};
    AppNotifyCenter hub_{{}};
    const std::shared_ptr<ZQRequesterStrategyManager> requester_ = ZQRequesterStrategyManager::create();
    // Declared last and so destroyed first, while the users_ and hub_ passed to it still exist.
    const std::shared_ptr<StatisticsManager> manager_ = StatisticsManager::create();
};

}  // namespace

TEST_F(AppStatusStatisticsTest, TheRunLogIsAnXmlPropertyListOfMilliseconds) {
    const double start = runLogNowSeconds();
    AppStatusStatistics::appRun(start);
    const plat::Value begun = runLogByPython();
    // appRun() takes seconds and the log holds milliseconds. The whole dictionary is compared, so
    // an additional key would fail the test.
    EXPECT_EQ(begun, plat::Value(plat::Dictionary{{"beginTime", start * 1000}}));

    clock_.advance(90);
    AppStatusStatistics::exit();
    const plat::Value ended = runLogByPython();
    // 90 s on the manual clock are 90,000 ms in the log; the tolerance of half a millisecond
    // leaves room for floating-point rounding only.
    EXPECT_NEAR(ended["endTime"].toDouble(), start * 1000 + 90'000, 0.5);
    // The flag is the boolean false here. A log without the flag leads to the number 0 in the
    // report, as a later test shows.
    EXPECT_EQ(ended["crash"], plat::Value(false));
    EXPECT_TRUE(plat::readWholeFile(StatisticsLogFile::logPath()).value_or("").starts_with("<?xml"));

    AppStatusStatistics::appRun(start + 100);
    EXPECT_EQ(runLogByPython(), plat::Value(plat::Dictionary{{"beginTime", (start + 100) * 1000}}))
        << "a new run drops the old log";
}

TEST_F(AppStatusStatisticsTest, TheNextStartReportsHowThePreviousRunEnded) {
    // The first fields choose how far the previous run got, the last ones what the next start must
    // make of it. A report needs a log with an end, while a count needs recorded crashes, so they
    // vary independently: a crash before the log was written gives a count of 1 and no report.
    const struct {
        const char* what;
        bool logWritten;
        bool exited;
        int crashes;
        bool exitReport;
        plat::Value eho;
        std::int64_t count;
        PreviousRunEnd end;
    } cases[] = {
        {"a normal run of 90 s", true, true, 0, true, plat::Value(false), 0, PreviousRunEnd::InOrder},
        {"one crash", true, false, 1, true, plat::Value(true), 1, PreviousRunEnd::Crashed},
        {"an exception and then a fatal signal", true, false, 2, true, plat::Value(true), 2, PreviousRunEnd::Crashed},
        {"killed: no end time", true, false, 0, false, plat::Value(), 0, PreviousRunEnd::Unfinished},
        {"no run log", false, false, 0, false, plat::Value(), 0, PreviousRunEnd::NoRecord},
        {"crashed before its log was written", false, false, 1, false, plat::Value(), 1, PreviousRunEnd::Crashed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Filed mails stay in the boxes, so a manager shared between the cases would add them up.
        const auto manager = StatisticsManager::create();
        manager->initWithChannelID(1009, "guid", "", 1155, "key", "mid", std::nullopt, {users_, hub_, requester_});
        users_.userChange(31, true, 2, "wx", "mail", "secret", 0, 0, 0);
        // Starting 90 s in the past lets an orderly exit now give a duration of 90,000 ms without
        // moving the clock.
        const double start = runLogNowSeconds() - 90;
        if (c.logWritten) AppStatusStatistics::appRun(start);
        if (c.exited) AppStatusStatistics::exit();
        // As the crash handler records them.
        ASSERT_TRUE(CrashMarker::shared().open(CrashMarker::markerFile()));
        // The second call stands for the signal that follows an uncaught exception. Both are
        // counted, yet the run still gets a single exit report.
        for (int i = 0; i < c.crashes; ++i) AppStatusStatistics::exceptionExit(i == 0 ? "uncaught" : "SIGABRT");

        EXPECT_EQ(AppStatusStatistics::postExitStatistics(*manager, users_), c.end);
        // Log and marker are both used up by the report, so a further start would not report the
        // same end again.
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
            // Compared key by key because the body also holds eho and spt, which differ between
            // the cases. The values 31, "wx" and "mail" come from the userChange() call above.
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
        // The crash count goes to the performance box, apart from the exit report, and a count of
        // zero is not filed at all.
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

TEST_F(AppStatusStatisticsTest, AnExitOnAFullDiskKeepsTheLogAndLeavesTheEndUnknown) {
    // The mount covers the log folder until the test ends, so the start, the failed exit and the
    // next start all work inside it.
    const SmallTmpfs others(StatisticsLogFile::logPath().parent_path());
    if (!others.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (" << others.why() << ")";
    expectEndUnknownAfter([&others] {
        // The space is used up only now, after the helper has written the start's log, so it is
        // the exit that runs out of room.
        ASSERT_TRUE(others.fill());
        AppStatusStatistics::exit();
        // Room is needed again because the helper goes on to log another run, which must end in
        // order.
        std::filesystem::remove(StatisticsLogFile::logPath().parent_path() / "filler");
    });
}

TEST_F(AppStatusStatisticsTest, AnExitThatCannotWriteKeepsTheLogAndLeavesTheEndUnknown) {
    expectEndUnknownAfter([] {
        // Lives until the lambda returns, so the limit covers exit() and the helper can write
        // again afterwards.
        const NoFileGrowth noGrowth;
        AppStatusStatistics::exit();
    });
}

TEST_F(AppStatusStatisticsTest, AnExitLogWithoutACrashReportsTheNumberZero) {
    // A log with no crash key but a count of its own. The duration is 61000 - 1000 = 60000 ms, and
    // the crash count of 3 comes from the log, since SetUp() has emptied the marker.
    StatisticsLogFile::writeToFile({{"beginTime", 1000.0}, {"endTime", 61000.0}, {"count", 3}});
    AppStatusStatistics::postExitStatistics(*manager_, users_);
    ASSERT_NE(exitReports(), nullptr);
    const plat::Value body(exitReports()->front()->json());
    EXPECT_EQ(body["eho"], plat::Value(0));
    EXPECT_EQ(body["spt"], plat::Value(60000));
    ASSERT_NE(crashCounts(), nullptr);
    EXPECT_EQ(plat::Value(crashCounts()->front()->json())["count"], plat::Value(3));

    // An empty file, a property list whose root is an array, and plain text are all read as an
    // empty dictionary.
    for (const char* damaged : {"", "<?xml version=\"1.0\"?><plist><array/></plist>", "not a list"}) {
        ASSERT_TRUE(plat::writeFileAtomically(StatisticsLogFile::logPath(), damaged));
        EXPECT_TRUE(StatisticsLogFile::readFormFile().empty()) << damaged;
    }
    StatisticsLogFile::deleteLog();
    StatisticsLogFile::deleteLog();  // a missing file is no failure
    EXPECT_TRUE(StatisticsLogFile::readFormFile().empty());
}

TEST_F(AppStatusStatisticsTest, AnUnreadableExitRecordIsLoggedAndKeptAsideByteForByte) {
    const auto file = StatisticsLogFile::logPath();
    for (const auto& sample : test::unreadablePropertyLists()) {
        SCOPED_TRACE(sample.name);
        // Removes what the sample before left, so the copy found below belongs to this sample.
        for (const auto& copy : plat::unreadableCopiesOf(file)) std::filesystem::remove(copy);
        ASSERT_TRUE(plat::writeFileAtomically(file, sample.bytes));
        auto& appender = applog::LogAppender::shared();
        const test::TempDir logs;
        ASSERT_TRUE(appender.open(logs.path(), "plimo"));
        EXPECT_TRUE(StatisticsLogFile::readFormFile().empty());
        // The appender is shared by the whole process, so it is closed before its folder is read
        // and before logs goes out of scope.
        appender.close();
        EXPECT_EQ(test::keptUnreadableCopy(file), sample.bytes);
        const std::string log = test::readLogFolder(logs.path());
        EXPECT_NE(log.find(file.string() + " is unreadable (not a property list); its bytes are kept in " +
                           file.string() + ".unreadable-"),
                  std::string::npos)
            << log;
    }
    // The loop clears copies at the start of a round, which leaves those of the last sample to be
    // removed here.
    for (const auto& copy : plat::unreadableCopiesOf(file)) std::filesystem::remove(copy);
}
