#pragma once

#include "platform/value/Error.h"

#include <cstdint>
#include <optional>
#include <string>

/// One lyric record as the lookup hands it to the lyric manager: the lyric
/// still as the service's Base64 text, not parsed.
struct LyricGetterBLLModel {
    /// Base64 of a zql container or of UTF-8 LRC or plain text; nothing when
    /// there is no lyric.
    std::optional<std::string> content;
    /// Milliseconds to add to the lyric's times.
    std::int64_t offset = 0;
    /// 0 zql, 1 LRC, 2 plain text, -1 unknown.
    std::int64_t type = -1;
    /// Why the record has no lyric.
    std::optional<plat::Error> error;
    /// The candidate it came from.
    std::optional<std::string> accesskey;
};
