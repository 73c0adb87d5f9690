/*
 * Writes time-stamped lines to one log file shared by the whole process. The file, the threshold
 * and the mutex that guards them live in a single state object, built on first use; until a file
 * has been opened, messages are dropped.
 */
#include "engine/media/device/DeviceLog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

namespace PlimoPlayer {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct DeviceLogState {
    std::mutex mutex;
    std::unique_ptr<std::FILE, FileCloser> file;
    int threshold = kDeviceLogInfo;
};

DeviceLogState& logState() {
    static DeviceLogState state;
    return state;
}

// The device's own log keeps the clock of the place it was made for: a
// fixed eight hours ahead of UTC.
constexpr long kHourOffset = 8;

}  // namespace

// Function-local statics are destroyed in reverse order of construction, so building the state
// first makes it outlive a static object constructed afterwards.
void keepDeviceLog() { logState(); }

void openDeviceLog(int level, const char* path) {
    DeviceLogState& state = logState();
    std::lock_guard lock(state.mutex);
    // The first file that opens stays for good. After a failed open the pointer is still null, so
    // a later call may try again.
    if (!state.file && path != nullptr) {
        state.file.reset(std::fopen(path, "w"));
        std::fprintf(stderr, state.file ? "create log file:%s ok!\n" : "create log file:%s error!\n", path);
    }
    state.threshold = level;
}

void deviceLog(int level, const char* source, const char* function, const char* format, ...) {
    DeviceLogState& state = logState();
    std::lock_guard lock(state.mutex);
    if (!state.file || level < state.threshold) return;
    char message[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    const long t = static_cast<long>(std::time(nullptr));
    // The hour wraps past midnight: 17:00 UTC gives (17 + 8) % 24 = 01.
    std::fprintf(state.file.get(), "%02ld:%02ld:%02ld [%s][%s] %s\n", (t / 3600 + kHourOffset) % 24, (t % 3600) / 60,
                 t % 60, source, function, message);
    std::fflush(state.file.get());
}

}  // namespace PlimoPlayer
