/*
 * Installs a sink that splits each engine line into level, module and text, then passes them to
 * LogHelper; a line that does not fit the pattern keeps the default level and module and its whole
 * text.
 */
#include "shell/EngineLogRoute.h"

#include "engine/core/EngineLog.h"
#include "engine/ffmpeg/MediaLibrary.h"
#include "foundation/LogHelper.h"

#include <array>
#include <string>
#include <string_view>

namespace {

struct EngineLevel {
    std::string_view prefix;
    LogLevel level;
    std::string_view word;
};

constexpr std::array<EngineLevel, 5> kEngineLevels{{
    {"DEBUG", LogLevel::Debug, "Debug:"},
    {"INFO ", LogLevel::Info, "Info:"},
    {"WARN", LogLevel::Info, "Info:"},
    {"ERROR", LogLevel::Error, "Error:"},
    {"FATAL", LogLevel::Error, "Error:"},
}};

constexpr std::string_view kDefaultModule = "PlimoPlayer";

// Engine threads call this; LogHelper takes records from any thread.
void logEngineLine(std::string_view line) {
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    EngineLevel found{{}, LogLevel::Info, "Info:"};
    std::string_view module = kDefaultModule;
    for (const EngineLevel& candidate : kEngineLevels) {
        // Index just past the '[' that must directly follow the prefix. For "INFO
        // [PlimoPlayer/JNI]:text", open is 6 and close 21, so 23 characters go and "text" remains.
        const std::size_t open = candidate.prefix.size() + 1;
        if (!line.starts_with(candidate.prefix) || line.size() < open || line[open - 1] != '[') continue;
        const std::size_t close = line.find("]:", open);
        if (close == std::string_view::npos) break;
        found = candidate;
        module = line.substr(open, close - open);
        // Only the view's start moves; module still points at the caller's characters.
        line.remove_prefix(close + 2);
        break;
    }
    if (!LogHelper::shouldLog(found.level)) return;
    // A view has no terminating null, which c_str() needs.
    const std::string moduleName(module);
    LogHelper::logWithLevel(found.level, moduleName.c_str(), __FILE__, __LINE__, __func__,
                            std::string(found.word) + std::string(line));
}

}  // namespace

void routeEngineLogToLog() {
    // Takes over from the discarding sink that applicationMain sets before checking the files.
    PlimoPlayer::setEngineLogSink(logEngineLine);
    PlimoPlayer::routeMediaLibraryLog();
}
