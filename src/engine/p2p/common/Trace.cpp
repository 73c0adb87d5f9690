/*
 * Formats diagnostic lines and hands them to one sink shared by the whole program. A trace call
 * copies the shared pointer under the lock and calls the sink after releasing it, so the sink
 * survives being replaced meanwhile and may itself install another without a deadlock.
 */
#include "engine/p2p/common/Trace.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace plimo_p2p::detail {

namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const TraceSink>& Installed() {
    static std::shared_ptr<const TraceSink> sink;
    return sink;
}

std::string Format(const char* format, std::va_list args) {
    // Measuring uses up an argument list, so it works on a copy and leaves `args` for the real
    // formatting. The measured length excludes the terminator, hence the extra byte below.
    std::va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    return {buffer.data(), static_cast<std::size_t>(length)};
}

}  // namespace

void SetTraceSink(TraceSink sink) {
    auto next = sink ? std::make_shared<const TraceSink>(std::move(sink)) : nullptr;
    const std::lock_guard lock(SinkMutex());
    Installed() = std::move(next);
}

void Trace(const char* format, ...) {
    std::shared_ptr<const TraceSink> sink;
    {
        const std::lock_guard lock(SinkMutex());
        sink = Installed();
    }
    if (!sink) return;
    std::va_list args;
    va_start(args, format);
    const std::string line = Format(format, args);
    va_end(args);
    (*sink)(line);
}

}  // namespace plimo_p2p::detail
