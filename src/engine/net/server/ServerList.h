#pragma once

#include "engine/net/server/THostEntry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace communicate::detail {

// Server lists as the service sends them. The plain form is
// ";key:host:port,host:port|host:port;key:...": segments on ";", levels on
// "|", entries on ",". The packed form is hexadecimal: a byte 0xFE, then a
// zlib stream of the plain form.

/// The largest plain text a packed list may inflate to; a few hundred bytes
/// of zlib could otherwise demand any amount of memory.
inline constexpr std::size_t kMaxPlainServerList = 1 << 20;

struct ServerListSegment {
    std::int32_t key = 0;
    /// Only levels that kept at least one entry.
    std::vector<std::vector<THostEntry>> levels;
};

/// The plain form of a packed list; none when the text is not a packed list
/// or its plain form does not begin with ";".
std::optional<std::string> UnpackServerList(std::string_view packed);

/// One "key:level|level" segment. Entries need a host and a port above 0.
/// None when the segment has no ":", nothing after it, or a key that is not
/// a number of at least 0; a segment whose levels are all left out is still
/// a segment of its key.
std::optional<ServerListSegment> ParseServerListSegment(std::string_view segment);

}  // namespace communicate::detail
