/*
 * Writes a fixed info-level record carrying the caller's place, once the level check has let it
 * through.
 */
#include "foundation/log/StartupMark.h"

#include "foundation/LogHelper.h"

void writeStartupMark(const char* fileName, int lineNumber, const char* funcName) {
    if (!LogHelper::shouldLog(LogLevel::Info)) return;
    LogHelper::logWithLevel(LogLevel::Info, "StartupCrashMark", fileName, lineNumber, funcName, "Info:mark");
}
