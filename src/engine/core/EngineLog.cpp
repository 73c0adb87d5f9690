/*
 * Formats a diagnostic into one string and passes it to the current sink, or to standard output.
 * The sink sits in a mutex-guarded slot as a shared pointer. Loggers copy that pointer and call
 * the sink after unlocking, so a replaced sink lives until its last call returns.
 */
#include "engine/core/EngineLog.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace PlimoPlayer {

namespace {

struct InstalledSink {
    std::mutex mutex;
    std::shared_ptr<const EngineLogSink> sink;
};

InstalledSink& installed() {
    // Never destroyed: engine threads may log while the process ends.
    static auto* const instance = new InstalledSink;
    return *instance;
}

std::shared_ptr<const EngineLogSink> currentSink() {
    auto& slot = installed();
    const std::lock_guard lock(slot.mutex);
    return slot.sink;
}

}  // namespace

void setEngineLogSink(EngineLogSink sink) {
    auto replacement = sink ? std::make_shared<const EngineLogSink>(std::move(sink)) : nullptr;
    auto& slot = installed();
    const std::lock_guard lock(slot.mutex);
    slot.sink = std::move(replacement);
}

void engineLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    // The first vsnprintf only measures and uses up its argument list, so it gets a copy.
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length > 0) {
        // The extra byte holds vsnprintf's terminator, which pop_back removes again.
        std::string line(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(line.data(), line.size(), format, arguments);
        line.pop_back();
        if (const auto sink = currentSink()) {
            (*sink)(line);
        } else {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
        }
    }
    va_end(arguments);
}

}  // namespace PlimoPlayer
