// The fuzz targets keep no log: the records that the readers write on bad
// input would only slow the runs and fill the output.
#include "foundation/LogHelper.h"

void LogHelper::logWithLevelFormat(LogLevel, const char*, const char*, int, const char*, const char*, ...) {}

bool LogHelper::shouldLog(LogLevel) { return false; }

void LogHelper::logWithLevel(LogLevel, const char*, const char*, int, const char*, std::string_view) {}
