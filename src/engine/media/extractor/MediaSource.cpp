/*
 * Stores a track's url after a length check: 1023 bytes pass, 1024 fail.
 */
#include "engine/media/extractor/MediaSource.h"

#include <cstring>

namespace PlimoPlayer {

bool MediaSource::setUrl(const char* url) {
    if (url == nullptr || std::strlen(url) > kMaxUrlLength) return false;
    url_ = url;
    return true;
}

}  // namespace PlimoPlayer
