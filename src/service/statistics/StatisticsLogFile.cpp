/*
 * Keeps the record of how a run ended as a property list, with a separate marker file beside it
 * for a write that failed. The two files are independent: deleting the log leaves the marker, and
 * taking the marker leaves the log. Nothing is held in memory, so each call works on the disk
 * afresh.
 */
#include "service/statistics/StatisticsLogFile.h"

#include "foundation/LogHelper.h"
#include "foundation/folders/DirectoryManager.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/PropertyListFile.h"
#include "platform/files/UnreadableFile.h"
#include "platform/value/PropertyList.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

std::filesystem::path unwrittenMarkPath() { return DirectoryManager::othersDirectory() / "exitlog.unwritten"; }

}  // namespace

std::filesystem::path StatisticsLogFile::logPath() { return DirectoryManager::othersDirectory() / "exitlog.plist"; }

bool StatisticsLogFile::writeToFile(const plat::Dictionary& dictionary) {
    const std::filesystem::path path = logPath();
    if (plat::plist::writeFile(path, plat::Value(dictionary))) return true;
    PLIMO_LOG_ERROR("StatisticsLogFile", "run log not written to %s: %s", path.c_str(), std::strerror(errno));
    return false;
}

plat::Dictionary StatisticsLogFile::readFormFile() {
    const auto data = plat::readWholeFile(logPath());
    // A log that can't be read at all, as when none was written, gives the empty dictionary
    // without a log line; only contents that don't parse to a dictionary are reported and set
    // aside.
    if (!data) return {};
    const std::optional<plat::Value> log = plat::plist::parse(*data);
    if (!log || !log->isDictionary()) {
        const std::string why = log ? "its top level is not a dictionary" : "not a property list";
        PLIMO_LOG_ERROR("StatisticsLogFile", "%s", plat::keepUnreadableFile(logPath(), why).c_str());
        return {};
    }
    return log->dictionary();
}

void StatisticsLogFile::deleteLog() {
    std::error_code ignored;
    std::filesystem::remove(logPath(), ignored);
}

void StatisticsLogFile::markUnwritten() {
    const std::filesystem::path mark = unwrittenMarkPath();
    // Without O_EXCL, marking twice succeeds and leaves one marker.
    const plat::FileDescriptor fd(::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) PLIMO_LOG_ERROR("StatisticsLogFile", "%s not made: %s", mark.c_str(), std::strerror(errno));
}

bool StatisticsLogFile::takeUnwrittenMark() {
    std::error_code ignored;
    // remove returns true only if it deleted a file, so one call both tests and clears the marker;
    // a failed removal reads as no marker.
    return std::filesystem::remove(unwrittenMarkPath(), ignored);
}
