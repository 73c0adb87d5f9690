/*
 * Builds log records and hands them to the shared appender by two routes. The ordinary one makes
 * the tag as a string and calls `write`; the signal one keeps the tag in a stack buffer and calls
 * `writeFromSignalHandler`. Both go through `appendTag` and `makeRecord`, so whatever is added to
 * these two must also be allowed in a signal handler. The version in the tag is a global without a
 * lock.
 */
#include "foundation/LogHelper.h"

#include "foundation/log/FixedText.h"
#include "foundation/log/LogAppender.h"
#include "platform/runloop/Clock.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace {

// Fixed buffers rather than strings: every compiler can initialise them as
// constants, so that a signal handler never runs their construction.
struct ApplicationVersion {
    applog::FixedText<64> shortVersion;
    applog::FixedText<64> build;
};

// constinit makes a non-constant initialiser a compile error, so the rule above cannot be broken
// unnoticed.
constinit ApplicationVersion gApplicationVersion;

// The template serves std::string and FixedText alike. Version "1.2", build "34" and module "Web"
// append "1.2(34)][Web".
template <class Sink>
void appendTag(Sink& out, std::string_view moduleName) {
    const ApplicationVersion& version = gApplicationVersion;
    out.append(version.shortVersion.view());
    out.append("(");
    out.append(version.build.view());
    out.append(")][");
    out.append(moduleName);
}

applog::LogRecord makeRecord(LogLevel level, std::string_view tag, const char* fileName, int lineNumber,
                             const char* funcName, std::string_view message,
                             std::chrono::system_clock::time_point time) {
    applog::LogRecord record;
    record.level = level;
    record.tag = tag;
    // A null name becomes empty text, since a string or view must not be built from a null
    // pointer.
    record.file = fileName ? fileName : "";
    record.function = funcName ? funcName : "";
    record.line = lineNumber;
    record.time = time;
    record.processId = 0;
    record.threadId = ::gettid();
    // The main thread's id is the process id.
    record.mainThreadId = ::getpid();
    record.message = message;
    return record;
}

}  // namespace

bool LogHelper::shouldLog(LogLevel level) {
    // Levels are compared by their numbers, so the order of the enumerators decides what passes; a
    // level equal to the appender's is kept.
    return static_cast<int>(level) >= static_cast<int>(applog::LogAppender::shared().level());
}

void LogHelper::logWithLevel(LogLevel level, const char* moduleName, const char* fileName, int lineNumber,
                             const char* funcName, std::string_view message) {
    // The tag needs a named local: `makeRecord` gets only a view of it, and the text has to last
    // until `write` returns.
    const std::string recordTag = tag(moduleName ? moduleName : "");
    applog::LogAppender::shared().write(
        makeRecord(level, recordTag, fileName, lineNumber, funcName, message, plat::wallClockNow()));
}

void LogHelper::logWithLevelFormat(LogLevel level, const char* moduleName, const char* fileName, int lineNumber,
                                   const char* funcName, const char* format, ...) {
    if (!shouldLog(level)) return;
    va_list arguments;
    va_start(arguments, format);
    va_list counting;
    // vsnprintf uses up its argument list, so the measuring pass works on a copy and leaves
    // `arguments` for the real one.
    va_copy(counting, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    std::string message;
    // A formatting error gives a negative length; the message then stays empty and the record is
    // still written.
    if (length > 0) {
        // One extra byte takes the terminating NUL: "abc" has length 3, is written into 4 bytes
        // and is cut back to 3.
        message.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(message.data(), message.size(), format, arguments);
        message.resize(static_cast<std::size_t>(length));
    }
    va_end(arguments);
    logWithLevel(level, moduleName, fileName, lineNumber, funcName, message);
}

void LogHelper::logFromSignalHandler(LogLevel level, const char* moduleName, const char* fileName, int lineNumber,
                                     const char* funcName, std::string_view message) noexcept {
    applog::FixedText<512> recordTag;
    appendTag(recordTag, moduleName ? moduleName : "");
    // Zeroed first, so that a failed clock call gives the time 1970 rather than stack garbage.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto time =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
    applog::LogAppender::shared().writeFromSignalHandler(
        makeRecord(level, recordTag.view(), fileName, lineNumber, funcName, message, time));
}

void LogHelper::setApplicationVersion(std::string shortVersion, std::string build) {
    // Cleared first because `append` adds to what is there: setting "1.0" and then "1.1" would
    // otherwise give "1.01.1".
    gApplicationVersion = {};
    gApplicationVersion.shortVersion.append(shortVersion);
    gApplicationVersion.build.append(build);
}

std::string LogHelper::tag(std::string_view moduleName) {
    std::string result;
    appendTag(result, moduleName);
    return result;
}
