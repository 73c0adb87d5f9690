#pragma once

#include "engine/media/source/DataSource.h"
#include "engine/record/AudioTypeInfo.h"

#include <cstdint>
#include <string>

namespace PlimoPlayer {

/// What a data-source command hands to the event thread. It owns its
/// texts and the stream source, so nothing it carries can be freed while
/// the event waits in the queue.
struct PlayDataInfo {
    std::string url;             // empty for stream sources
    DataSourcePtr streamSource;  // a host-made stream source, or null
    std::int64_t startMs = 0;    // 0 = the beginning
    std::int64_t endMs = 0;      // 0 = the end of the data
    AudioTypeInfo_ info{};
    std::string songHash;  // the host's identifier of the song
};

}  // namespace PlimoPlayer
