/*
 * Maps between version texts and their indexes through one table, whose order is the meaning of
 * the index.
 */
#include "engine/net/http/HttpVersion.h"

#include <array>

namespace communicate::detail {

namespace {

constexpr std::array<std::string_view, 3> kVersions{"HTTP/1.0", "HTTP/1.1", ""};

}  // namespace

std::int32_t MatchHttpVersion(std::string_view text) {
    for (std::size_t i = 0; i < kVersions.size(); ++i) {
        // The empty last entry is a prefix of any text, so unmatched input gives 2 here.
        if (text.starts_with(kVersions[i])) return static_cast<std::int32_t>(i);
    }
    return 2;
}

std::string_view HttpVersionText(std::int32_t index) {
    if (index < 0 || index > 2) return kVersions[0];
    return kVersions[static_cast<std::size_t>(index)];
}

}  // namespace communicate::detail
