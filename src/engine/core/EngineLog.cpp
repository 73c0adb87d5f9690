#include "engine/core/EngineLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace PlimoPlayer {

void engineLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length > 0) {
        std::string line(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(line.data(), line.size(), format, arguments);
        line.pop_back();
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    va_end(arguments);
}

}  // namespace PlimoPlayer
