/*
 * Keeps a log of the current run on disk and, at the next start, turns it into a report of how
 * that run ended. appRun writes the begin time and exit adds the end time, while a crash goes
 * through the crash marker. postExitStatistics joins log and marker, deletes the log and hands up
 * to two mails to the statistics manager. It must run before the new run's appRun, which replaces
 * the log it reads.
 */
#include "service/statistics/AppStatusStatistics.h"

#include "foundation/ChangeObject.h"
#include "foundation/CrashMarker.h"
#include "foundation/LogHelper.h"
#include "foundation/identity/ApplicationInfo.h"
#include "platform/runloop/Clock.h"
#include "service/statistics/StatisticsLogFile.h"

#include <chrono>
#include <cmath>

namespace {

constexpr std::int64_t kExitReportType = 30033;
constexpr std::int64_t kCrashCountType = 11;
constexpr std::int64_t kCrashCountRecord = 5501;

// Milliseconds since 1970, the same unit as beginTime, so that the two can be subtracted.
double nowInMilliseconds() {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(plat::wallClockNow().time_since_epoch()).count());
}

std::int64_t storedCount(const plat::Dictionary& log) {
    std::int64_t count = 0;
    integerWithKey(plat::Value(log), "count", &count);
    return count;
}

// The crashes marked since the log was written end the run they ended.
void foldCrashes(plat::Dictionary& log) {
    const CrashMarker::Crashes crashes = CrashMarker::take(CrashMarker::markerFile());
    if (crashes.count == 0) return;
    log.set("count", storedCount(log) + static_cast<std::int64_t>(crashes.count));
    log.set("reason", crashes.lastReason);
    log.set("crash", true);
    // Replaces an end time already in the log, so the reported length reaches to the last crash.
    log.set("endTime", static_cast<double>(crashes.lastTime));
}

// The log must hold both beginTime and endTime, since the found values are used without a check;
// the caller tests for them. With a begin of 1000 and an end of 61000.4, spt becomes 60000
// milliseconds.
std::shared_ptr<Mail> exitReport(const plat::Dictionary& log, const UserManager& users) {
    const double begin = log.find("beginTime")->toDouble();
    const double end = log.find("endTime")->toDouble();
    const plat::Value* crash = log.find("crash");
    return Mail::makeJsonMail(kExitReportType, {{"a", 7},
                                                {"action", "index"},
                                                {"b", "退出"},
                                                {"fo", ""},
                                                {"i", users.userID()},
                                                {"lm", users.loginType()},
                                                {"ltp", users.loginAccountType()},
                                                {"mid", ApplicationInfo::machineID()},
                                                {"sys", ApplicationInfo::systemName()},
                                                {"tv", ApplicationInfo::appVersionString()},
                                                {"z", 1},
                                                {"spt", std::llround(end - begin)},
                                                {"eho", crash ? *crash : plat::Value(0)}});
}

// The order of the tests matters. Folded crashes also set endTime, so the crash flag is looked at
// first, or a crashed run would pass as ended in order. The note of an unwritten end counts only
// when no complete pair of times exists: a begin time alone gives Unknown with the note and
// Unfinished without it.
PreviousRunEnd previousRunEnd(const plat::Dictionary& log, bool endUnwritten) {
    const plat::Value* crash = log.find("crash");
    if (crash && crash->toBool()) return PreviousRunEnd::Crashed;
    if (log.contains("beginTime") && log.contains("endTime")) return PreviousRunEnd::InOrder;
    if (endUnwritten) return PreviousRunEnd::Unknown;
    return log.contains("beginTime") ? PreviousRunEnd::Unfinished : PreviousRunEnd::NoRecord;
}

const char* describe(PreviousRunEnd end) {
    switch (end) {
        case PreviousRunEnd::NoRecord: return "left no run log";
        case PreviousRunEnd::InOrder: return "ended in order";
        case PreviousRunEnd::Crashed: return "ended by a crash";
        case PreviousRunEnd::Unfinished: return "did not end in order (killed, or the power was lost)";
        case PreviousRunEnd::Unknown: return "may have ended in order: its end could not be written to its run log";
    }
    return "";
}

}  // namespace

void AppStatusStatistics::appRun(double startSeconds) {
    StatisticsLogFile::writeToFile({{"beginTime", startSeconds * 1000}});
}

void AppStatusStatistics::exit() {
    // The log is read back and extended instead of written afresh, so that beginTime survives.
    plat::Dictionary log = StatisticsLogFile::readFormFile();
    log.set("endTime", nowInMilliseconds());
    log.set("crash", false);
    // After a failed write the log may still hold only the begin time, which the next start would
    // take for a killed run. The mark makes it Unknown instead.
    if (!StatisticsLogFile::writeToFile(log)) StatisticsLogFile::markUnwritten();
}

void AppStatusStatistics::exceptionExit(std::string_view reason) noexcept { CrashMarker::shared().record(reason); }

PreviousRunEnd AppStatusStatistics::postExitStatistics(StatisticsManager& manager, const UserManager& users) {
    plat::Dictionary log = StatisticsLogFile::readFormFile();
    const bool endUnwritten = StatisticsLogFile::takeUnwrittenMark();
    foldCrashes(log);
    // Deleted before the mails are filed: a start that breaks off in between loses the report
    // instead of filing it twice at the next one.
    StatisticsLogFile::deleteLog();
    const PreviousRunEnd end = previousRunEnd(log, endUnwritten);
    PLIMO_LOG_INFO("AppStatusStatistics", "the previous run %s", describe(end));
    // A crash folded into an empty log has an end but no begin. It gets no exit report, yet its
    // count is still sent below.
    if (log.contains("beginTime") && log.contains("endTime")) manager.mark(exitReport(log, users));
    if (const std::int64_t count = storedCount(log); count > 0) {
        if (auto mail = Mail::makeApmJsonMail(kCrashCountType, 0, {{"type", kCrashCountRecord}, {"count", count}})) {
            // A new mail is not marked as a performance mail, and ApmMailBox drops those without
            // the mark.
            mail->setIsApmMail(true);
            manager.mark(std::move(mail));
        }
    }
    return end;
}
