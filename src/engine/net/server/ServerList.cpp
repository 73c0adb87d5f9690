/*
 * Decodes server list text in two independent steps. UnpackServerList turns the hexadecimal form
 * into plain text by checking the mark byte and inflating the rest under a size cap.
 * ParseServerListSegment then reads one segment of plain text into a key and its levels of hosts;
 * cutting the text into segments is left to the caller.
 */
#include "engine/net/server/ServerList.h"

#include "engine/net/common/Hex.h"
#include "engine/net/common/ScanInt.h"
#include "engine/net/common/SplitKeyValues.h"
#include "engine/net/common/Zlib.h"

#include <algorithm>

namespace communicate::detail {

namespace {

constexpr std::uint8_t kPackedMark = 0xFE;
constexpr std::size_t kFirstInflateSize = 5120;

// Inflates into a buffer that doubles while the stream does not fit, up to
// the plain-text cap. A stream that is cut short also "does not fit", so it
// ends at the cap too.
std::optional<std::string> Inflate(std::string_view stream, std::size_t firstSize) {
    std::size_t size = std::min(firstSize, kMaxPlainServerList);
    std::string plain;
    for (;;) {
        plain.resize(size);
        // Set anew on each pass, because the call takes the capacity in it and leaves the result
        // there.
        auto length = static_cast<std::int32_t>(size);
        if (common::ZlibInflate(reinterpret_cast<const std::uint8_t*>(stream.data()),
                                static_cast<std::uint32_t>(stream.size()),
                                reinterpret_cast<std::uint8_t*>(plain.data()), length)) {
            plain.resize(static_cast<std::size_t>(length));
            return plain;
        }
        // Only -1 is worth another try with more room; other failures end at once, as does a
        // full-size buffer.
        if (length != -1 || size == kMaxPlainServerList) return std::nullopt;
        size = std::min(size * 2, kMaxPlainServerList);
    }
}

}  // namespace

std::optional<std::string> UnpackServerList(std::string_view packed) {
    const std::string bytes = HexDecode(packed);
    if (bytes.empty() || static_cast<std::uint8_t>(bytes[0]) != kPackedMark) return std::nullopt;
    const std::string_view stream = std::string_view(bytes).substr(1);
    // The first guess scales with the input to spare retries: 1000 characters give 6024 bytes,
    // while up to 819 characters use the 5120 minimum.
    std::optional<std::string> plain = Inflate(stream, std::max(kFirstInflateSize, 5 * packed.size() + 1024));
    if (!plain || !plain->starts_with(';')) return std::nullopt;
    return plain;
}

std::optional<ServerListSegment> ParseServerListSegment(std::string_view segment) {
    std::string_view keyText;
    bool anyLevel = false;
    ServerListSegment parsed;
    common::SplitKeyValues(segment, [&](std::string_view key, std::string_view levelText) {
        keyText = key;
        anyLevel = true;
        std::vector<THostEntry> level;
        common::SplitKeyNumbers(levelText, [&](std::string_view host, std::int32_t port) {
            level.push_back({std::string(host), port});
        });
        // Dropping an empty level moves the later ones up, so an index counts kept levels only.
        if (!level.empty()) parsed.levels.push_back(std::move(level));
    });
    if (!anyLevel || !common::ScanInt(keyText, parsed.key) || parsed.key < 0) return std::nullopt;
    return parsed;
}

}  // namespace communicate::detail
