/*
 * Passes librtmp's messages on to the engine log: installRtmpLog registers printRtmpLine as the
 * callback, which formats a message into a stack buffer and picks the log line by level.
 */
#include "engine/media/source/rtmp/RtmpLog.h"

#include "engine/core/EngineLog.h"

extern "C" {
#include <librtmp/log.h>
}

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace PlimoPlayer {

namespace {

void printRtmpLine(int level, const char* format, va_list arguments) {
    // Only the levels from critical to debug get through; librtmp's more detailed levels are
    // dropped here even if the process-wide level is raised later.
    if (level < RTMP_LOGCRIT || level > RTMP_LOGDEBUG) return;
    // The connection reads errno after a failed librtmp call, and librtmp
    // logs between the failing socket call and its return.
    const int savedErrno = errno;
    // A longer message is cut to 1023 characters and the terminating null.
    char text[1024];
    std::vsnprintf(text, sizeof text, format, arguments);
    if (std::strcmp(text, "\n") != 0) {
        switch (level) {
            case RTMP_LOGCRIT: engineLog("FATAL[PlimoPlayer/RTMP]:%s\n\n", text); break;
            case RTMP_LOGERROR: engineLog("ERROR[PlimoPlayer/RTMP]:%s\n\n", text); break;
            case RTMP_LOGWARNING: engineLog("WARN[PlimoPlayer/RTMP]:%s\n\n", text); break;
            case RTMP_LOGINFO: engineLog("INFO [PlimoPlayer/RTMP]:%s\n\n", text); break;
            default: engineLog("DEBUG[PlimoPlayer/RTMP]:%s\n\n", text); break;
        }
    }
    errno = savedErrno;
}

}  // namespace

void installRtmpLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        RTMP_LogSetLevel(RTMP_LOGDEBUG);
        RTMP_LogSetCallback(&printRtmpLine);
    });
}

}  // namespace PlimoPlayer
