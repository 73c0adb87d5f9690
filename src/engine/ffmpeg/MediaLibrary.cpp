#include "engine/ffmpeg/MediaLibrary.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <mutex>

namespace PlimoPlayer {

int initMediaLibrary() {
    static std::once_flag once;
    static int result = 0;
    std::call_once(once, [] { result = avformat_network_init(); });
    return result;
}

}  // namespace PlimoPlayer
