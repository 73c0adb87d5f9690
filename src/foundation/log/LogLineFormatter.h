#pragma once

#include "foundation/log/LogRecord.h"
#include "foundation/log/LogTime.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace applog {

/// Writes a record's line into `out` (anything with `append(std::string_view)`)
/// in the layout
///   "[%s][%s][%jd, %jd%s][%s][%s, %s, %d][" message "\n"
/// with the level letter, the time "%d-%02d-%02d %+.1f %02d:%02d:%02d.%.3d",
/// process id, thread id, "*" on the main thread, tag, file name, function and
/// line. Async-signal-safe when `out` is.
template <class Sink>
void formatLogLine(Sink& out, const LogRecord& record, const LogTime& time) {
    const auto number = [&out](long long value, int minDigits = 1) {
        char digits[24];
        const bool negative = value < 0;
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, negative ? -value : value);
        const auto length = static_cast<int>(end - digits);
        if (negative) out.append("-");
        for (int i = length; i < minDigits; ++i) out.append("0");
        out.append(std::string_view(digits, static_cast<std::size_t>(length)));
    };
    static constexpr char kLetters[] = {'V', 'D', 'I', 'W', 'E', 'F'};
    const auto level = static_cast<int>(record.level);
    const char letter = level >= 0 && level < 6 ? kLetters[level] : 'V';

    std::string_view file = record.file;
    if (const auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);

    out.append("[");
    out.append(std::string_view(&letter, 1));
    out.append("][");
    number(time.year);
    out.append("-");
    number(time.month, 2);
    out.append("-");
    number(time.day, 2);
    // The offset in hours with one decimal and its sign, as "%+.1f" gives it.
    const long tenths = (std::labs(time.utcOffsetSeconds) + 180) / 360;
    out.append(time.utcOffsetSeconds < 0 ? " -" : " +");
    number(tenths / 10);
    out.append(".");
    number(tenths % 10);
    out.append(" ");
    number(time.hour, 2);
    out.append(":");
    number(time.minute, 2);
    out.append(":");
    number(time.second, 2);
    out.append(".");
    number(time.millisecond, 3);
    out.append("][");
    number(record.processId);
    out.append(", ");
    number(record.threadId);
    if (record.threadId == record.mainThreadId) out.append("*");
    out.append("][");
    out.append(record.tag);
    out.append("][");
    out.append(file);
    out.append(", ");
    out.append(record.function);
    out.append(", ");
    number(record.line);
    out.append("][");
    out.append(record.message);
    if (record.message.empty() || record.message.back() != '\n') out.append("\n");
}

}  // namespace applog
