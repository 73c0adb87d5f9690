/*
 * Formats into a stack buffer first and repeats the work in a larger one only when the returned
 * length shows that the text was cut.
 */
#include "engine/net/common/StringFormat.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace common {

namespace {
constexpr int kFirstBuffer = 4096;
}

std::string StringFormat(const char* format, ...) {
    char first[kFirstBuffer];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first pass uses up args, so the second needs its own copy, taken beforehand.
    va_copy(again, args);
    const int length = std::vsnprintf(first, sizeof first, format, args);
    va_end(args);
    std::string text;
    // The terminator takes one byte, so 4095 characters fit and 4096 do not; a negative length
    // enters neither branch and leaves the text empty.
    if (length >= 0 && length < kFirstBuffer) {
        text.assign(first, static_cast<std::size_t>(length));
    } else if (length >= kFirstBuffer) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        const int second = std::vsnprintf(buffer.data(), buffer.size(), format, again);
        // Arguments that changed between the passes may not fit any more.
        if (second >= 0) text.assign(buffer.data(), std::min(static_cast<std::size_t>(second), buffer.size() - 1));
    }
    va_end(again);
    return text;
}

}  // namespace common
