#include "service/statistics/StatisticsLogFile.h"

#include "foundation/LogHelper.h"
#include "foundation/folders/DirectoryManager.h"
#include "platform/files/PropertyListFile.h"

#include <system_error>

std::filesystem::path StatisticsLogFile::logPath() { return DirectoryManager::othersDirectory() / "exitlog.plist"; }

void StatisticsLogFile::writeToFile(const plat::Dictionary& dictionary) {
    if (!plat::plist::writeFile(logPath(), plat::Value(dictionary))) {
        PLIMO_LOG_INFO("StatisticsLogFile", "run log not written");
    }
}

plat::Dictionary StatisticsLogFile::readFormFile() {
    const std::optional<plat::Value> log = plat::plist::readFile(logPath());
    if (!log || !log->isDictionary()) return {};
    return log->dictionary();
}

void StatisticsLogFile::deleteLog() {
    std::error_code ignored;
    std::filesystem::remove(logPath(), ignored);
}
