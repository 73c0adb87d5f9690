#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// The content hash recorded for a local file's full path; one record per
/// path. The hash may be none.
struct SongAndHash {
    std::int64_t rowId = 0;
    std::string path;
    std::optional<std::string> hashString;
};
