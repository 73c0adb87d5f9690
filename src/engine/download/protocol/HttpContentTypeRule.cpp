/*
 * Looks the extension up in a small fixed table and searches the content type for the fragments
 * its row forbids.
 */
#include "engine/download/protocol/HttpContentTypeRule.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace engine {
namespace {

struct ContentTypeRow {
    std::vector<std::string_view> extensions;
    std::vector<std::string_view> forbidden;
};

const std::array<ContentTypeRow, 2>& Rows() {
    static const std::array<ContentTypeRow, 2> rows{{
        {{"m4a", "mp3", "ape", "flac", "wav"}, {"image", "text"}},
        {{"apk", "so"}, {"image", "text"}},
    }};
    return rows;
}

}  // namespace

bool IsContentTypeAccepted(const std::string& extension, const std::string& contentType) {
    // For ".mp3" `dots` is 1 and `bare` is "mp3". An empty or all-dots extension yields npos,
    // which the minimum brings down to the size, so `substr` returns an empty view instead of
    // throwing.
    const std::size_t dots = std::min(extension.find_first_not_of('.'), extension.size());
    const std::string_view bare = std::string_view(extension).substr(dots);
    for (const ContentTypeRow& row : Rows()) {
        if (std::find(row.extensions.begin(), row.extensions.end(), bare) == row.extensions.end()) continue;
        for (const std::string_view pattern : row.forbidden) {
            // A match anywhere counts, so "text/html; charset=utf-8" is refused for "mp3" through
            // "text".
            if (contentType.find(pattern) != std::string::npos) return false;
        }
    }
    return true;
}

}  // namespace engine
