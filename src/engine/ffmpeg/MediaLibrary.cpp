#include "engine/ffmpeg/MediaLibrary.h"

#include "engine/core/EngineLog.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <array>
#include <mutex>

namespace PlimoPlayer {
namespace {

constexpr std::size_t kLineSize = 1024;

// Called on whichever thread the library logs from.
void logLibraryLine(void* object, int level, const char* format, va_list arguments) {
    if (level > AV_LOG_WARNING) return;
    std::array<char, kLineSize> line{};
    // Keeps the prefix state of the caller's thread: parts of one line may
    // come in several calls.
    thread_local int printPrefix = 1;
    av_log_format_line2(object, level, format, arguments, line.data(), static_cast<int>(line.size()), &printPrefix);
    const char* prefix = level <= AV_LOG_ERROR ? "WARN[FFmpeg]:" : "DEBUG[FFmpeg]:";
    engineLog("%s%s", prefix, line.data());
}

}  // namespace

int initMediaLibrary() {
    static std::once_flag once;
    static int result = 0;
    std::call_once(once, [] { result = avformat_network_init(); });
    return result;
}

void routeMediaLibraryLog() { av_log_set_callback(logLibraryLine); }

}  // namespace PlimoPlayer
